#!/usr/bin/env bash
# Builds the plug-in for 64-bit Windows on a Debian 12 machine: MinGW-w64 cross-compiles the same
# sources against Debian's JUCE 7.0.5, in Release, into
#     build/windows/TambrelloPlugin_artefacts/Release/VST3/TambrelloPlugin.vst3/Contents/x86_64-win/TambrelloPlugin.vst3
# Installs its Debian packages first (needs root or sudo). Debian's JUCE uses the system's libpng and
# libjpeg, and Debian packages no MinGW builds of them, so they are built here, static, from Debian's
# own source packages, into a cache folder in the build tree.
#
#   scripts/build-windows.sh                  the release bundle in build/windows
#   scripts/build-windows.sh --tests DIR [CMAKE_ARGS...]
#                                             a test build in DIR: test seams on, and the Windows
#                                             conformance test, headless host and receiver too,
#                                             their tests registered with CTest (label windows)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${JOBS:-2}

buildDir="$root/build/windows"
testBuild=0
extraArgs=()
if [ "${1:-}" = --tests ]; then
    testBuild=1
    buildDir=${2:?"--tests needs a build folder"}
    extraArgs=("${@:3}")
fi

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

configureArgs=(
    -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_TOOLCHAIN_FILE="$toolchain"
    -DJUCE_DIR=/usr/lib/x86_64-linux-gnu/cmake/JUCE-7.0.5
    -DTAMBRELLO_WINDOWS_LIBRARIES="$prefix"
    -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
)
targets=(TambrelloPlugin_VST3)
if [ $testBuild -eq 1 ]; then
    configureArgs+=(-DTAMBRELLO_TEST_SEAMS=ON -DTAMBRELLO_BUILD_TESTS=ON "${extraArgs[@]}")
    targets+=(WindowsConformanceTests tambrello-host tambrello-receiver)
else
    # The release bundle, which scripts/package.sh ships: never with the test seams.
    configureArgs+=(-DTAMBRELLO_BUILD_TESTS=OFF -DTAMBRELLO_TEST_SEAMS=OFF)
fi

mkdir -p "$buildDir"
echo "build-windows: configuring $buildDir"
cmake -S "$root" -B "$buildDir" -G Ninja "${configureArgs[@]}" > "$buildDir.configure.log" 2>&1 \
    || { cat "$buildDir.configure.log"; exit 1; }
cmake --build "$buildDir" -j "$jobs" --target "${targets[@]}"

bundle="$buildDir/TambrelloPlugin_artefacts/Release/VST3/TambrelloPlugin.vst3"
echo "build-windows: $bundle/Contents/x86_64-win/TambrelloPlugin.vst3"
