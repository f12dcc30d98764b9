# Compiles the two probes with only the effects library's include folders:
# the effects headers must be found, the engine's must not.
#   cmake -DCOMPILER=... -DINCLUDES="a|b" -DPROBES=<folder> -P CheckLayering.cmake
string(REPLACE "|" ";" include_dirs "${INCLUDES}")
set(flags -std=c++17 -fsyntax-only)
foreach(dir IN LISTS include_dirs)
    list(APPEND flags -I${dir})
endforeach()

execute_process(COMMAND ${COMPILER} ${flags} ${PROBES}/uses_effects.cpp
    RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "the effects headers do not compile on their own include path:\n${errors}")
endif()

execute_process(COMMAND ${COMPILER} ${flags} ${PROBES}/uses_engine.cpp
    RESULT_VARIABLE status ERROR_VARIABLE errors)
if(status EQUAL 0)
    message(FATAL_ERROR "engine/Engine.h is reachable from the effects library's include path")
endif()
if(NOT errors MATCHES "engine/Engine.h")
    message(FATAL_ERROR "the engine probe failed for another reason:\n${errors}")
endif()
message(STATUS "effects compile alone; engine/Engine.h is out of their reach")
