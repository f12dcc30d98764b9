# The full chain against a chain of Debian's LV2 effects doing the same job,
# hosted through lilv, and against the floor. Without lilv it still builds and
# says that it skips the peer chain; a missing peer plug-in is found at run time.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
    pkg_check_modules(VORL_PEER_LILV QUIET IMPORTED_TARGET lilv-0)
endif()
add_executable(bench_peer ${CMAKE_CURRENT_LIST_DIR}/peer_chain.cpp)
target_include_directories(bench_peer PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(bench_peer PRIVATE vorl_dsp benchmark::benchmark vorl_warnings)
if(VORL_PEER_LILV_FOUND)
    target_sources(bench_peer PRIVATE ${CMAKE_CURRENT_LIST_DIR}/PeerChain.cpp)
    target_compile_definitions(bench_peer PRIVATE VORL_HAVE_LILV=1)
    target_link_libraries(bench_peer PRIVATE PkgConfig::VORL_PEER_LILV)
else()
    message(STATUS "lilv-0 not found (Debian package liblilv-dev): bench_peer runs without the peer chain")
    target_compile_definitions(bench_peer PRIVATE VORL_HAVE_LILV=0)
endif()
