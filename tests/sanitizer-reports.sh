#!/usr/bin/env bash
# The first and the last test of a sanitizer tree's CTest run (a CTest fixture, cmake/Tests.cmake).
#
#   tests/sanitizer-reports.sh clear TREE   empties TREE/sanitizer-reports and TREE/test-temp
#   tests/sanitizer-reports.sh show TREE    shows and removes the reports; fails if there were any
#
# The sanitizers write their reports to files of their own in TREE/sanitizer-reports (log_path in
# the tests' ASAN_OPTIONS, UBSAN_OPTIONS and TSAN_OPTIONS) rather than to standard error, where a
# test that captures it for a while, or a process that dies with it redirected, would lose them;
# and a report from a process that still exited 0 (a child, a bundle's thread) fails the run here.
set -euo pipefail

action=$1
tree=$2
reports=$tree/sanitizer-reports
temp=$tree/test-temp

case "$action" in
    clear)
        rm -rf "$reports" "$temp"
        mkdir -p "$reports" "$temp"
        ;;
    show)
        # A test that captures standard error for a while keeps it in a file in the temporary
        # folder until it is done (tests/support/StderrCapture); a file left there belongs to a
        # process that died meanwhile, and holds its last words.
        for capture in "$temp"/captured-stderr-*; do
            [ -f "$capture" ] || continue
            echo "--- standard error of a test that did not finish (${capture##*/})"
            cat "$capture"
        done
        found=0
        for report in "$reports"/*; do
            [ -f "$report" ] || continue
            echo "--- sanitizer report ${report##*/}"
            cat "$report"
            rm -f "$report"
            found=1
        done
        [ $found -eq 0 ] || { echo "sanitizer reports were written: the run fails"; exit 1; }
        echo "no sanitizer reports"
        ;;
    *)
        echo "usage: $0 clear|show TREE" >&2
        exit 2
        ;;
esac
