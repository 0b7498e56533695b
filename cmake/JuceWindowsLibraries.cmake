# What the framework links on Windows. Its module headers name these for MinGW
# (mingwLibs), which only JUCE's own module helpers read.
pkg_check_modules(HALVORN_IMAGE_CODECS REQUIRED IMPORTED_TARGET libpng libjpeg)
# By path: -lz would find the import library of MinGW's zlib DLL first.
list(GET CMAKE_FIND_ROOT_PATH 0 mingwRoot)
set(HALVORN_MINGW_ZLIB "${mingwRoot}/lib/libz.a")
if(NOT EXISTS "${HALVORN_MINGW_ZLIB}")
    message(FATAL_ERROR "${HALVORN_MINGW_ZLIB} is missing (Debian package libz-mingw-w64-dev)")
endif()
set(HALVORN_JUCE_AUDIO_SYSTEM_LIBS "${HALVORN_MINGW_ZLIB}" uuid wsock32 wininet version ole32 ws2_32 oleaut32
    imm32 comdlg32 shlwapi rpcrt4 winmm)
set(HALVORN_JUCE_GUI_SYSTEM_LIBS PkgConfig::HALVORN_IMAGE_CODECS "${HALVORN_MINGW_ZLIB}" dxgi winmm)
