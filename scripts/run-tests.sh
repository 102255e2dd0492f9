#!/usr/bin/env bash
# Sets up a fresh Debian machine and runs every test: the full suite in a plain build (plug-in,
# conformance, headless host, end-to-end, editor snapshot under Xvfb, receiver, short endurance
# runs), then the plug-in's unit, link, conformance and short endurance tests under
# AddressSanitizer+UBSan and the unit and link tests under ThreadSanitizer, then the Windows build
# under Wine (its module file, the conformance test, and the Windows host and receiver streaming
# end to end), then the packages a release publishes (scripts/package.sh), each checked as built.
#
#   scripts/run-tests.sh            everything
#   scripts/run-tests.sh plain      only the plain build's suite (faster while developing)
#   scripts/run-tests.sh windows    only the Windows build under Wine
#   scripts/run-tests.sh packages   only the packages: the Debian package, the archives and the
#                                   Windows installer under Wine
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

what=${1:-all}
jobs=${JOBS:-2}

"$root/scripts/setup-deps.sh"

# ccache keys on paths relative to the checkout and not on the build folder, so a fresh clone in
# another folder reuses what an earlier run compiled.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}

configure_and_build () {
    local dir=$1; shift
    local targets=$1; shift
    cmake -S "$root" -B "$dir" -G Ninja "$@" > "$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; return 1; }
    # shellcheck disable=SC2086
    cmake --build "$dir" -j "$jobs" ${targets:+--target $targets}
}

# Every test is its own process, and most of them wait on sockets, threads and child programs rather
# than compute, so $jobs of them run side by side; those marked RUN_SERIAL (the end-to-end and
# snapshot tests) still run alone.
run_ctest () {
    local dir=$1; shift
    (cd "$dir" && ctest --output-on-failure --timeout 600 -j "$jobs" "$@")
}

# The path of a built program in a tree (the sanitizer trees build only some of the targets).
find_program () {
    local dir=$1 name=$2 program
    program=$(find "$dir" -type f -name "$name" -perm -u+x | head -n 1)
    [ -n "$program" ] || { echo "no $name in $dir" >&2; return 1; }
    echo "$program"
}

# Runs built GoogleTest programs directly, one after another.
run_programs () {
    local dir=$1; shift
    for name in "$@"; do
        local program
        program=$(find_program "$dir" "$name") || return 1
        echo "--- $name"
        "$program" --gtest_brief=1
    done
}

# How a test process ended, for a status that is not 0: a signal number, or an exit code.
describe_status () {
    local status=$1
    if [ "$status" -gt 128 ]; then
        echo "killed by signal $((status - 128)) ($(kill -l $((status - 128)) 2>/dev/null || echo unknown))"
    else
        echo "exit code $status"
    fi
}

# Sanitizer reports go to files of their own (see sanitizer_options) rather than to standard error,
# where a test that captures it for a while, or a process that dies with it redirected, would lose
# them. Shows and clears the reports in a tree's folder; fails if there were any.
show_sanitizer_reports () {
    local reports=$1/sanitizer-reports
    local found=0
    for report in "$reports"/*; do
        [ -f "$report" ] || continue
        echo "--- sanitizer report ${report##*/}"
        cat "$report"
        rm -f "$report"
        found=1
    done
    [ $found -eq 0 ]
}

# A test that captures standard error for a while keeps it in a file in the temporary folder until
# it is done (tests/support/StderrCapture); a file left there belongs to a process that died
# meanwhile, and holds its last words.
show_unfinished_captures () {
    for capture in "$1"/captured-stderr-*; do
        [ -f "$capture" ] || continue
        echo "--- standard error of a test that did not finish"
        cat "$capture"
    done
}

# A sanitizer's options with its reports sent to the tree's report folder (emptied first).
sanitizer_options () {
    local dir=$1 options=$2
    rm -rf "$dir/sanitizer-reports"
    mkdir -p "$dir/sanitizer-reports"
    echo "$options:log_path=$dir/sanitizer-reports/report"
}

# Like run_programs, but each program split into $jobs GoogleTest shards that run side by side
# (every test runs once, in one of them; the tests mostly wait, as in the plain tree's parallel
# ctest). A shard's output is shown when it ends, with how it ended if it failed.
run_programs_sharded () {
    local dir=$1; shift
    for name in "$@"; do
        local program
        program=$(find_program "$dir" "$name") || return 1
        echo "--- $name ($jobs shards)"
        local pids=() shard failed=0 status temp="$dir/test-temp"
        rm -rf "$temp" && mkdir -p "$temp"
        for shard in $(seq 0 $((jobs - 1))); do
            TMPDIR="$temp" GTEST_TOTAL_SHARDS=$jobs GTEST_SHARD_INDEX=$shard \
                "$program" --gtest_brief=1 > "$dir/$name.shard-$shard.log" 2>&1 &
            pids+=($!)
        done
        for shard in "${!pids[@]}"; do
            status=0
            wait "${pids[$shard]}" || status=$?
            cat "$dir/$name.shard-$shard.log"
            if [ $status -ne 0 ]; then
                echo "$name shard $shard of $jobs: $(describe_status $status)"
                failed=1
            fi
        done
        show_sanitizer_reports "$dir" || failed=1
        show_unfinished_captures "$temp"
        [ $failed -eq 0 ] || { echo "$name failed"; return 1; }
    done
}

mkdir -p "$root/build"

# A virtual display for the editor snapshot test, unless one is already there.
start_display () {
    if [ -z "${DISPLAY:-}" ]; then
        export DISPLAY=:97
        Xvfb "$DISPLAY" -screen 0 1024x768x24 -nolisten tcp > "$root/build/xvfb.log" 2>&1 &
        xvfb_pid=$!
        trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
        for _ in $(seq 1 100); do
            [ -e "/tmp/.X11-unix/X${DISPLAY#:}" ] && break
            sleep 0.1
        done
    fi
}

if [ "$what" = all ] || [ "$what" = plain ]; then
    echo "=== plain build (Release, test seams on) ==="
    configure_and_build "$root/build/ci" "" -DCMAKE_BUILD_TYPE=Release -DTAMBRELLO_TEST_SEAMS=ON
    start_display
    run_ctest "$root/build/ci"
fi

if [ "$what" = all ] || [ "$what" = asan ]; then
    echo "=== AddressSanitizer + UndefinedBehaviorSanitizer ==="
    # ConformanceTests loads this tree's own bundle, so the plug-in as a host drives it (state
    # restore included) runs under the sanitizers too.
    configure_and_build "$root/build/asan" "TambrelloTests ReceiverTests EnduranceTests ConformanceTests" \
        -DCMAKE_BUILD_TYPE=Debug -DTAMBRELLO_SANITIZER=address -DTAMBRELLO_TEST_SEAMS=ON
    ASAN_OPTIONS=$(sanitizer_options "$root/build/asan" detect_leaks=1:abort_on_error=1) \
    UBSAN_OPTIONS=$(sanitizer_options "$root/build/asan" print_stacktrace=1:halt_on_error=1) \
        run_programs_sharded "$root/build/asan" TambrelloTests ReceiverTests EnduranceTests ConformanceTests
fi

if [ "$what" = all ] || [ "$what" = tsan ]; then
    echo "=== ThreadSanitizer ==="
    configure_and_build "$root/build/tsan" "TambrelloTests" -DCMAKE_BUILD_TYPE=Debug -DTAMBRELLO_SANITIZER=thread -DTAMBRELLO_TEST_SEAMS=ON
    TSAN_OPTIONS=$(sanitizer_options "$root/build/tsan" "halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/tsan.supp") \
        run_programs_sharded "$root/build/tsan" TambrelloTests
fi

if [ "$what" = all ] || [ "$what" = windows ]; then
    echo "=== Windows build (MinGW-w64, test seams on) under Wine ==="
    windowsDir="$root/build/windows-ci"
    "$root/scripts/build-windows.sh" --tests "$windowsDir"
    # The Linux receiver and the Linux driver of the Wine runs come from the plain tree.
    configure_and_build "$root/build/ci" "tambrello-receiver WineEndToEndTests" -DCMAKE_BUILD_TYPE=Release -DTAMBRELLO_TEST_SEAMS=ON

    windowsBundle="$windowsDir/TambrelloPlugin_artefacts/Release/VST3/TambrelloPlugin.vst3"
    windowsModule="$windowsBundle/Contents/x86_64-win/TambrelloPlugin.vst3"

    echo "--- the module file, read with pefile"
    /usr/bin/python3 "$root/tests/windows/check_module.py" "$windowsModule"

    # Wine's windowing (JUCE's message windows, the editor) wants an X display.
    start_display

    # A private Wine prefix in the build tree; no Mono or Gecko installer is wanted in it.
    export WINEPREFIX="$windowsDir/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    wine=/usr/lib/wine/wine64
    [ -d "$WINEPREFIX" ] || "$wine" wineboot --init > "$windowsDir.wineboot.log" 2>&1

    echo "--- WindowsConformanceTests under Wine"
    TAMBRELLO_VST3_BUNDLE="Z:$windowsBundle" "$wine" "$windowsDir/WindowsConformanceTests.exe" --gtest_brief=1

    echo "--- WineEndToEndTests: the Windows host and receiver under Wine"
    TAMBRELLO_WINE="$wine" \
    TAMBRELLO_WINDOWS_HOST=$(find "$windowsDir/host" -name tambrello-host.exe | head -n 1) \
    TAMBRELLO_WINDOWS_RECEIVER="$windowsDir/receiver/tambrello-receiver.exe" \
    TAMBRELLO_WINDOWS_BUNDLE="$windowsBundle" \
        run_programs "$root/build/ci" WineEndToEndTests
fi

if [ "$what" = all ] || [ "$what" = packages ]; then
    echo "=== packages (release bundles without test seams), each checked as built ==="
    packagesStart=$SECONDS
    "$root/scripts/package.sh"
    version=$(cat "$root/build/package-linux/TambrelloPlugin-version.txt")

    # The raw conformance tests load the packaged plug-ins: the Linux program of the plain tree,
    # and the Windows one of the Windows test tree (both already built in a full run).
    configure_and_build "$root/build/ci" "ConformanceTests" -DCMAKE_BUILD_TYPE=Release -DTAMBRELLO_TEST_SEAMS=ON
    "$root/scripts/build-windows.sh" --tests "$root/build/windows-ci"
    start_display

    checks="$root/tests/packages"
    work="$root/build/package-checks"
    failed=()
    echo "--- the Debian package"
    "$checks/check_debian_package.sh" "$root/dist/tambrello-plugin_${version}_amd64.deb" "$version" \
        "$(find_program "$root/build/ci" ConformanceTests)" "$work/deb" || failed+=("Debian package")
    echo "--- the archives and checksums"
    "$checks/check_archives.sh" "$root/dist" "$version" \
        "$root/build/windows/TambrelloPlugin_artefacts/Release/VST3/TambrelloPlugin.vst3" "$work/archives" \
        || failed+=("archives")
    echo "--- the Windows installer under Wine"
    "$checks/check_windows_installer.sh" "$root/dist/TambrelloPlugin-$version-win64-setup.exe" "$version" \
        "$root/build/windows-ci/WindowsConformanceTests.exe" \
        "$root/build/windows/TambrelloPlugin_artefacts/Release/VST3/TambrelloPlugin.vst3" "$work/windows" \
        || failed+=("Windows installer")
    echo "packages stage: $((SECONDS - packagesStart)) s"
    [ ${#failed[@]} -eq 0 ] || { echo "package checks failed: ${failed[*]}"; exit 1; }
fi

echo "=== all requested test runs passed ==="
