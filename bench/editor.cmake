# One full repaint of the editor into an image, at 60 %, 100 % and 125 %.
if(TARGET vorl_plugin)
    add_executable(bench_editor ${CMAKE_CURRENT_LIST_DIR}/editor_repaint.cpp)
    target_link_libraries(bench_editor PRIVATE vorl_plugin benchmark::benchmark vorl_warnings)
endif()
