#!/usr/bin/env bash
# Cross-builds, from Debian's own source packages, the libraries the Windows
# build links statically, into a prefix outside the clone:
#   bash scripts/windows-deps.sh [PREFIX]
# (default $HALVORN_WINDOWS_DEPS, else /var/cache/halvorn-windows-deps). A prefix
# whose stamp (source versions, compiler, flags, this script) matches is reused
# as it is; any other is built afresh. Needs the deb-src lines that
# scripts/halvorn.sh writes (/etc/apt/sources.list.d/halvorn-sources.sources).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
PREFIX="${1:-${HALVORN_WINDOWS_DEPS:-/var/cache/halvorn-windows-deps}}"
JOBS="${HALVORN_JOBS:-$(nproc)}"
TRIPLE=x86_64-w64-mingw32
TOOLCHAIN="$ROOT/cmake/mingw-w64-x86_64.cmake"
SOURCES=(fftw3 libsamplerate0 libpng1.6 libjpeg-turbo)

# The same SIMD options as Debian's debian/rules for amd64, so that FFTW picks
# from the same codelets and its plans and results match the Linux build's.
FFTW_SINGLE=(--enable-single --enable-sse --enable-avx)
FFTW_DOUBLE=(--enable-sse2 --enable-avx)
# See the toolchain file: AVX spills on Win64 need unaligned moves. MinGW has no
# posix_memalign, so FFTW aligns its buffers itself (--with-our-malloc, below).
CFLAGS_WIN="-O2 -Wa,-muse-unaligned-vector-move"

stamp_text() {
    local p
    local dsc
    for p in "${SOURCES[@]}"; do
        # The .dsc that apt-get source would fetch names the exact version.
        dsc="$(apt-get source --print-uris -qq "$p" 2>/dev/null | grep -o "[^/' ]*\.dsc" | head -1 || true)"
        if [ -z "$dsc" ]; then
            echo "apt-get source knows no $p: the deb-src lines are missing (bash scripts/halvorn.sh windows" \
                "adds them in /etc/apt/sources.list.d/halvorn-sources.sources, then runs apt-get update)" >&2
            exit 1
        fi
        echo "$dsc"
    done
    dpkg-query -W -f='${Package} ${Version}\n' googletest libz-mingw-w64-dev g++-mingw-w64-x86-64-posix
    echo "fftw single ${FFTW_SINGLE[*]} double ${FFTW_DOUBLE[*]} cflags $CFLAGS_WIN"
    sha256sum "$TOOLCHAIN" "${BASH_SOURCE[0]}" | cut -d' ' -f1
}

wanted="$(stamp_text)"
if [ -f "$PREFIX/halvorn-deps.stamp" ] && [ "$(cat "$PREFIX/halvorn-deps.stamp")" = "$wanted" ]; then
    echo "Windows dependencies: reusing $PREFIX"
    exit 0
fi

echo "Windows dependencies: building into $PREFIX"
start=$SECONDS
work="$(mktemp -d "${TMPDIR:-/tmp}/halvorn-windows-deps.XXXXXX")"
trap 'rm -rf "$work"' EXIT
rm -rf "$PREFIX"
mkdir -p "$PREFIX"
( cd "$work" && apt-get source -qq "${SOURCES[@]}" >/dev/null 2>"$work/apt-source.log" ) \
    || { cat "$work/apt-source.log" >&2; exit 1; }

cmake_dep() {
    local src="$1"; shift
    cmake -S "$src" -B "$src/build-win" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
        -DHALVORN_WINDOWS_DEPS="$PREFIX" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" \
        -DBUILD_SHARED_LIBS=OFF "$@" >"$src/build-win.log" 2>&1 || { cat "$src/build-win.log" >&2; exit 1; }
    cmake --build "$src/build-win" -j "$JOBS" >>"$src/build-win.log" 2>&1 \
        && cmake --install "$src/build-win" >>"$src/build-win.log" 2>&1 \
        || { tail -50 "$src/build-win.log" >&2; exit 1; }
}

fftw() {
    local precision="$1"; shift
    local dir="$work/fftw-$precision"
    cp -a "$work"/fftw3-*/ "$dir"
    ( cd "$dir" && ./configure --host="$TRIPLE" --prefix="$PREFIX" --disable-shared --enable-static \
          --disable-fortran --disable-doc --with-our-malloc CC="$TRIPLE-gcc-posix" CFLAGS="$CFLAGS_WIN" "$@" \
          && make -j "$JOBS" && make install ) >"$dir.log" 2>&1 || { tail -50 "$dir.log" >&2; exit 1; }
}

# The two precisions configure the same tree differently: built side by side.
fftw single "${FFTW_SINGLE[@]}" &
single=$!
fftw double "${FFTW_DOUBLE[@]}" &
double=$!

ZLIB=(-DZLIB_INCLUDE_DIR=/usr/$TRIPLE/include -DZLIB_LIBRARY=/usr/$TRIPLE/lib/libz.a)
cmake_dep "$(echo "$work"/libsamplerate-*/)" -DBUILD_TESTING=OFF -DLIBSAMPLERATE_EXAMPLES=OFF \
    -DLIBSAMPLERATE_INSTALL=ON
cmake_dep "$(echo "$work"/libpng1.6-*/)" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    "${ZLIB[@]}"
# The framework's image loader is the only user; the SIMD paths would need nasm.
jpeg="$(echo "$work"/libjpeg-turbo-*/)"
cmake_dep "$jpeg" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF
# Debian's JPEG loader in the framework defines JPEG_INTERNALS and includes
# jpegint.h, which the library does not install; and it includes jpeglib.h in
# a namespace of its own after windows.h, whose rpcndr.h defines boolean
# globally: jconfig.h's guard would leave the namespace without the name.
cp "$jpeg/jpegint.h" "$PREFIX/include/"
sed -i '/^#ifndef __RPCNDR_H__/{N;N;s/^#ifndef __RPCNDR_H__[^\n]*\n\(typedef unsigned char boolean;\)\n#endif[^\n]*/\1/}' \
    "$PREFIX/include/jconfig.h"
grep -q '^typedef unsigned char boolean;' "$PREFIX/include/jconfig.h" \
    || { echo "jconfig.h: the boolean guard was not where it was expected" >&2; exit 1; }

cmake_dep_copy() {
    local dir="$work/googletest"
    cp -a /usr/src/googletest "$dir"
    cmake_dep "$dir" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON -Dgtest_force_shared_crt=OFF
}
cmake_dep_copy

wait "$single"
wait "$double"
echo "$wanted" >"$PREFIX/halvorn-deps.stamp"
echo "Windows dependencies: built in $((SECONDS - start)) s"
