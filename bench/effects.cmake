# Per-frame cost of the effect chain.
add_executable(bench_effects ${CMAKE_CURRENT_LIST_DIR}/effects_process.cpp)
target_link_libraries(bench_effects PRIVATE vorl_dsp benchmark::benchmark vorl_warnings)
