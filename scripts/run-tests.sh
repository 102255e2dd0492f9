#!/usr/bin/env bash
# Sets up a fresh Debian machine and runs every test, stage by stage. Every test program is
# registered with CTest in the build tree of its stage, labelled with the stage's name
# (cmake/Tests.cmake), so each stage configures its tree, builds what the tree registers and runs
# `ctest -L <stage>` there:
#
#   plain      build/ci, Release with the test seams: every test (unit, link, editor, conformance,
#              headless host, end to end, editor snapshot under Xvfb, receiver, short endurance runs)
#   asan       build/asan, AddressSanitizer+UBSan: the unit, link, receiver, conformance and short
#              endurance tests; the sanitizers' reports go to files, and any report fails the stage
#   tsan       build/tsan, ThreadSanitizer: the unit and link tests, reports as under asan
#   windows    build/windows-ci, the MinGW build under Wine: the module file (pefile), the
#              conformance test, and the Windows host and receiver streaming end to end
#   packages   the packages a release publishes (scripts/package.sh), each checked as built
#   fuzz       build/fuzz, clang's libFuzzer with AddressSanitizer+UBSan: each target of tools/fuzz/ for
#              60 s (FUZZ_SECONDS) from its committed corpus, side by side; any finding fails it
#   format     only when named: the C++ lines changed since the base against .clang-format
#              (scripts/check-format.sh). Debian's clang-format 14 cannot lay out a lambda passed as
#              an argument, or a streamed text continued on the next line, the way this code is
#              written (docs/testing.md), so a failure there is advice, not a fault
#
#   scripts/run-tests.sh              every stage but format, in that order
#   scripts/run-tests.sh STAGE...     those stages only, e.g. `scripts/run-tests.sh plain` or `format`
#
# Once a stage has built its tree, CTest runs any part of it again (docs/testing.md):
#   ctest --test-dir build/ci -L plain -j2                                  the plain stage's tests
#   ctest --test-dir build/ci -R '^TambrelloTests\.FrameRing\.'              some of them
#   ctest --test-dir build/asan -R '^TambrelloTests' --output-on-failure    a program's shards
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

stages=("$@")
if [ ${#stages[@]} -eq 0 ] || [ "${stages[*]}" = all ]; then
    stages=(plain asan tsan windows packages fuzz)
fi
jobs=${JOBS:-2}

for stage in "${stages[@]}"; do
    case "$stage" in
        format | plain | asan | tsan | windows | packages | fuzz) ;;
        *) echo "unknown stage '$stage' (format, plain, asan, tsan, windows, packages, fuzz)" >&2; exit 2 ;;
    esac
done

"$root/scripts/setup-deps.sh"

# ccache keys on paths relative to the checkout and not on the build folder, so a fresh clone in
# another folder reuses what an earlier run compiled.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}

mkdir -p "$root/build"

# The plain tree also builds the Linux program that drives the Windows tree's programs under Wine,
# and the Windows tree registers it from there.
plainArgs=(-DCMAKE_BUILD_TYPE=Release -DTAMBRELLO_TEST_SEAMS=ON)
windowsArgs=(-DTAMBRELLO_LINUX_TESTS_DIR="$root/build/ci")

# configure_and_build DIR TARGETS CMAKE_ARGS...: TARGETS empty for all of them.
configure_and_build () {
    local dir=$1 targets=$2; shift 2
    cmake -S "$root" -B "$dir" -G Ninja "$@" > "$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; return 1; }
    # shellcheck disable=SC2086
    cmake --build "$dir" -j "$jobs" ${targets:+--target $targets}
}

# Most tests wait on sockets, threads and child programs rather than compute, so $jobs of them run
# side by side; those marked RUN_SERIAL (end to end, snapshots, Wine) run alone.
run_ctest () {
    local dir=$1 label=$2
    ctest --test-dir "$dir" -L "^$label\$" --output-on-failure --timeout 600 -j "$jobs"
}

stage_format () {
    "$root/scripts/check-format.sh"
}

stage_plain () {
    configure_and_build "$root/build/ci" "" "${plainArgs[@]}"
    run_ctest "$root/build/ci" plain
}

stage_asan () {
    # ConformanceTests loads this tree's own bundle, so the plug-in as a host drives it (state
    # restore included) runs under the sanitizers too.
    configure_and_build "$root/build/asan" TambrelloRegisteredTests \
        -DCMAKE_BUILD_TYPE=Debug -DTAMBRELLO_SANITIZER=address -DTAMBRELLO_TEST_SEAMS=ON
    run_ctest "$root/build/asan" asan
}

stage_tsan () {
    configure_and_build "$root/build/tsan" TambrelloRegisteredTests \
        -DCMAKE_BUILD_TYPE=Debug -DTAMBRELLO_SANITIZER=thread -DTAMBRELLO_TEST_SEAMS=ON
    run_ctest "$root/build/tsan" tsan
}

stage_windows () {
    # The Linux receiver and WineEndToEndTests come from the plain tree.
    configure_and_build "$root/build/ci" "tambrello-receiver WineEndToEndTests" "${plainArgs[@]}"
    "$root/scripts/build-windows.sh" --tests "$root/build/windows-ci" "${windowsArgs[@]}"
    run_ctest "$root/build/windows-ci" windows
}

stage_packages () {
    local start=$SECONDS
    "$root/scripts/package.sh"
    local version
    version=$(cat "$root/build/package-linux/TambrelloPlugin-version.txt")

    # The raw conformance tests load the packaged plug-ins: the Linux program of the plain tree,
    # and the Windows one of the Windows test tree (both already built in a full run).
    configure_and_build "$root/build/ci" ConformanceTests "${plainArgs[@]}"
    "$root/scripts/build-windows.sh" --tests "$root/build/windows-ci" "${windowsArgs[@]}"

    local checks="$root/tests/packages" work="$root/build/package-checks" failed=()
    echo "--- the Debian package"
    "$checks/check_debian_package.sh" "$root/dist/tambrello-plugin_${version}_amd64.deb" "$version" \
        "$root/build/ci/ConformanceTests" "$work/deb" || failed+=("Debian package")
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
    configure_and_build "$root/build/fuzz" TambrelloFuzzers \
        -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=Release \
        -DTAMBRELLO_SANITIZER=fuzzer -DTAMBRELLO_BUILD_FUZZERS=ON -DTAMBRELLO_BUILD_TESTS=OFF -DTAMBRELLO_TEST_SEAMS=ON
    "$root/tools/fuzz/run-fuzzers.sh" "$root/build/fuzz" "${FUZZ_SECONDS:-60}"
}

for stage in "${stages[@]}"; do
    echo "=== $stage ==="
    stageStart=$SECONDS
    "stage_$stage"
    echo "=== $stage passed in $((SECONDS - stageStart)) s ==="
done

echo "=== all requested stages passed ==="
