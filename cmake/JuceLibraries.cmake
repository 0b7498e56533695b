# The JUCE modules are compiled exactly once, into two static libraries that
# every target of the project links. Going through JUCE's per-target module
# helpers would recompile the whole framework for every executable.
#
#   halvorn_juce_audio : core, audio basics, audio formats, dsp   (no GUI)
#   halvorn_juce_gui   : events .. audio_utils, on top of halvorn_juce_audio

set(HALVORN_JUCE_AUDIO_MODULES juce_core juce_audio_basics juce_audio_formats juce_dsp)
set(HALVORN_JUCE_GUI_MODULES juce_events juce_data_structures juce_graphics juce_gui_basics
    juce_gui_extra juce_audio_devices juce_audio_processors juce_audio_utils)

# Settings shared by every translation unit that includes a JUCE header, so
# that the framework's inline code is the same everywhere (ODR).
set(HALVORN_JUCE_DEFINITIONS
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_USE_FLAC=0 JUCE_USE_OGGVORBIS=0 JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_WEB_BROWSER=0 JUCE_USE_CURL=0
    JUCE_DSP_USE_SHARED_FFTW=1
    JUCE_DISPLAY_SPLASH_SCREEN=0 JUCE_USE_DARK_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_PLUGINHOST_VST3=1
    JUCE_MODAL_LOOPS_PERMITTED=0
    $<$<CONFIG:Debug>:DEBUG=1 _DEBUG=1>
    $<$<NOT:$<CONFIG:Debug>>:NDEBUG=1>)
if(WIN32)
    # The LV2 host serves only the Linux plug-in tests.
    list(APPEND HALVORN_JUCE_DEFINITIONS JUCE_WASAPI=1 JUCE_DIRECTSOUND=1 JUCE_PLUGINHOST_LV2=0)
else()
    list(APPEND HALVORN_JUCE_DEFINITIONS JUCE_ALSA=1 JUCE_JACK=1 JUCE_PLUGINHOST_LV2=1)
endif()

function(halvorn_module_sources out)
    set(sources)
    foreach(module IN LISTS ARGN)
        file(GLOB moduleSources "${JUCE_MODULES_DIR}/${module}/${module}*.cpp")
        list(APPEND sources ${moduleSources})
    endforeach()
    set(${out} ${sources} PARENT_SCOPE)
endfunction()

function(halvorn_module_available_defs out)
    set(defs)
    foreach(module IN LISTS ARGN)
        list(APPEND defs JUCE_MODULE_AVAILABLE_${module}=1)
    endforeach()
    set(${out} ${defs} PARENT_SCOPE)
endfunction()

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
if(WIN32)
    include(${CMAKE_CURRENT_LIST_DIR}/JuceWindowsLibraries.cmake)
else()
    pkg_check_modules(HALVORN_FREETYPE REQUIRED IMPORTED_TARGET freetype2 fontconfig)
    pkg_check_modules(HALVORN_ALSA REQUIRED IMPORTED_TARGET alsa)
    # Debian's JUCE uses the system's codecs instead of its bundled copies.
    pkg_check_modules(HALVORN_ZLIB REQUIRED IMPORTED_TARGET zlib)
    pkg_check_modules(HALVORN_IMAGE_CODECS REQUIRED IMPORTED_TARGET libpng libjpeg)
    pkg_check_modules(HALVORN_JACK REQUIRED IMPORTED_TARGET jack)
    set(HALVORN_JUCE_AUDIO_SYSTEM_LIBS PkgConfig::HALVORN_ZLIB ${CMAKE_DL_LIBS} rt)
    set(HALVORN_JUCE_GUI_SYSTEM_LIBS PkgConfig::HALVORN_FREETYPE PkgConfig::HALVORN_ALSA PkgConfig::HALVORN_JACK
        PkgConfig::HALVORN_IMAGE_CODECS)
endif()

halvorn_module_sources(audioSources ${HALVORN_JUCE_AUDIO_MODULES})
halvorn_module_available_defs(audioAvailable ${HALVORN_JUCE_AUDIO_MODULES})
add_library(halvorn_juce_audio STATIC ${audioSources})
target_include_directories(halvorn_juce_audio SYSTEM PUBLIC "${JUCE_MODULES_DIR}")
target_compile_definitions(halvorn_juce_audio PUBLIC ${HALVORN_JUCE_DEFINITIONS} ${audioAvailable})
target_link_libraries(halvorn_juce_audio PUBLIC ${HALVORN_JUCE_AUDIO_SYSTEM_LIBS} Threads::Threads)
set_target_properties(halvorn_juce_audio PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_compile_options(halvorn_juce_audio PRIVATE -w)

halvorn_module_sources(guiSources ${HALVORN_JUCE_GUI_MODULES})
list(FILTER guiSources EXCLUDE REGEX "_ara\\.cpp$")
if(WIN32)
    list(FILTER guiSources EXCLUDE REGEX "_lv2_libs\\.cpp$")
endif()
halvorn_module_available_defs(guiAvailable ${HALVORN_JUCE_GUI_MODULES})
add_library(halvorn_juce_gui STATIC ${guiSources})
target_include_directories(halvorn_juce_gui SYSTEM PUBLIC "${JUCE_MODULES_DIR}"
    "${JUCE_MODULES_DIR}/juce_audio_processors/format_types/VST3_SDK")
# The LV2 host (JUCE_PLUGINHOST_LV2, used by the plug-in tests) needs JUCE's
# bundled lilv, serd, sord and sratom: juce_audio_processors_lv2_libs.cpp,
# which the module glob above already picks up, compiles them once.
set(lv2Base "${JUCE_MODULES_DIR}/juce_audio_processors/format_types/LV2_SDK")
target_include_directories(halvorn_juce_gui SYSTEM PUBLIC "${lv2Base}" "${lv2Base}/lv2"
    "${lv2Base}/serd" "${lv2Base}/sord" "${lv2Base}/sord/src" "${lv2Base}/sratom"
    "${lv2Base}/lilv" "${lv2Base}/lilv/src")
target_compile_definitions(halvorn_juce_gui PUBLIC ${guiAvailable})
target_link_libraries(halvorn_juce_gui PUBLIC halvorn_juce_audio ${HALVORN_JUCE_GUI_SYSTEM_LIBS})
set_target_properties(halvorn_juce_gui PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_compile_options(halvorn_juce_gui PRIVATE -w)
