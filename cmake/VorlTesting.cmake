# vorl_add_test(<area> <name> SOURCES ... [LIBS ...] [LABELS ...] [JUCE_MAIN])
# Builds tests/<area> executable `test_<area>_<name>` and registers every
# GoogleTest case with ctest as `<area>.<Suite>.<Case>`.
find_package(GTest REQUIRED)
include(GoogleTest)

function(vorl_add_test area name)
    cmake_parse_arguments(ARG "JUCE_MAIN" "" "SOURCES;LIBS;LABELS" ${ARGN})
    set(target test_${area}_${name})
    add_executable(${target} ${ARG_SOURCES})
    # JUCE_MAIN: a main() that keeps JUCE's message manager alive for the run.
    if(ARG_JUCE_MAIN)
        set(main_lib vorl_juce_test_main)
    else()
        set(main_lib GTest::gtest_main)
    endif()
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} vorl_test_support ${main_lib} GTest::gtest vorl_warnings)
    # gtest_discover_tests loses the separators of a list-valued property,
    # so each test carries one label: the one given, else its area. The area
    # is also the test name's prefix (ctest -R "^effects\\.").
    if(ARG_LABELS)
        list(GET ARG_LABELS 0 labels)
    else()
        set(labels ${area})
    endif()
    gtest_discover_tests(${target}
        TEST_PREFIX "${area}."
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES LABELS "${labels}")
endfunction()
