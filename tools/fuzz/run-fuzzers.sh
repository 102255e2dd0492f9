#!/usr/bin/env bash
# Runs libFuzzer targets of a built fuzzing tree side by side, each for the given time, from the
# committed seed corpus, and fails if any of them finds something.
#
#   tools/fuzz/run-fuzzers.sh BUILD_DIR SECONDS [TARGET...]      default: every target
#
# The committed corpus (tools/fuzz/corpus/TARGET) is only read: what a run adds goes to
# BUILD_DIR/fuzz-corpus/TARGET, which later runs start from too. A finding is written to
# BUILD_DIR/fuzz-findings/TARGET-crash-... (or leak-, timeout-, oom-); `BUILD_DIR/TARGET FILE` runs
# it again. Each target's log is BUILD_DIR/fuzz-logs/TARGET.log; its last figures are printed.
set -euo pipefail

fuzz=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd) seconds=$2; shift 2
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(StateFuzzer Lv2StateFuzzer LifecycleFuzzer IncomingFramesFuzzer ReceiverFuzzer)

mkdir -p "$build/fuzz-findings" "$build/fuzz-logs"
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# The plug-in's JUCE finds no X display: DISPLAY names one that cannot exist, never the user's or :0.
export DISPLAY=:none

pids=()
for target in "${targets[@]}"; do
    mkdir -p "$build/fuzz-corpus/$target"
    dictionary=()
    [ -f "$fuzz/$target.dict" ] && dictionary=(-dict="$fuzz/$target.dict")
    # An input that runs 25 s is a hang; states and streams take microseconds.
    "$build/$target" -max_total_time="$seconds" -timeout=25 -print_final_stats=1 "${dictionary[@]}" \
        -artifact_prefix="$build/fuzz-findings/$target-" \
        "$build/fuzz-corpus/$target" "$fuzz/corpus/$target" > "$build/fuzz-logs/$target.log" 2>&1 &
    pids+=($!)
done

failed=()
for i in "${!targets[@]}"; do
    target=${targets[$i]}
    if wait "${pids[$i]}"; then
        # libFuzzer's last status line: inputs run, coverage, features, corpus size.
        echo "$target: $(grep -E '^#[0-9]+' "$build/fuzz-logs/$target.log" | tail -n 1)"
    else
        failed+=("$target")
        echo "$target FOUND SOMETHING (log: $build/fuzz-logs/$target.log):"
        grep -E 'ERROR|runtime error|SUMMARY|StateFuzzer:|Fuzzer:|Test unit written' "$build/fuzz-logs/$target.log" | head -n 20
    fi
done

[ ${#failed[@]} -eq 0 ] || { echo "findings in: ${failed[*]}"; exit 1; }
