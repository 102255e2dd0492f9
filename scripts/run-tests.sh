#!/usr/bin/env bash
# Sets up a fresh Debian machine and runs every test, stage by stage. Each stage is a set of CMake
# presets (CMakePresets.json): it configures its tree (`cmake --preset`), builds what the tree
# registers (`cmake --build --preset`) and runs the tests labelled with the stage's name there
# (`ctest --preset`, labels from cmake/Tests.cmake):
#
#   plain      build/ci, Release with the test seams: every test (unit, link, editor, conformance,
#              headless host, end to end, editor snapshot under Xvfb, receiver, short endurance runs)
#   asan       build/asan, AddressSanitizer+UBSan: the unit, link, receiver, conformance and short
#              endurance tests; the sanitizers' reports go to files, and any report fails the stage
#   tsan       build/tsan, ThreadSanitizer: the unit and link tests, reports as under asan
#   windows    build/windows-ci, the MinGW build under Wine: the module file (pefile), the
#              conformance test, and the Windows host and receiver streaming end to end; the Linux
#              receiver and WineEndToEndTests come from build/ci
#   arm64      build/arm64-ci, cross-built for Linux arm64 with the test seams, its programs under
#              qemu's user-mode emulation (tests/emulated/qemu.sh): the unit, link, conformance,
#              host, receiver, end-to-end and snapshot tests; those emulation cannot run carry a
#              "not emulated: REASON" label instead (tests/Emulation.cmake). scripts/setup-arm64.sh
#              installs the cross compiler, qemu and the arm64 libraries
#   packages   the release trees build/package-linux, build/package-linux-arm64 and build/windows,
#              their packages made by CPack (scripts/package.sh), each checked as built
#              (tests/packages/) with the conformance tests of build/ci, build/arm64-ci (under
#              qemu) and build/windows-ci
#   fuzz       build/fuzz, clang's libFuzzer with AddressSanitizer+UBSan: each target of tools/fuzz/ for
#              60 s (FUZZ_SECONDS) from its committed corpus, side by side; any finding fails it
#   format     first, as it takes seconds: every C++ file of the tree laid out as .clang-format
#              says, by clang-format 19 (scripts/check-format.sh)
#
#   scripts/run-tests.sh              every stage, in this order: format, plain, asan, tsan,
#                                     windows, arm64, packages, fuzz
#   scripts/run-tests.sh STAGE...     those stages only, e.g. `scripts/run-tests.sh plain` or `format`
#   JOBS=N scripts/run-tests.sh       N compile jobs and N tests side by side (default: every core, nproc)
#
# A run configures and builds each tree once: a later stage that needs a tree an earlier one made
# (windows and packages need build/ci, packages needs build/windows-ci and build/arm64-ci)
# reuses it as it is.
# Once a stage has built its tree, CTest runs any part of it again (docs/testing.md):
#   ctest --preset plain                                                    the plain stage's tests
#   ctest --test-dir build/ci -R '^TambrelloTests\.FrameRing\.'              some of them
#   ctest --test-dir build/asan -R '^TambrelloTests' --output-on-failure    a program's shards
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

stages=("$@")
if [ ${#stages[@]} -eq 0 ] || [ "${stages[*]}" = all ]; then
    stages=(format plain asan tsan windows arm64 packages fuzz)
fi
jobs=${JOBS:-$(nproc)}

# Nothing a stage runs borrows an X display: the tests that need one get the tree's own Xvfb from
# CTest, and the rest of what loads JUCE (or Wine) finds a display that cannot exist, rather than
# the user's session or, with DISPLAY unset, whatever server another program runs on :0.
export DISPLAY=:none

for stage in "${stages[@]}"; do
    case "$stage" in
        format | plain | asan | tsan | windows | arm64 | packages | fuzz) ;;
        *) echo "unknown stage '$stage' (format, plain, asan, tsan, windows, arm64, packages, fuzz)" >&2; exit 2 ;;
    esac
done

"$root/scripts/setup-deps.sh"

mkdir -p "$root/build"

# configure PRESET: once a run; its output goes to build/PRESET.configure.log.
configured=" "
configure () {
    case "$configured" in *" $1 "*) return 0 ;; esac
    cmake --preset "$1" > "$root/build/$1.configure.log" 2>&1 || { cat "$root/build/$1.configure.log"; return 1; }
    configured+="$1 "
}

# build PRESET [TREE_PRESET]: once a run, and not at all when TREE_PRESET, which builds the
# whole tree PRESET builds part of, has run.
built=" "
build () {
    case "$built" in *" $1 "* | *" ${2:-none} "*) return 0 ;; esac
    cmake --build --preset "$1" -j "$jobs"
    built+="$1 "
}

# Most tests wait on sockets, threads and child programs rather than compute, so $jobs of them (a
# core each by default) run side by side; those marked RUN_SERIAL (end to end, snapshots, Wine) run
# alone. Another program's X server listens on :0 meanwhile and goes away mid-run, which no test may
# notice (tests/foreign-x-server.sh).
run_tests () {
    "$root/tests/foreign-x-server.sh" ctest --preset "$1" -j "$jobs"
}

# The Windows presets find the static image libraries the MinGW build links in this folder.
windows_libraries () {
    [ -n "${TAMBRELLO_WINDOWS_LIBRARIES:-}" ] && return 0
    TAMBRELLO_WINDOWS_LIBRARIES=$("$root/scripts/build-windows.sh" --libraries)
    export TAMBRELLO_WINDOWS_LIBRARIES
}

stage_format () {
    "$root/scripts/check-format.sh"
}

stage_plain () {
    configure plain
    build plain
    run_tests plain
}

stage_asan () {
    # ConformanceTests loads this tree's own bundle, so the plug-in as a host drives it (state
    # restore included) runs under the sanitizers too.
    configure asan
    build asan
    run_tests asan
}

stage_tsan () {
    configure tsan
    build tsan
    run_tests tsan
}

stage_windows () {
    configure plain
    build windows-linux-programs plain
    windows_libraries
    configure windows
    build windows
    run_tests windows
}

# The arm64 tree's tests run under qemu, about 12 times slower than natively: whatever timing they
# show is the emulator's, and none of it is a result.
stage_arm64 () {
    "$root/scripts/setup-arm64.sh"
    configure arm64
    build arm64
    run_tests arm64
}

stage_packages () {
    local start=$SECONDS
    "$root/scripts/package.sh"
    local version
    version=$(cat "$root/build/package-linux/TambrelloPlugin-version.txt")

    # The raw conformance tests load the packaged plug-ins: the Linux programs of the plain tree and
    # of the arm64 tree (under qemu), and the Windows one of the Windows test tree (all already
    # built in a full run).
    configure plain
    build packages-conformance plain
    configure arm64
    build packages-conformance-arm64 arm64
    windows_libraries
    configure windows
    build windows

    local checks="$root/tests/packages" work="$root/build/package-checks" failed=()
    echo "--- the Debian package"
    "$checks/check_debian_package.sh" "$root/dist/tambrello-plugin_${version}_amd64.deb" "$version" \
        "$root/build/ci/ConformanceTests" "$work/deb" || failed+=("Debian package")
    echo "--- the arm64 Debian package, its plug-in under qemu"
    "$checks/check_debian_package.sh" "$root/dist/tambrello-plugin_${version}_arm64.deb" "$version" \
        "$root/build/arm64-ci/ConformanceTests" "$work/deb-arm64" || failed+=("arm64 Debian package")
    echo "--- the archives and checksums"
    "$checks/check_archives.sh" "$root/dist" "$version" \
        "$root/build/windows/TambrelloPlugin_artefacts/Release/VST3/TambrelloPlugin.vst3" "$work/archives" \
        || failed+=("archives")
    echo "--- the Windows installer under Wine"
    xvfb-run -a "$checks/check_windows_installer.sh" "$root/dist/TambrelloPlugin-$version-win64-setup.exe" "$version" \
        "$root/build/windows-ci/WindowsConformanceTests.exe" \
        "$root/build/windows/TambrelloPlugin_artefacts/Release/VST3/TambrelloPlugin.vst3" "$work/windows" \
        || failed+=("Windows installer")
    echo "packages stage: $((SECONDS - start)) s"
    [ ${#failed[@]} -eq 0 ] || { echo "package checks failed: ${failed[*]}"; return 1; }
}

stage_fuzz () {
    # libFuzzer comes with clang's runtime libraries: the compiler and the runtime of one version,
    # and that version's llvm-symbolizer for the reports' file and line numbers.
    "$root/scripts/install-packages.sh" fuzz clang-14 libclang-rt-14-dev llvm-14
    configure fuzz
    build fuzz
    "$root/tools/fuzz/run-fuzzers.sh" "$root/build/fuzz" "${FUZZ_SECONDS:-60}"
}

for stage in "${stages[@]}"; do
    echo "=== $stage ==="
    stageStart=$SECONDS
    "stage_$stage"
    echo "=== $stage passed in $((SECONDS - stageStart)) s ==="
done

echo "=== all requested stages passed ==="
