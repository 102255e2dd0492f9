#!/usr/bin/env bash
# Endurance and fault runs at full size: 1,000,000 blocks through a connected link (nothing may be
# lost), 100 receiver restarts while streaming (the link must come back every time; the worst
# reconnect time is printed) and 50 rounds of each hostile receiver, each run ending with threads,
# descriptors and memory back where they started. First under AddressSanitizer + UBSan with leak
# detection, then in a plain Release build, where the resident size is checked too.
#
#   scripts/endurance.sh            both builds
#   scripts/endurance.sh asan       only the sanitizer build
#   scripts/endurance.sh plain      only the Release build
#
# Build trees: build/endurance-asan and build/endurance (BUILD_ROOT moves them). The sizes can be
# changed through TAMBRELLO_ENDURANCE_BLOCKS, TAMBRELLO_ENDURANCE_RESTARTS and
# TAMBRELLO_ENDURANCE_HOSTILE_ROUNDS. The test command runs the same program with short sizes.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
what=${1:-all}
jobs=${JOBS:-$(nproc)}
build_root=${BUILD_ROOT:-$root/build}

export TAMBRELLO_ENDURANCE_BLOCKS=${TAMBRELLO_ENDURANCE_BLOCKS:-1000000}
export TAMBRELLO_ENDURANCE_RESTARTS=${TAMBRELLO_ENDURANCE_RESTARTS:-100}
export TAMBRELLO_ENDURANCE_HOSTILE_ROUNDS=${TAMBRELLO_ENDURANCE_HOSTILE_ROUNDS:-50}

case "$what" in
    all|asan|plain) ;;
    *) echo "usage: $0 [all|asan|plain]" >&2; exit 2 ;;
esac

"$root/scripts/setup-deps.sh"

# The runs need no display: DISPLAY names one that cannot exist, never the user's or :0.
export DISPLAY=:none
mkdir -p "$build_root"

build () {
    local dir=$1; shift
    cmake -S "$root" -B "$dir" -G Ninja -DTAMBRELLO_BUILD_TESTS=ON "$@" > "$dir.configure.log" 2>&1 \
        || { cat "$dir.configure.log"; return 1; }
    cmake --build "$dir" -j "$jobs" --target EnduranceTests
}

run () {
    local dir=$1; shift
    local program
    program=$(find "$dir" -type f -name EnduranceTests -perm -u+x | head -n 1)
    [ -n "$program" ] || { echo "no EnduranceTests in $dir"; return 1; }
    echo "--- $program (blocks $TAMBRELLO_ENDURANCE_BLOCKS, restarts $TAMBRELLO_ENDURANCE_RESTARTS," \
         "hostile rounds $TAMBRELLO_ENDURANCE_HOSTILE_ROUNDS)"
    time "$program" "$@"
}

if [ "$what" = all ] || [ "$what" = asan ]; then
    echo "=== endurance under AddressSanitizer + UndefinedBehaviorSanitizer ==="
    build "$build_root/endurance-asan" -DCMAKE_BUILD_TYPE=Debug -DTAMBRELLO_SANITIZER=address -DTAMBRELLO_TEST_SEAMS=ON
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        run "$build_root/endurance-asan"
fi

if [ "$what" = all ] || [ "$what" = plain ]; then
    echo "=== endurance in a Release build ==="
    build "$build_root/endurance" -DCMAKE_BUILD_TYPE=Release -DTAMBRELLO_TEST_SEAMS=ON
    run "$build_root/endurance"
fi

echo "=== endurance runs passed ==="
