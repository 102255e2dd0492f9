#!/usr/bin/env bash
# Checks that the C++ lines changed against a base commit are laid out as .clang-format says
# (git clang-format-19, from Debian's clang-format-19: the version .clang-format is written for).
# Only changed lines are checked, so a failure names what the change itself laid out otherwise.
#
#   scripts/check-format.sh          against the base chosen below
#   scripts/check-format.sh BASE     against BASE (a commit, a branch)
#
# The base, unless one is given: where the checkout's branch left main (git merge-base with
# origin/main, or with main where there is no origin), so a branch is checked for everything it
# changed; on main itself (a fresh clone of main, as CI makes) that is HEAD, and the base is the
# commit before it, so the last commit is checked. Uncommitted changes to tracked files are checked
# too. Prints what clang-format would change and fails when there is anything.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

if ! git rev-parse --git-dir > /dev/null 2>&1; then
    echo "check-format: not a git checkout, nothing to compare with"
    exit 0
fi

command -v clang-format-19 > /dev/null || { echo "check-format: no clang-format-19 (scripts/setup-deps.sh installs it)"; exit 1; }

base=${1:-}
if [ -z "$base" ]; then
    head=$(git rev-parse HEAD)
    for main in origin/main main; do
        if git rev-parse -q --verify "$main^{commit}" > /dev/null; then
            forkPoint=$(git merge-base HEAD "$main" || true)
            [ -n "$forkPoint" ] && [ "$forkPoint" != "$head" ] && base=$forkPoint
            break
        fi
    done
    if [ -z "$base" ]; then
        if ! git rev-parse -q --verify "HEAD~1^{commit}" > /dev/null; then
            echo "check-format: HEAD has no parent here (a shallow clone?), nothing to compare with"
            exit 0
        fi
        base=HEAD~1
    fi
fi

echo "check-format: C++ lines changed since $(git log -1 --format='%h %s' "$base")"
# The output tells, whatever the exit status: a diff of what clang-format would change, or a line
# saying there is nothing to change.
status=0
output=$(git -c color.ui=never clang-format-19 --binary clang-format-19 --extensions cpp,h,hpp,cc,mm --diff "$base" 2>&1) || status=$?
echo "$output"
if grep -q '^diff --git' <<< "$output"; then
    echo "check-format: these changed lines are not laid out as .clang-format says;"
    echo "check-format: 'git clang-format-19 --force $base' rewrites them in the working tree"
    exit 1
fi
if [ $status -ne 0 ] && ! grep -q 'no modified files\|did not modify any files' <<< "$output"; then
    echo "check-format: git clang-format-19 failed"
    exit 1
fi
