# Cross-compiles for 64-bit ARM Linux (arm64: Raspberry Pi OS 64-bit, Debian arm64) from Debian with
# crossbuild-essential-arm64 and the arm64 libraries of Debian's multiarch. Used by the presets
# arm64 and packages-linux-arm64 (CMakePresets.json), which scripts/setup-arm64.sh prepares:
#
#   scripts/setup-arm64.sh
#   cmake --preset packages-linux-arm64 && cmake --build --preset packages-linux-arm64
#
# Debian's JUCE package is found on the build machine (its config imports the amd64 juceaide, which
# the build runs as it is, and the modules are sources); libraries, headers and pkg-config files are
# the arm64 ones, from /usr/lib/aarch64-linux-gnu and /usr/include.
set (CMAKE_SYSTEM_NAME Linux)
set (CMAKE_SYSTEM_PROCESSOR aarch64)

set (tambrelloCrossTriple aarch64-linux-gnu)
set (CMAKE_C_COMPILER ${tambrelloCrossTriple}-gcc)
set (CMAKE_CXX_COMPILER ${tambrelloCrossTriple}-g++)
set (CMAKE_LIBRARY_ARCHITECTURE ${tambrelloCrossTriple})
# pkgconf's wrapper of the triple reads the arm64 .pc files only.
set (PKG_CONFIG_EXECUTABLE /usr/bin/${tambrelloCrossTriple}-pkg-config CACHE FILEPATH "pkg-config for arm64")

set (CMAKE_FIND_ROOT_PATH /usr/${tambrelloCrossTriple})
set (CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set (CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set (CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set (CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# The test tree's programs run on this machine under qemu's user-mode emulation: cmake/Tests.cmake
# makes tests/emulated/qemu.sh their CMAKE_CROSSCOMPILING_EMULATOR.
