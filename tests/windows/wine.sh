#!/usr/bin/env bash
# Runs a Windows program under Wine 8 (/usr/lib/wine/wine64) in the prefix WINEPREFIX names, made
# on first use. The Windows test tree's CTest runs its programs through this launcher
# (CMAKE_CROSSCOMPILING_EMULATOR), and WineEndToEndTests starts the Windows host and receiver with
# it (TAMBRELLO_WINE).
#
#   WINEPREFIX=DIR tests/windows/wine.sh PROGRAM.exe ARGUMENTS...
set -euo pipefail

: "${WINEPREFIX:?set WINEPREFIX to the Wine prefix to run in}"
# No debug channels, and no Mono or Gecko installer offered in the prefix.
export WINEPREFIX WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
wine=/usr/lib/wine/wine64

# Tests may start side by side: one of them makes the prefix while the others wait for it. Its
# Wine server is started here with its output in the log, not on a test's.
if [ ! -f "$WINEPREFIX/.made" ]; then
    mkdir -p "$(dirname "$WINEPREFIX")"
    (
        flock 9
        if [ ! -f "$WINEPREFIX/.made" ]; then
            "$wine" wineboot --init > "$WINEPREFIX.wineboot.log" 2>&1
            touch "$WINEPREFIX/.made"
        fi
    ) 9> "$WINEPREFIX.lock"
fi

exec "$wine" "$@"
