#!/usr/bin/env bash
# Sixteen instances of the plug-in in Ardour 7 (Debian's `ardour` package), headless: for each bundle
# and each engine scheduling asked for, a fresh Ardour session on the Dummy backend (48 kHz,
# 64-sample periods, real-time pace, a sine on every input) with 16 stereo tracks, one instance on
# each, streaming to the stand-in receiver on a private loopback port. Each run measures three
# phases of BENCH_SECONDS: the instances active, bypassed (Ardour still calls them), deactivated.
# It prints, per run, Ardour's plug-in insert timing (per instance and overall), the engine's DSP
# load, the scheduling of the engine's process thread and of the links' queue threads, and the load
# average before and after.
#
#   tools/bench/ardour/run.sh [options] LABEL=BUNDLE [LABEL=BUNDLE ...]
#     --engine LIST    engine schedulings, comma separated (default: as-is,fifo:10):
#                      as-is   Ardour's own (its Dummy backend's thread is an ordinary one)
#                      other   an ordinary thread, set with chrt
#                      fifo:N  SCHED_FIFO N, set with chrt before the first instance is added
#     --rounds N       repeat everything N times, interleaved (default 1)
#     --seconds N      seconds per phase (default 25)
#     --period N       samples per period (default 64)
#     --out DIR        where the logs go (default build/ardour-bench/<UTC time>)
#     --receiver PATH  tambrello-receiver (default build/ardour/receiver/tambrello-receiver)
#
# BUNDLE is a TambrelloPlugin.vst3 folder built with TAMBRELLO_TEST_SEAMS=ON, so that its link
# follows TAMBRELLO_LINK_PORT to the receiver here and never goes to port 10000. Each bundle gets a
# private HOME (its own ~/.vst3, Ardour configuration and VST3 scan cache), so that runs see exactly
# one TambrelloPlugin. Needs root or CAP_SYS_NICE for chrt and the links' real-time threads.
set -euo pipefail

root=$(cd "$(dirname "$0")/../../.." && pwd)
engines=as-is,fifo:10
rounds=1
seconds=25
period=64
out=""
receiver=$root/build/ardour/receiver/tambrello-receiver
bundles=()

while [ $# -gt 0 ]; do
    case "$1" in
        --engine) engines=$2; shift 2 ;;
        --rounds) rounds=$2; shift 2 ;;
        --seconds) seconds=$2; shift 2 ;;
        --period) period=$2; shift 2 ;;
        --out) out=$2; shift 2 ;;
        --receiver) receiver=$2; shift 2 ;;
        -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
        *=*) bundles+=("$1"); shift ;;
        *) echo "run.sh: unknown argument $1 (see --help)" >&2; exit 2 ;;
    esac
done

[ ${#bundles[@]} -gt 0 ] || { echo "run.sh: name at least one LABEL=BUNDLE" >&2; exit 2; }
lua=$(command -v ardour7-lua || true)
[ -n "$lua" ] || { echo "run.sh: ardour7-lua not found (apt-get install ardour)" >&2; exit 1; }
scanner=/usr/lib/ardour7/ardour-vst3-scanner
[ -x "$receiver" ] || { echo "run.sh: no receiver at $receiver" >&2; exit 1; }

out=${out:-$root/build/ardour-bench/$(date -u +%Y%m%dT%H%M%SZ)}
mkdir -p "$out"
script=$root/tools/bench/ardour/sixteen-instances.lua

# A private HOME per bundle, with the bundle in its ~/.vst3 and Ardour's VST3 scan cache made.
prepare_home () {
    local label=$1 bundle=$2 home=$out/home-$1
    [ -d "$bundle" ] || { echo "run.sh: no bundle at $bundle" >&2; exit 1; }
    mkdir -p "$home/.vst3"
    ln -sfn "$(cd "$bundle" && pwd)" "$home/.vst3/TambrelloPlugin.vst3"
    HOME=$home LD_LIBRARY_PATH=/usr/lib/ardour7 "$scanner" -q -f "$home/.vst3/TambrelloPlugin.vst3"
}

receiver_pid=""
stop_receiver () {
    if [ -n "$receiver_pid" ]; then
        kill -TERM "$receiver_pid" 2>/dev/null || true
        wait "$receiver_pid" 2>/dev/null || true
        receiver_pid=""
    fi
}
trap stop_receiver EXIT

# Starts the receiver on a port the system chooses; sets receiver_pid and receiver_port.
start_receiver () {
    local log=$1 wavs=$2
    mkdir -p "$wavs"
    "$receiver" --port 0 --out "$wavs" > "$log" 2>&1 &
    receiver_pid=$!
    for _ in $(seq 100); do
        receiver_port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$log" | head -1)
        [ -n "$receiver_port" ] && return 0
        sleep 0.1
    done
    echo "run.sh: the receiver did not start:" >&2; cat "$log" >&2; exit 1
}

# Sums up one run's log: one line per phase.
summarise () {
    local log=$1 label=$2 load_before=$3 load_after=$4 budget_us=$5
    awk -v label="$label" -v lb="$load_before" -v la="$load_after" -v budget="$budget_us" '
        $1 == "insert" && $4 == "min" {
            phase = $2; n[phase]++; sum[phase] += $9
            if ($7 > peak[phase]) peak[phase] = $7
            if (!(phase in lo) || $9 < lo[phase]) lo[phase] = $9
            if ($9 > hi[phase]) hi[phase] = $9
            if ($7 > budget) over[phase]++
        }
        $1 == "dspload" { dsp[$2] = $4 "/" $6 }
        $1 == "thread" && $7 == "Tambrello" && $8 == "link" { links[$2 SUBSEP $4 " " $5]++ }
        $1 == "thread" && $7 == "audioengine" { eng[$2] = $4 " " $5 }
        $1 == "streamed-wall" { wall = $2 }
        $1 == "received" {
            connections++
            if (connections == 1 || $4 < rlo) rlo = $4
            if ($4 > rhi) rhi = $4
        }
        END {
            split("active bypassed deactivated", phases, " ")
            for (i = 1; i <= 3; i++) {
                p = phases[i]
                l = ""
                for (key in links) {
                    split(key, parts, SUBSEP)
                    if (parts[1] == p) l = l (l == "" ? "" : ", ") links[key] " x " parts[2]
                }
                if (l == "") l = "none"
                if (n[p] > 0)
                    cost = sprintf("%.1f (%.1f-%.1f) | %d | %d", sum[p] / n[p], lo[p], hi[p], peak[p], over[p] + 0)
                else
                    cost = "not timed | - | -"
                streamed = (p == "active") ? sprintf("%d x %.1f-%.1f s of %.1f s", connections, rlo, rhi, wall) : "-"
                printf "| %s | %s | %s | %s | %s | %s | %s | %s | %s / %s |\n", label, eng[p], p, cost, dsp[p], n[p] + 0, l, streamed, lb, la
            }
        }' "$log"
}

budget_us=$(( period * 1000000 / 48000 / 3 ))
summary=$out/summary.md
{
    echo "Sixteen instances in Ardour: $(date -u '+%F %T') UTC, $(nproc) CPUs, period $period, $seconds s per phase"
    echo "insert cost in microseconds per cycle: mean of the instances' averages (lowest-highest instance), highest peak, instances whose peak passed $budget_us us"
    echo
    echo "| bundle | engine thread | phase | insert avg (range) | peak | over | DSP load avg/max % | timed | link threads | audio received | load avg before / after |"
    echo "|---|---|---|---|---|---|---|---|---|---|---|"
} > "$summary"

for entry in "${bundles[@]}"; do prepare_home "${entry%%=*}" "${entry#*=}"; done

for round in $(seq "$rounds"); do
    for engine in ${engines//,/ }; do
        for entry in "${bundles[@]}"; do
            label=${entry%%=*}
            run=$out/round$round-$label-${engine//:/}
            rm -rf "$run"; mkdir -p "$run"
            start_receiver "$run/receiver.log" "$run/wavs"
            load_before=$(cut -d' ' -f1 /proc/loadavg)
            echo "== round $round, $label, engine $engine, load $load_before, port $receiver_port" >&2
            HOME=$out/home-$label TAMBRELLO_LINK_PORT=$receiver_port \
                BENCH_SESSION_DIR=$run/session BENCH_TRACKS=16 BENCH_PERIOD=$period \
                BENCH_SECONDS=$seconds BENCH_ENGINE_SCHED=$engine \
                "$lua" "$script" > "$run/ardour.log" 2>&1 || { echo "run.sh: Ardour failed, see $run/ardour.log" >&2; tail -5 "$run/ardour.log" >&2; exit 1; }
            load_after=$(cut -d' ' -f1 /proc/loadavg)
            stop_receiver
            # "connection K summary: N frames, S s; ...": the audio each link delivered (all of it
            # in the active phase: bypassed and deactivated instances send nothing).
            awk '/ summary: / { print "received", $2, $4, $6 }' "$run/receiver.log" >> "$run/ardour.log"
            rm -rf "$run/wavs" "$run/session"
            summarise "$run/ardour.log" "$label r$round" "$load_before" "$load_after" "$budget_us" | tee -a "$summary"
        done
    done
done

echo
echo "summary: $summary"
