# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (posix threads, for
# std::thread and std::mutex). scripts/windows-deps.sh builds the libraries the
# project needs into HALVORN_WINDOWS_DEPS and uses this file for them too.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(HALVORN_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${HALVORN_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${HALVORN_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${HALVORN_MINGW_TRIPLE}-windres)

if(NOT HALVORN_WINDOWS_DEPS)
    if(DEFINED ENV{HALVORN_WINDOWS_DEPS})
        set(HALVORN_WINDOWS_DEPS "$ENV{HALVORN_WINDOWS_DEPS}")
    else()
        set(HALVORN_WINDOWS_DEPS /var/cache/halvorn-windows-deps)
    endif()
endif()
set(HALVORN_WINDOWS_DEPS "${HALVORN_WINDOWS_DEPS}" CACHE PATH "Prefix of the cross-built libraries")

set(CMAKE_FIND_ROOT_PATH /usr/${HALVORN_MINGW_TRIPLE} "${HALVORN_WINDOWS_DEPS}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config must see the prefix's and MinGW's .pc files, none of the machine's own.
set(ENV{PKG_CONFIG_LIBDIR} "${HALVORN_WINDOWS_DEPS}/lib/pkgconfig:/usr/${HALVORN_MINGW_TRIPLE}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# ctest runs the cross-built tests under wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)

# GCC on Win64 does not realign the stack for 32-byte AVX spills (the ABI
# promises 16), so an aligned vmovaps to a spill slot can fault. Having the
# assembler write every vector move unaligned costs nothing on the processors
# that run AVX and keeps the AVX2 kernel (and FFTW's AVX codelets) in the build.
set(CMAKE_C_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
set(CMAKE_CXX_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
# Statically linked: nothing of the MinGW runtime to ship beside the binaries.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
