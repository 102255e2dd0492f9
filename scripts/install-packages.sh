#!/usr/bin/env bash
# Installs those of the named Debian packages that are missing, with apt-get (as root, or through
# sudo). Does nothing, and needs no network, when all are installed.
#
#   scripts/install-packages.sh WHO PACKAGE...     WHO names the caller in its one line of output
set -euo pipefail

who=$1; shift

missing=()
for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

echo "$who: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q "${missing[@]}"
