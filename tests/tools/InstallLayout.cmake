# Installs the build into a fresh prefix and checks that each file lands
# where hosts and shells look for it.
#   cmake -DBUILD_DIR=<build> -DPREFIX=<empty folder> -P InstallLayout.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

foreach(expected
        "lib/vst3/Tessaray VORL.vst3/Contents/x86_64-linux/Tessaray VORL.so"
        "lib/lv2/Tessaray VORL.lv2/manifest.ttl"
        "lib/lv2/Tessaray VORL.lv2/libTessaray VORL.so"
        "bin/Tessaray VORL"
        "bin/vorl-render")
    if(NOT EXISTS "${PREFIX}/${expected}")
        message(FATAL_ERROR "not installed: ${expected}")
    endif()
endforeach()

execute_process(COMMAND "${PREFIX}/bin/vorl-render" --help RESULT_VARIABLE result OUTPUT_VARIABLE usage)
if(NOT result EQUAL 0 OR NOT usage MATCHES "--at SEC:ID=VALUE")
    message(FATAL_ERROR "the installed vorl-render does not run: ${result}")
endif()
file(REMOVE_RECURSE "${PREFIX}")
