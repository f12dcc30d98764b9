# Engine throughput: ns per frame with a loop through the full chain, and while recording.
file(GLOB vorl_bench_engine_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/engine_*.cpp)
add_executable(bench_engine ${vorl_bench_engine_sources})
target_link_libraries(bench_engine PRIVATE vorl_dsp benchmark::benchmark vorl_warnings)
