#!/usr/bin/env bash
# Installs what the Linux arm64 build and its tests under emulation need on a Debian 12 amd64
# machine, beside what scripts/setup-deps.sh installs: Debian's arm64 architecture (multiarch), the
# cross compiler, qemu's user-mode emulation, and the arm64 libraries JUCE, the host and the tests
# link and run with. Safe to run again; needs root (or sudo). On Debian 12, the arm64 libraries
# bring the amd64 packages they share a version with (libc6 among them) to that same version.
#
#   scripts/setup-arm64.sh     then: cmake --preset arm64 (or packages-linux-arm64), as in docs/building.md
set -euo pipefail

architecture=arm64

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
if ! dpkg --print-foreign-architectures | grep -qx "$architecture"; then
    echo "setup-arm64: adding the $architecture architecture to dpkg"
    "${sudo_cmd[@]}" dpkg --add-architecture "$architecture"
fi

libraries=(
    libfreetype-dev libfontconfig-dev libpng-dev libjpeg-dev zlib1g-dev     # JUCE's graphics
    libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev    # JUCE's windowing, the host's snapshot
    libasound2-dev                                                         # JUCE's audio devices
    libgtest-dev                                                           # the tests
    libstdc++6                                                             # to run them
)
packages=(
    crossbuild-essential-arm64      # aarch64-linux-gnu-gcc and g++ 12
    qemu-user-static binfmt-support # qemu-aarch64-static, and its binfmt_misc registration (tests/emulated/qemu.sh)
    "${libraries[@]/%/:$architecture}"
)

"$(dirname "$0")/install-packages.sh" arm64 "${packages[@]}"
