# The whole DSP path per frame against the floor of its mathematical functions,
# the effect chain beside its straightforward reference, and the instance cost.
# JUCE-free: only vorl_dsp.
add_executable(bench_dsp
    ${CMAKE_CURRENT_LIST_DIR}/dsp_chain.cpp
    ${CMAKE_SOURCE_DIR}/tests/reference/ReferenceEffects.cpp)
target_include_directories(bench_dsp PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(bench_dsp PRIVATE vorl_dsp benchmark::benchmark vorl_warnings)
