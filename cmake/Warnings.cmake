# Warnings for the project's own targets (JUCE's sources keep their own flags).
add_library(vorl_warnings INTERFACE)
target_compile_options(vorl_warnings INTERFACE
    $<$<CXX_COMPILER_ID:GNU,Clang>:-Wall -Wextra -Wno-unused-parameter>)
