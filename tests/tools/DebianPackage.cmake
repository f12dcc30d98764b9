# Builds the Debian package from the finished build and checks what dpkg
# would install and require: the plug-ins where hosts look, the standalone
# under a name without spaces with its desktop files, and the X11 libraries
# that JUCE opens at run time (dpkg-shlibdeps cannot see them).
#   cmake -DBUILD_DIR=<build> -DOUT=<empty folder> -P DebianPackage.cmake
file(REMOVE_RECURSE "${OUT}")
execute_process(COMMAND cpack -G DEB --config "${BUILD_DIR}/CPackConfig.cmake" -B "${OUT}"
                RESULT_VARIABLE result OUTPUT_QUIET)
file(GLOB package "${OUT}/tessaray-vorl_*_amd64.deb")
if(NOT result EQUAL 0 OR NOT package)
    message(FATAL_ERROR "cpack made no package: ${result}")
endif()

execute_process(COMMAND dpkg-deb --field "${package}" Package Depends
                OUTPUT_VARIABLE control RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "dpkg-deb cannot read ${package}")
endif()
foreach(expected "Package: tessaray-vorl" "libx11-6" "libxext6" "libasound2")
    string(FIND "${control}" "${expected}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "the package's control lacks '${expected}':\n${control}")
    endif()
endforeach()

execute_process(COMMAND dpkg-deb --contents "${package}" OUTPUT_VARIABLE contents)
foreach(expected
        "./usr/bin/tessaray-vorl"
        "./usr/bin/vorl-render"
        "./usr/lib/vst3/Tessaray VORL.vst3/Contents/x86_64-linux/Tessaray VORL.so"
        "./usr/lib/lv2/Tessaray VORL.lv2/dsp.ttl"
        "./usr/share/applications/com.tessaray.vorl.desktop"
        "./usr/share/metainfo/com.tessaray.vorl.metainfo.xml"
        "./usr/share/man/man1/vorl-render.1")
    string(FIND "${contents}" "${expected}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "the package does not install ${expected}")
    endif()
endforeach()
string(FIND "${contents}" "./usr/bin/Tessaray VORL" at)
if(NOT at EQUAL -1)
    message(FATAL_ERROR "the package installs \"/usr/bin/Tessaray VORL\"")
endif()
message(STATUS "1 passed, 0 failed: ${package}")
