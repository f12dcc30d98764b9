# The plug-in layer: processBlock against the engine it wraps, and the cost of
# one instance. Needs JUCE, so it is a separate program from bench_dsp.
if(TARGET vorl_plugin)
    add_executable(bench_processor ${CMAKE_CURRENT_LIST_DIR}/processor_bench.cpp)
    target_link_libraries(bench_processor PRIVATE vorl_plugin benchmark::benchmark vorl_warnings)
endif()
