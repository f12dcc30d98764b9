# Debian's JUCE does not bundle these codecs and image libraries; they come
# from the system through pkg-config.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VORL_SYSTEM_LIBS REQUIRED IMPORTED_TARGET
    flac vorbis vorbisenc vorbisfile ogg libpng libjpeg zlib)

add_library(vorl_juce_system_libs INTERFACE)
target_link_libraries(vorl_juce_system_libs INTERFACE PkgConfig::VORL_SYSTEM_LIBS)
