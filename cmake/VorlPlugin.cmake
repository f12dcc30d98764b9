# The plug-in: one juce_add_plugin target whose shared code (target
# TessarayVORL) holds the processor, the state and the editor. The VST3, LV2
# and standalone targets wrap it; tests link it through vorl_plugin.

set(VORL_LV2_URI "https://tessaray.com/plugins/vorl")

juce_add_plugin(TessarayVORL
    PRODUCT_NAME "Tessaray VORL"
    COMPANY_NAME "Tessaray"
    COMPANY_WEBSITE "https://tessaray.com"
    # The LV2 manifest writes the e-mail as an IRI (foaf:mbox), so it needs its scheme.
    COMPANY_EMAIL "mailto:plugins@tessaray.com"
    VERSION ${PROJECT_VERSION}
    BUNDLE_ID com.tessaray.vorl
    PLUGIN_MANUFACTURER_CODE Tsry
    PLUGIN_CODE Vorl
    FORMATS VST3 LV2 Standalone
    LV2URI ${VORL_LV2_URI}
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT TRUE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    COPY_PLUGIN_AFTER_BUILD FALSE
    DESCRIPTION "Beat-synced capture loop effect")

# Each folder lists its own files: the processor and its state, the editor,
# and the LV2's entry points.
foreach(folder plugin editor lv2)
    add_subdirectory(${CMAKE_SOURCE_DIR}/source/${folder} ${CMAKE_BINARY_DIR}/source/${folder})
endforeach()

target_include_directories(TessarayVORL PUBLIC ${CMAKE_SOURCE_DIR}/source)

target_compile_definitions(TessarayVORL
    PUBLIC
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_USE_FLAC=1
        JUCE_USE_OGGVORBIS=1
        JUCE_INCLUDE_FLAC_CODE=0
        JUCE_INCLUDE_OGGVORBIS_CODE=0
        JUCE_INCLUDE_PNGLIB_CODE=0
        JUCE_INCLUDE_JPEGLIB_CODE=0
        JUCE_INCLUDE_ZLIB_CODE=0
        # The standalone offers JACK next to ALSA; JUCE opens libjack at run
        # time, so the application still starts where JACK is not installed.
        JUCE_JACK=1
        # Notes capture, so the plug-in takes MIDI. The VST3 wrapper would
        # otherwise add 2080 parameters standing for MIDI controllers after
        # our 22, which hosts list and automate like ours.
        JUCE_VST3_EMULATE_MIDI_CC_WITH_PARAMETERS=0
        # 7.0.5 defines a default LV2 URI in a settings header before the one
        # from juce_add_plugin arrives, so set it on the target as well.
        JucePlugin_LV2URI="${VORL_LV2_URI}")

target_link_libraries(TessarayVORL
    PRIVATE
        juce::juce_audio_utils
        juce::juce_audio_plugin_client
    PUBLIC
        vorl_dsp
        vorl_juce_system_libs
        juce::juce_recommended_config_flags)

# What tests and tools need to build against the plug-in's shared code: its
# include paths and definitions (JUCE's modules are compiled into it once).
add_library(vorl_plugin INTERFACE)
target_link_libraries(vorl_plugin INTERFACE TessarayVORL)
target_include_directories(vorl_plugin INTERFACE
    $<TARGET_PROPERTY:TessarayVORL,INCLUDE_DIRECTORIES>)
target_compile_definitions(vorl_plugin INTERFACE
    $<TARGET_PROPERTY:TessarayVORL,COMPILE_DEFINITIONS>)

# JUCE 7.0.5's LV2 wrapper describes the parameters as properties, which
# several hosts show at 0 and do not save. After the wrapper's helper has
# written dsp.ttl (its post-build step was added first, so it runs first), this
# tool checks the wrapper's description against the plug-in's parameters and
# replaces it with a control port for each parameter, and declares the MIDI
# port; it fails the build when the file is not laid out as expected.
# Everything that installs or packages the bundle copies it from here.
# The tool is built in tools/lv2-ttl/.
add_dependencies(TessarayVORL_LV2 vorl_lv2_scale_points)
add_custom_command(TARGET TessarayVORL_LV2 POST_BUILD
    COMMAND vorl_lv2_scale_points "$<TARGET_FILE_DIR:TessarayVORL_LV2>/dsp.ttl"
    VERBATIM)
# A rebuilt tool relinks the bundle's library, so that the step runs again.
set_property(TARGET TessarayVORL_LV2 APPEND PROPERTY LINK_DEPENDS $<TARGET_FILE:vorl_lv2_scale_points>)

install(DIRECTORY ${CMAKE_BINARY_DIR}/TessarayVORL_artefacts/$<CONFIG>/VST3/
        DESTINATION lib/vst3 USE_SOURCE_PERMISSIONS)
install(DIRECTORY ${CMAKE_BINARY_DIR}/TessarayVORL_artefacts/$<CONFIG>/LV2/
        DESTINATION lib/lv2 USE_SOURCE_PERMISSIONS)
# The standalone installs as a Linux application: a command without spaces,
# a desktop entry, an icon and AppStream metadata, all under the id
# com.tessaray.vorl (the bundle id) so that menus and software centres pair them.
set(VORL_LINUX_DATA ${CMAKE_SOURCE_DIR}/data/linux)
install(PROGRAMS "${CMAKE_BINARY_DIR}/TessarayVORL_artefacts/$<CONFIG>/Standalone/Tessaray VORL"
        DESTINATION bin RENAME tessaray-vorl)
install(FILES ${VORL_LINUX_DATA}/com.tessaray.vorl.desktop DESTINATION share/applications)
install(FILES ${VORL_LINUX_DATA}/com.tessaray.vorl.metainfo.xml DESTINATION share/metainfo)
install(FILES ${VORL_LINUX_DATA}/com.tessaray.vorl.svg DESTINATION share/icons/hicolor/scalable/apps)
# Rendered once from the SVG (rsvg-convert -w 256 -h 256) for desktops that want a bitmap.
install(FILES ${VORL_LINUX_DATA}/com.tessaray.vorl.png DESTINATION share/icons/hicolor/256x256/apps)
