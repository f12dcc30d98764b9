# Installs the build into a fresh prefix and runs the desktop's own checkers
# on what lands there: desktop-file-validate on the desktop entry, appstreamcli
# on the AppStream metadata, groff and lexgrog on vorl-render's manual page.
# It also checks that the entry, the metadata and the icons name each other.
#   cmake -DBUILD_DIR=<build> -DPREFIX=<empty folder> -P InstalledDesktopFiles.cmake
foreach(tool desktop-file-validate appstreamcli groff lexgrog)
    find_program(path_${tool} ${tool})
    if(NOT path_${tool})
        message(FATAL_ERROR "${tool} missing (Debian packages desktop-file-utils, appstream, groff-base, man-db)")
    endif()
endforeach()

file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

function(run_checker what)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${what} failed (${result}):\n${out}${err}")
    endif()
    message(STATUS "${what}: ok ${out}${err}")
    set(checker_output "${out}${err}" PARENT_SCOPE)
endfunction()

set(desktop "${PREFIX}/share/applications/com.tessaray.vorl.desktop")
set(metainfo "${PREFIX}/share/metainfo/com.tessaray.vorl.metainfo.xml")
set(manual "${PREFIX}/share/man/man1/vorl-render.1")

# desktop-file-validate exits 0 on hints too; only errors and warnings fail it here.
run_checker("desktop-file-validate" "${path_desktop-file-validate}" "${desktop}")
if(checker_output MATCHES "error:|warning:")
    message(FATAL_ERROR "desktop-file-validate reports:\n${checker_output}")
endif()
run_checker("appstreamcli validate" "${path_appstreamcli}" validate --no-net --pedantic "${metainfo}")

# The entry starts the installed command and shows the installed icon; the
# metadata launches the entry.
file(READ "${desktop}" entry)
if(NOT entry MATCHES "\nExec=tessaray-vorl\n")
    message(FATAL_ERROR "the desktop entry does not run tessaray-vorl")
endif()
if(NOT entry MATCHES "\nIcon=com.tessaray.vorl\n")
    message(FATAL_ERROR "the desktop entry does not name the icon com.tessaray.vorl")
endif()
file(READ "${metainfo}" meta)
foreach(expected "<id>com.tessaray.vorl</id>" "<launchable type=\"desktop-id\">com.tessaray.vorl.desktop</launchable>"
                 "<project_license>GPL-3.0</project_license>" "<binary>tessaray-vorl</binary>")
    string(FIND "${meta}" "${expected}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "the metadata lacks ${expected}")
    endif()
endforeach()
file(READ "${PREFIX}/share/icons/hicolor/256x256/apps/com.tessaray.vorl.png" png LIMIT 24 HEX)
# PNG signature, then an IHDR of 256 x 256.
if(NOT png MATCHES "^89504e470d0a1a0a0000000d494844520000010000000100")
    message(FATAL_ERROR "the 256x256 icon is not a 256 x 256 PNG: ${png}")
endif()
file(READ "${PREFIX}/share/icons/hicolor/scalable/apps/com.tessaray.vorl.svg" svg)
if(NOT svg MATCHES "<svg[^>]*viewBox=\"0 0 256 256\"")
    message(FATAL_ERROR "the scalable icon is not a square SVG")
endif()

# The manual page formats (as plain text) without a warning, names its command for apropos and
# documents every option of the tool's own usage text.
execute_process(COMMAND "${path_groff}" -man -Tutf8 -ww -P-cbou "${manual}"
                RESULT_VARIABLE result OUTPUT_VARIABLE page ERROR_VARIABLE warnings)
if(NOT result EQUAL 0 OR NOT warnings STREQUAL "" OR NOT page MATCHES "EXIT STATUS")
    message(FATAL_ERROR "groff cannot format the manual page (${result}):\n${warnings}")
endif()
run_checker("lexgrog" "${path_lexgrog}" "${manual}")
if(NOT checker_output MATCHES "vorl-render - render")
    message(FATAL_ERROR "lexgrog finds no NAME line: ${checker_output}")
endif()
execute_process(COMMAND "${PREFIX}/bin/vorl-render" --help OUTPUT_VARIABLE usage)
string(REGEX MATCHALL "--[a-z-]+" options "${usage}")
list(REMOVE_DUPLICATES options)
if(NOT options)
    message(FATAL_ERROR "vorl-render --help lists no options")
endif()
# Each option has its own entry under OPTIONS (a .B or .BI line of its own),
# not only a place in the synopsis; the source is compared, since groff turns
# hyphens into Unicode ones for display.
file(READ "${manual}" source)
string(REPLACE "\\-" "-" source "${source}")
string(FIND "${source}" "\n.SH OPTIONS\n" options_at)
string(SUBSTRING "${source}" ${options_at} -1 source)
foreach(option IN LISTS options)
    string(FIND "${source}" "\n.BI ${option} " with_argument)
    string(FIND "${source}" "\n.B ${option}\n" alone)
    if(with_argument EQUAL -1 AND alone EQUAL -1)
        message(FATAL_ERROR "the manual page has no entry under OPTIONS for ${option}")
    endif()
endforeach()
file(REMOVE_RECURSE "${PREFIX}")
