#!/usr/bin/env bash
# Builds the plug-in for 64-bit Windows on a Debian 12 machine: MinGW-w64 cross-compiles the same
# sources against Debian's JUCE 7.0.5, through the CMake presets of CMakePresets.json.
# Installs its Debian packages first (needs root or sudo). Debian's JUCE uses the system's libpng and
# libjpeg, and Debian packages no MinGW builds of them, so they are built here, static, from Debian's
# own source packages, into a cache folder; the presets read that folder from TAMBRELLO_WINDOWS_LIBRARIES.
#
#   scripts/build-windows.sh              the release bundle (preset packages-windows) in
#       build/windows/TambrelloPlugin_artefacts/Release/VST3/TambrelloPlugin.vst3/Contents/x86_64-win/TambrelloPlugin.vst3
#   scripts/build-windows.sh --tests      the test tree (preset windows) in build/windows-ci: test seams
#                                         on, the Windows conformance test, headless host and receiver
#                                         too, their tests registered with CTest (label windows)
#   scripts/build-windows.sh --libraries  only the packages and the image libraries; prints the folder
#                                         for TAMBRELLO_WINDOWS_LIBRARIES on standard output
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${JOBS:-$(nproc)}

preset="packages-windows"
case "${1:-}" in
    "") ;;
    --tests) preset=windows ;;
    --libraries) preset=""; exec 3>&1 1>&2 ;;
    *) echo "usage: scripts/build-windows.sh [--tests | --libraries]" >&2; exit 2 ;;
esac

# Shared by every Windows build tree, and by every checkout on this machine, like the compiler
# cache: the sources and static builds of the image libraries.
cacheDir=${TAMBRELLO_WINDOWS_CACHE:-${XDG_CACHE_HOME:-${HOME:-$root/build}/.cache}/tambrello/windows-libraries}
prefix="$cacheDir/prefix"
toolchain="$root/cmake/toolchains/x86_64-w64-mingw32.cmake"

install_packages () {
    local packages=(
        cmake ninja-build ccache pkg-config
        juce-modules-source                 # JUCE 7.0.5, its CMake config and the Linux juceaide
        g++-mingw-w64-x86-64-posix          # the cross compiler with std::thread
        libz-mingw-w64-dev                  # zlib for MinGW, static
        dpkg-dev                            # apt-get source unpacks with dpkg-source
        googletest                          # GoogleTest as source, compiled for Windows by the tests
        wine64                              # runs the Windows programs in the tests
        python3 python3-pefile              # reads the DLL's exports and version resource
        xvfb xauth                          # a display for Wine's windows
    )
    "$root/scripts/install-packages.sh" build-windows "${packages[@]}"
}

# apt-get source through a private sources list and package lists, so the machine's own apt
# configuration stays untouched.
fetch_sources () {
    local aptDir="$cacheDir/apt"
    mkdir -p "$aptDir/lists/partial" "$aptDir/cache/archives/partial" "$cacheDir/src"
    echo "deb-src http://deb.debian.org/debian bookworm main" > "$aptDir/sources.list"
    local opts=(-o "Dir::Etc::SourceList=$aptDir/sources.list" -o "Dir::Etc::SourceParts=/dev/null"
                -o "Dir::State::Lists=$aptDir/lists" -o "Dir::Cache=$aptDir/cache"
                -o "APT::Sandbox::User=root")
    if ! ls -d "$cacheDir"/src/libpng1.6-*/ "$cacheDir"/src/libjpeg-turbo-*/ > /dev/null 2>&1; then
        apt-get "${opts[@]}" update -q
        (cd "$cacheDir/src" && apt-get "${opts[@]}" source -q libpng1.6 libjpeg-turbo)
    fi
}

cross_cmake () {
    local src=$1; local dir=$2; shift 2
    cmake -S "$src" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache "$@" > "$dir.log" 2>&1 \
        && cmake --build "$dir" -j "$jobs" --target install >> "$dir.log" 2>&1 \
        || { tail -n 40 "$dir.log"; return 1; }
}

build_image_libraries () {
    [ -f "$prefix/.complete" ] && return 0
    fetch_sources
    rm -rf "$prefix" "$cacheDir/png" "$cacheDir/jpeg"
    local png jpeg
    png=$(ls -d "$cacheDir"/src/libpng1.6-*/ | head -n 1)
    jpeg=$(ls -d "$cacheDir"/src/libjpeg-turbo-*/ | head -n 1)

    echo "build-windows: libpng and libjpeg-turbo, static, for MinGW"
    cross_cmake "$png" "$cacheDir/png" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
        -DPNG_EXECUTABLES=OFF -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_FILES=ON \
        -DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include
    cross_cmake "$jpeg" "$cacheDir/jpeg" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF \
        -DWITH_SIMD=OFF -DWITH_JAVA=OFF

    # JUCE's loader defines JPEG_INTERNALS, which makes jpeglib.h include jpegint.h, a header the
    # library does not install.
    cp "$jpeg/jpegint.h" "$prefix/include/"
    # JUCE includes jpeglib.h inside a namespace of its own after windows.h: the Windows jconfig.h
    # skips its "boolean" once windows.h has declared one globally, which leaves JUCE's namespace
    # without it. The same typedef again is harmless.
    sed -i 's|^#ifndef __RPCNDR_H__.*|#if 1 /* declared here too, for code that includes this inside a namespace */|' \
        "$prefix/include/jconfig.h"
    touch "$prefix/.complete"
}

install_packages
build_image_libraries

if [ -z "$preset" ]; then
    echo "$prefix" >&3
    exit 0
fi

export TAMBRELLO_WINDOWS_LIBRARIES="$prefix"
cd "$root" && mkdir -p build
cmake --preset "$preset" > "$root/build/$preset.configure.log" 2>&1 \
    || { cat "$root/build/$preset.configure.log"; exit 1; }
cmake --build --preset "$preset" -j "$jobs"
