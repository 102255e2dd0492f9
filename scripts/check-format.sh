#!/usr/bin/env bash
# Checks that every C++ file of the project is laid out as .clang-format says, with Debian's
# clang-format-19 (the version .clang-format is written for). Prints what clang-format would change,
# file by file, and fails when there is anything.
#
#   scripts/check-format.sh            every tracked C++ file, and untracked ones git does not ignore
#   scripts/check-format.sh --fix      rewrites those files in place instead
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

command -v clang-format-19 > /dev/null || { echo "check-format: no clang-format-19 (scripts/setup-deps.sh installs it)"; exit 1; }

mapfile -t files < <(
    if git rev-parse --git-dir > /dev/null 2>&1; then
        git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h' '*.hpp' '*.cc' '*.mm'
    else
        find . -path ./build -prune -o -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.hpp' -o -name '*.cc' -o -name '*.mm' \) -print
    fi | while read -r f; do [ -f "$f" ] && echo "$f"; done)

if [ "${1:-}" = --fix ]; then
    clang-format-19 -i "${files[@]}"
    echo "check-format: laid out ${#files[@]} files"
    exit 0
fi

misfits=()
for f in "${files[@]}"; do
    if ! clang-format-19 "$f" | diff -u --label "$f" --label "$f (clang-format-19)" "$f" - ; then
        misfits+=("$f")
    fi
done

if [ ${#misfits[@]} -gt 0 ]; then
    echo "check-format: ${#misfits[@]} of ${#files[@]} files are not laid out as .clang-format says: ${misfits[*]}"
    echo "check-format: 'scripts/check-format.sh --fix' rewrites them in the working tree"
    exit 1
fi
echo "check-format: all ${#files[@]} C++ files laid out as .clang-format says"
