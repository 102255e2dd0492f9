#!/usr/bin/env bash
# Installs everything the build, the tests, the demo and the benchmarks need on a fresh Debian 12
# machine. Safe to run again; needs root (or sudo).
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config git
    ccache                          # every build tree compiles through it
    patch                           # applies our fixes to copies of JUCE files at configure time
    juce-modules-source             # JUCE 7.0.5 with its CMake config and the VST3 SDK interfaces
    libgtest-dev                    # tests
    clang-format-19                 # the layout check of every C++ file (scripts/check-format.sh)
    xvfb xauth fonts-dejavu-core    # editor snapshots under a virtual display (xauth for xvfb-run)
    lv2-dev sordi                   # the LV2 headers of the LV2 tests, lv2_validate and its sord_validate
    jalv jackd2 libjack-jackd2-dev  # a real LV2 host in the end-to-end tests, on JACK's dummy driver, and our player
    iproute2                        # loopback in the private network of tests/foreign-x-server.sh
)

"$(dirname "$0")/install-packages.sh" setup "${packages[@]}"
