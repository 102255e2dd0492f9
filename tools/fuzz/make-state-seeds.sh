#!/usr/bin/env bash
# Writes StateFuzzer's seed corpus (tools/fuzz/corpus/StateFuzzer) from states the headless host saves:
# every combination of the Passthrough and bypass switches as the plug-in and its framework save
# them, and the processor's own byte without the framework's section behind it, as a state saved
# by a plug-in without the framework's wrapper data would look.
#
#   tools/fuzz/make-state-seeds.sh HOST BUNDLE
#
# HOST is a built tambrello-host and BUNDLE a TambrelloPlugin.vst3 built with the test seams, e.g.
# build/ci/host/tambrello-host_artefacts/Release/tambrello-host and
# build/ci/TambrelloPlugin_artefacts/Release/VST3/TambrelloPlugin.vst3 after `scripts/run-tests.sh plain`.
set -euo pipefail

host=$1 bundle=$2
corpus=$(cd "$(dirname "$0")" && pwd)/corpus/StateFuzzer
mkdir -p "$corpus"

# The host saves a plug-in's state as JUCE's hosting code does: "VC2!", a 32-bit size, and XML
# whose IComponent element holds what the component's getState wrote, in JUCE's base-64 form
# ("<size>.<characters>", six bits per character, least significant bit first). This prints
# those bytes, the state a host hands back to setState.
component_state () {
    python3 -c '
import re, sys
xml = sys.stdin.buffer.read()[8:].decode()
size, text = re.search(r"<IComponent>(\d+)\.([^<]*)</IComponent>", xml).groups()
table = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
bits = 0
value = 0
for c in text:
    value |= table.index(c) << bits
    bits += 6
sys.stdout.buffer.write(value.to_bytes((bits + 7) // 8, "little")[: int(size)])'
}

# The plug-in's link tries a loopback port that is bound but never listens, so it is refused at
# once and reaches nothing on this machine.
exec 3< <(python3 -u -c '
import socket, sys
s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); sys.stdin.read()')
read -r port <&3
export TAMBRELLO_LINK_PORT=$port

for passthrough in on off; do
    for bypass in off on; do
        state="$corpus/saved-passthrough-$passthrough-bypass-$bypass.state"
        "$host" --plugin "$bundle" --tone 440 --seconds 0.05 --passthrough "$passthrough" --bypass "$bypass" \
            --save-state "$state.host" > /dev/null
        component_state < "$state.host" > "$state"
        rm "$state.host"
    done

    # The processor's byte alone: the state without the framework's section.
    head -c 1 "$corpus/saved-passthrough-$passthrough-bypass-off.state" > "$corpus/processor-only-passthrough-$passthrough.state"
done

ls -l "$corpus"
