#!/usr/bin/env bash
# One entry point for a fresh Debian 12 machine:
#   bash scripts/halvorn.sh test   install what is missing, build, run every test
#   bash scripts/halvorn.sh demo   install, build, generate the IR library, render the demo
#   bash scripts/halvorn.sh build  install and build only
#   bash scripts/halvorn.sh sanitize   build and test under ASan + UBSan (build-asan/)
#   bash scripts/halvorn.sh tsan   the thread stress test under ThreadSanitizer for a minute (build-tsan/)
#   bash scripts/halvorn.sh package   build/halvorn_<version>_<arch>.deb, checked by lintian
#   bash scripts/halvorn.sh tidy [all]   the layout check (.clang-format) on all our sources, then clang-tidy
#                                        (.clang-tidy) on the product's; "all" adds tests and benchmarks
#   bash scripts/halvorn.sh windows   cross-compile the Windows VST3, application and tools (build-windows/)
#                                     and their installer halvorn-<version>-win64-setup.exe,
#                                     the libraries built once from Debian's sources (scripts/windows-deps.sh)
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${HALVORN_BUILD_DIR:-$ROOT/build}"
JOBS="${HALVORN_JOBS:-$(nproc)}"

PACKAGES=(
    build-essential cmake ninja-build pkg-config
    # applies plugin/patches/ to the framework's copy the plug-ins build from
    patch
    juce-modules-source libfftw3-dev libsamplerate0-dev
    libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev
    libpng-dev libjpeg-dev zlib1g-dev
    libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev
    libgtest-dev libgmock-dev libbenchmark-dev libzita-convolver-dev
    xvfb xauth
    # reads our WAV files in a test, as a user's tools would
    sox
    # manual pages, and the checks of the desktop entry and the AppStream file
    scdoc desktop-file-utils appstream man-db
    # the Debian package: its run-time dependencies and its checks
    dpkg-dev lintian
    # plug-in hosts and checks
    jackd2 jalv lilv-utils sordi lv2-dev
    # sanitizers and fuzzers beyond gcc's
    clang-19 libclang-rt-19-dev llvm-19 clang-14 libfuzzer-14-dev libclang-rt-14-dev valgrind
    clang-tidy-19 clang-format-19
)

# Only the windows command needs these: the cross-compiler, MinGW's zlib, what
# apt-get source unpacks with, wine to run the results, NSIS for the installer.
WINDOWS_PACKAGES=(
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev
    dpkg-dev wine wine64 nsis
    # scripts/windows-tests.sh looks for the application's window
    x11-utils
)
# apt-get source needs deb-src lines; they go in a file of the project's own
# name, from the mirror and keyring of the machine's own list.
SOURCES_LIST=/etc/apt/sources.list.d/halvorn-sources.sources

install_packages() {
    local missing=()
    local wanted=("${@}")
    [ ${#wanted[@]} -gt 0 ] || wanted=("${PACKAGES[@]}")
    for p in "${wanted[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

add_source_lines() {
    [ -f "$SOURCES_LIST" ] && return 0
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    echo "Adding deb-src lines for apt-get source: $SOURCES_LIST"
    $sudo tee "$SOURCES_LIST" >/dev/null <<'EOF'
# Written by Halvorn's scripts/halvorn.sh windows: the source packages its
# Windows libraries are cross-built from (apt-get source).
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
    $sudo apt-get update -qq
}

# The sanitizer builds compile the whole framework again; line tables (-g1)
# are all their reports need and cost far less to compile and link than full
# debug information.
LINE_TABLES=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")

configure_and_build() {
    local dir="$1"; shift
    cmake -S "$ROOT" -B "$dir" -G Ninja "$@"
    cmake --build "$dir" -j "$JOBS"
}

# Tests that start a JACK server take a slot of tests/resources.json: JACK's
# registry holds eight servers, and four at a time leave room for other JACK
# users on the machine whatever -j is.
run_tests() {
    local dir="$1"
    ctest --test-dir "$dir" --output-on-failure -j "$JOBS" --timeout 600 \
        --resource-spec-file "$ROOT/tests/resources.json"
}

command="${1:-test}"
case "$command" in
    build)
        install_packages
        configure_and_build "$BUILD" -DCMAKE_BUILD_TYPE=Release
        ;;
    test)
        install_packages
        # The RealtimeSanitizer test is asked for by name: a missing runtime
        # stops the configure here instead of leaving the test out.
        configure_and_build "$BUILD" -DCMAKE_BUILD_TYPE=Release -DHALVORN_REALTIME_SANITIZER=ON
        run_tests "$BUILD"
        ;;
    sanitize)
        install_packages
        # The IR library a release build has written is the same files: copy it
        # rather than generate it again under the sanitizer.
        library=()
        [ -f "$BUILD/bin/IRs_Halvorn/.halvorn-irgen.stamp" ] && library=(-DHALVORN_IR_LIBRARY_FROM="$BUILD/bin/IRs_Halvorn")
        configure_and_build "${HALVORN_ASAN_DIR:-$ROOT/build-asan}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            "${LINE_TABLES[@]}" -DHALVORN_SANITIZE=ON -DHALVORN_BENCHMARKS=OFF "${library[@]}"
        # Leak detection is off here: the framework dlopens X11 and FFTW and
        # unloads them, and what they keep for the process's life then shows as
        # leaks of an unknown module that no suppression can name. Our own
        # leaks are checked by valgrind on the renderer (scripts/fuzz.sh valgrind).
        ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
            run_tests "${HALVORN_ASAN_DIR:-$ROOT/build-asan}"
        ;;
    tsan)
        install_packages
        dir="${HALVORN_TSAN_DIR:-$ROOT/build-tsan}"
        cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${LINE_TABLES[@]}" -DHALVORN_SANITIZE_THREAD=ON \
            -DHALVORN_BENCHMARKS=OFF
        cmake --build "$dir" -j "$JOBS" --target realtime_stress_tests
        HALVORN_STRESS_SECONDS="${HALVORN_STRESS_SECONDS:-60}" TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
            "$dir/bin/realtime_stress_tests"
        ;;
    tidy)
        install_packages
        # The test build's compile commands; configuring alone writes them.
        cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHALVORN_REALTIME_SANITIZER=ON >/dev/null
        ( cd "$ROOT" && git ls-files -- processor ir_library convolution editor standalone cli tools file_io plugin fuzz tests bench \
              | grep -E '\.(h|cpp|c)$' | xargs clang-format-19 --dry-run -Werror )
        folders="processor|ir_library|convolution|editor|standalone|cli|tools|file_io|plugin"
        [ "${2:-}" = all ] && folders="$folders|tests|bench"
        run-clang-tidy-19 -p "$BUILD" -j "$JOBS" -quiet -clang-tidy-binary "$(command -v clang-tidy-19)" \
            "^$ROOT/($folders)/.*\.(cpp|c)\$"
        ;;
    package)
        install_packages
        # A package is built from a release build of its own configuration.
        configure_and_build "$BUILD" -DCMAKE_BUILD_TYPE=Release
        ( cd "$BUILD" && cpack -G DEB )
        deb="$(ls "$BUILD"/halvorn_*_*.deb)"
        echo "Package: $deb"
        # Errors fail; warnings are listed (the README says why each is left).
        lintian --fail-on error "$deb"
        ;;
    windows)
        install_packages
        install_packages "${WINDOWS_PACKAGES[@]}"
        add_source_lines
        dir="${HALVORN_WINDOWS_BUILD_DIR:-$ROOT/build-windows}"
        deps="${HALVORN_WINDOWS_DEPS:-/var/cache/halvorn-windows-deps}"
        start=$SECONDS
        bash "$ROOT/scripts/windows-deps.sh" "$deps"
        echo "Windows dependencies: $((SECONDS - start)) s"
        start=$SECONDS
        # The toolchain's package search looks only below the Windows roots;
        # the framework's CMake package (and its Linux juceaide) is named here.
        juceDir="$(ls -d /usr/lib/x86_64-linux-gnu/cmake/JUCE-* | sort -V | tail -1)"
        configure_and_build "$dir" -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" \
            -DHALVORN_WINDOWS_DEPS="$deps" -DJUCE_DIR="$juceDir" -DHALVORN_LINUX_BUILD="$(realpath -m "$BUILD")"
        echo "Windows cross-build: $((SECONDS - start)) s, in $dir"
        # The installer ships the factory library and presets the Linux build
        # writes (incremental where that build is there).
        start=$SECONDS
        [ -f "$BUILD/CMakeCache.txt" ] || cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release
        cmake --build "$BUILD" -j "$JOBS" --target halvorn_ir_library_data halvorn_presets
        cmake --build "$dir" --target halvorn_windows_installer
        echo "Windows installer: $((SECONDS - start)) s, $(ls "$dir"/halvorn-*-win64-setup.exe)"
        ;;
    demo)
        install_packages
        configure_and_build "$BUILD" -DCMAKE_BUILD_TYPE=Release
        bash "$ROOT/scripts/demo.sh" "$BUILD"
        ;;
    *)
        echo "usage: $0 {test|demo|build|package|sanitize|tsan|tidy [all]|windows}" >&2
        exit 2
        ;;
esac
