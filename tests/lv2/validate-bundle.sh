#!/usr/bin/env bash
# Validates an LV2 bundle's Turtle files with lv2_validate (Debian's lv2-dev, through sord_validate
# of sordi) against the LV2 vocabularies installed with it, and fails on any error or warning.
#
#   tests/lv2/validate-bundle.sh BUNDLE_DIR
set -euo pipefail

bundle=$1
shopt -s nullglob
files=("$bundle"/*.ttl)
[ ${#files[@]} -ge 3 ] || { echo "expected manifest.ttl, dsp.ttl and ui.ttl in $bundle, found: ${files[*]:-none}"; exit 1; }

command -v lv2_validate > /dev/null || { echo "lv2_validate is missing (scripts/setup-deps.sh installs lv2-dev and sordi)"; exit 1; }

report=$(lv2_validate "${files[@]}" 2>&1 | grep -v '^Skipping file' || true)
echo "$report"

summary=$(grep -E '^Found [0-9]+ errors? among' <<< "$report" || true)
[ -n "$summary" ] || { echo "no summary from lv2_validate"; exit 1; }
grep -q '^Found 0 errors' <<< "$summary" || exit 1
if grep -qiE '^(error|warning)' <<< "$report"; then exit 1; fi
