# The editor's sources beyond VorlEditor.cpp, which the plug-in target lists itself.
target_sources(TessarayVORL PRIVATE
    ${CMAKE_SOURCE_DIR}/source/editor/EditorMath.cpp
    ${CMAKE_SOURCE_DIR}/source/editor/EditorSnapshot.cpp
    ${CMAKE_SOURCE_DIR}/source/editor/VorlLook.cpp)
