# The whole DSP path per frame against the floor of its mathematical functions,
# the effect chain alone, and the instance cost. JUCE-free: only vorl_dsp.
add_executable(bench_dsp ${CMAKE_CURRENT_LIST_DIR}/dsp_chain.cpp)
target_include_directories(bench_dsp PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(bench_dsp PRIVATE vorl_dsp benchmark::benchmark vorl_warnings)

# Per-block timing of a long performance: the slowest block against the median.
add_executable(bench_spikes ${CMAKE_CURRENT_LIST_DIR}/spikes.cpp)
target_include_directories(bench_spikes PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(bench_spikes PRIVATE vorl_dsp vorl_warnings)
