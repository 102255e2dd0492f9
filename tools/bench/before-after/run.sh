#!/usr/bin/env bash
# The benchmark of this tree and of an earlier commit, run in alternating turns in one sitting, so
# that whatever else the machine does falls on both. The earlier commit is checked out as a
# detached git worktree, given this tree's tools/bench/ and cmake/Bench.cmake (kept out of git there),
# and both are built in Release with the test seams. Each turn runs every section once with each
# build, one process per section, the order of the two builds swapped from one turn to the next.
#
#   tools/bench/before-after/run.sh [options] COMMIT [-- TambrelloBench arguments]
#     --turns N        turns (default 2)
#     --sections LIST  sections, comma separated, each its own process (default streaming,latency,audio,absent)
#     --tree DIR       where the earlier commit is checked out (default build/before-after/tree)
#     --out DIR        where the logs go (default build/before-after/<UTC time>)
#     --no-build       run the builds as they are
#
# Each process's log, and goals.txt with every process's goal table, go to the logs' folder.
#
# The builds use JOBS parallel jobs (default: every core). The bench's sources must compile against
# the earlier link: they use only the processor's and AppLink's public calls. Each log starts with
# the machine and its load; the load at each start is printed here too. Needs root (or
# CAP_SYS_NICE and CAP_PERFMON) for the real-time threads and the counted system calls.
set -euo pipefail

root=$(cd "$(dirname "$0")/../../.." && pwd)
turns=2
sections=streaming,latency,audio,absent
tree=$root/build/before-after/tree
out=""
build=yes
commit=""
benchArguments=()

while [ $# -gt 0 ]; do
    case "$1" in
        --turns) turns=$2; shift 2 ;;
        --sections) sections=$2; shift 2 ;;
        --tree) tree=$2; shift 2 ;;
        --out) out=$2; shift 2 ;;
        --no-build) build=no; shift ;;
        --) shift; benchArguments=("$@"); break ;;
        -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
        -*) echo "run.sh: unknown argument $1 (see --help)" >&2; exit 2 ;;
        *) commit=$1; shift ;;
    esac
done

[ -n "$commit" ] || { echo "run.sh: name the earlier commit (see --help)" >&2; exit 2; }
out=${out:-$root/build/before-after/$(date -u +%Y%m%dT%H%M%SZ)}
mkdir -p "$out"

prepareEarlierTree()
{
    if [ ! -e "$tree" ]; then
        git -C "$root" worktree add --detach "$tree" "$commit"
    fi

    rm -rf "$tree/tools/bench"
    mkdir -p "$tree/tools"
    cp -r "$root/tools/bench" "$tree/tools/bench"
    cp "$root/cmake/Bench.cmake" "$tree/cmake/Bench.cmake"
}

buildBench()
{
    local checkout=$1
    # ccache shares the objects both trees compile alike (JUCE, most of the plug-in).
    CCACHE_BASEDIR=$checkout CCACHE_NOHASHDIR=1 cmake -S "$checkout" -B "$checkout/build/bench" -G Ninja \
        -DCMAKE_BUILD_TYPE=Release -DTAMBRELLO_BUILD_BENCH=ON -DTAMBRELLO_BUILD_TESTS=OFF -DTAMBRELLO_TEST_SEAMS=ON > "$out/configure-$2.log"
    CCACHE_BASEDIR=$checkout CCACHE_NOHASHDIR=1 cmake --build "$checkout/build/bench" --parallel "${JOBS:-$(nproc)}" \
        --target TambrelloBench > "$out/build-$2.log"
}

runOne()
{
    local label=$1 binary=$2 turn=$3 section=$4
    local log="$out/turn$turn-$section-$label.log"
    echo "turn $turn, $section, $label: $(cut -d' ' -f1-3 /proc/loadavg)"
    "$binary" --section "$section" "${benchArguments[@]}" > "$log" 2>&1
}

prepareEarlierTree

if [ "$build" = yes ]; then
    buildBench "$tree" before
    buildBench "$root" after
fi

echo "before: $commit ($(git -C "$tree" rev-parse --short HEAD)), after: $(git -C "$root" rev-parse --short HEAD), logs in $out"

for turn in $(seq 1 "$turns"); do
    for section in ${sections//,/ }; do
        if [ $((turn % 2)) -eq 1 ]; then
            runOne before "$tree/build/bench/TambrelloBench" "$turn" "$section"
            runOne after "$root/build/bench/TambrelloBench" "$turn" "$section"
        else
            runOne after "$root/build/bench/TambrelloBench" "$turn" "$section"
            runOne before "$tree/build/bench/TambrelloBench" "$turn" "$section"
        fi
    done
done

# Every process's goal table, one after the other, for reading the sitting at a glance.
for log in "$out"/turn*.log; do
    echo "== $(basename "$log" .log)"
    sed -n '/^== Goals ==/,/^thread stops/p' "$log" | sed '1,2d;$d'
done > "$out/goals.txt"

echo "done: $(cut -d' ' -f1-3 /proc/loadavg); goal tables in $out/goals.txt"
