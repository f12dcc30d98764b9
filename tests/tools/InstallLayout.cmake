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
        "bin/tessaray-vorl"
        "bin/vorl-render"
        "share/applications/com.tessaray.vorl.desktop"
        "share/metainfo/com.tessaray.vorl.metainfo.xml"
        "share/icons/hicolor/scalable/apps/com.tessaray.vorl.svg"
        "share/icons/hicolor/256x256/apps/com.tessaray.vorl.png"
        "share/man/man1/vorl-render.1")
    if(NOT EXISTS "${PREFIX}/${expected}")
        message(FATAL_ERROR "not installed: ${expected}")
    endif()
endforeach()

# Shells and desktop entries run the standalone by a name without spaces.
if(EXISTS "${PREFIX}/bin/Tessaray VORL")
    message(FATAL_ERROR "the standalone is installed as \"bin/Tessaray VORL\" as well")
endif()

# The installed LV2 bundle is the one the build step after JUCE's helper
# leaves: the parameters as control ports with each menu entry at its index,
# not properties at the helper's normalised values, and the preset carrying
# the ports' values.
file(READ "${PREFIX}/lib/lv2/Tessaray VORL.lv2/dsp.ttl" dsp)
if(dsp MATCHES "rdf:value [-0-9]*\\.")
    message(FATAL_ERROR "the installed dsp.ttl lists a menu entry at a fractional value")
endif()
function(expect_menu)
    set(index 0)
    foreach(label IN LISTS ARGN)
        string(FIND "${dsp}" "[ rdfs:label \"${label}\" ; rdf:value ${index} ]" at)
        if(at EQUAL -1)
            message(FATAL_ERROR "the installed dsp.ttl does not list \"${label}\" at ${index}")
        endif()
        math(EXPR index "${index} + 1")
    endforeach()
endfunction()
expect_menu("Low-pass" "High-pass" "Band-pass")
expect_menu("1 bar" "1/2" "1/4" "1/8" "1/16" "1/32" "1/64" "1/128")
if(dsp MATCHES "a lv2:Parameter" OR NOT dsp MATCHES "lv2:symbol \"filterMode\"")
    message(FATAL_ERROR "the installed dsp.ttl does not list the parameters as control ports")
endif()
file(READ "${PREFIX}/lib/lv2/Tessaray VORL.lv2/manifest.ttl" manifest)
if(NOT manifest MATCHES "lv2:symbol \"mix\" ; pset:value 1.0")
    message(FATAL_ERROR "the installed preset carries no port values")
endif()

execute_process(COMMAND "${PREFIX}/bin/vorl-render" --help RESULT_VARIABLE result OUTPUT_VARIABLE usage)
if(NOT result EQUAL 0 OR NOT usage MATCHES "--at SEC:ID=VALUE")
    message(FATAL_ERROR "the installed vorl-render does not run: ${result}")
endif()
# The application answers --help on the terminal and exits instead of opening
# its window; the timeout catches a window that waits for someone to close it.
execute_process(COMMAND "${PREFIX}/bin/tessaray-vorl" --help TIMEOUT 30
                RESULT_VARIABLE result OUTPUT_VARIABLE usage)
if(NOT result EQUAL 0 OR NOT usage MATCHES "^usage: tessaray-vorl")
    message(FATAL_ERROR "tessaray-vorl --help: ${result}\n${usage}")
endif()
file(REMOVE_RECURSE "${PREFIX}")
