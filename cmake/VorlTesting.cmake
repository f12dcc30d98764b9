# vorl_add_test(<area> <name> SOURCES ... [LIBS ...])
# Builds tests/<area> executable `test_<area>_<name>` and registers every
# GoogleTest case with ctest as `<area>.<Suite>.<Case>`.
find_package(GTest REQUIRED)
include(GoogleTest)

function(vorl_add_test area name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
    set(target test_${area}_${name})
    add_executable(${target} ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} vorl_test_support GTest::gtest GTest::gtest_main vorl_warnings)
    gtest_discover_tests(${target}
        TEST_PREFIX "${area}."
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES LABELS "${area};${ARG_LABELS}")
endfunction()
