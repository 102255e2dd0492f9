#!/usr/bin/env bash
# Makes what a release publishes into dist/, every file named after the project's version
# (CMakeLists.txt). CPack makes them (cmake/Packaging.cmake) from the release trees of three presets
# (CMakePresets.json), all without the test seams and compiled through ccache:
#
#   packages-linux     build/package-linux   tambrello-plugin_VERSION_amd64.deb (the bundle in /usr/lib/vst3)
#                                            TambrelloPlugin-VERSION-linux-x86_64.tar.gz
#   packages-linux-arm64  build/package-linux-arm64 (cross-built, scripts/setup-arm64.sh)
#                                            tambrello-plugin_VERSION_arm64.deb
#                                            TambrelloPlugin-VERSION-linux-aarch64.tar.gz
#   packages-windows   build/windows         TambrelloPlugin-VERSION-win64-setup.exe (NSIS)
#                                            TambrelloPlugin-VERSION-win64.zip
#   packages-source    build/package-linux   TambrelloPlugin-VERSION-source.tar.gz (the git tree)
#   and SHA256SUMS over them.
#
# Installs its Debian packages first (needs root or sudo). The packages' own checks are
# tests/packages/ (scripts/run-tests.sh packages).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=${JOBS:-$(nproc)}

packages=(
    dpkg-dev file binutils  # dpkg-shlibdeps (which CPack's DEB generator runs on what file calls ELF), strip
    nsis                    # makensis, which CPack's NSIS64 generator runs
    git                     # the source package is the git tree
    lintian unzip           # not for packaging: the checks of the packages (tests/packages)
    lv2-dev sordi           # lv2_validate on the packaged LV2 bundle
)
"$root/scripts/install-packages.sh" package "${packages[@]}"
"$root/scripts/setup-arm64.sh"
TAMBRELLO_WINDOWS_LIBRARIES=$("$root/scripts/build-windows.sh" --libraries)
export TAMBRELLO_WINDOWS_LIBRARIES

mkdir -p build
for preset in packages-linux packages-linux-arm64 packages-windows; do
    echo "=== package: $preset ==="
    cmake --preset "$preset" > "build/$preset.configure.log" 2>&1 || { cat "build/$preset.configure.log"; exit 1; }
    cmake --build --preset "$preset" -j "$jobs"
done

# Each package is copied into dist/ as it is made, and SHA256SUMS written again over all of them.
rm -rf dist
for preset in packages-linux packages-linux-arm64 packages-windows packages-source; do
    cpack --preset "$preset" > "build/$preset.cpack.log" 2>&1 || { cat "build/$preset.cpack.log"; exit 1; }
done
echo "package: written"
ls -l dist
