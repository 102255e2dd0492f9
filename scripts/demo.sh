#!/usr/bin/env bash
# The main job on a fresh Debian machine: installs what is needed, builds the release plug-in,
# installs it where DAWs look for VST3 plug-ins (~/.vst3), starts the receiver (our stand-in for
# the Tambrello desktop application) on 127.0.0.1:10000, plays a two-second tone through the
# plug-in in the headless host, and shows that the receiver recorded it sample-exact.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

"$root/scripts/setup-deps.sh"

# The host and the plug-in run headless: DISPLAY names a display that cannot exist, so neither opens
# anything on the user's session (nor, with DISPLAY unset, on whatever server runs on :0).
export DISPLAY=:none

build="$root/build/release"
out="$root/build/demo"
mkdir -p "$out"
rm -f "$out"/*.wav

echo "=== building the release plug-in, the headless host and the receiver ==="
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAMBRELLO_BUILD_TESTS=OFF > "$out/configure.log" 2>&1 \
    || { cat "$out/configure.log"; exit 1; }
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target TambrelloPlugin_VST3 tambrello-host tambrello-receiver

bundle="$build/TambrelloPlugin_artefacts/Release/VST3/TambrelloPlugin.vst3"
host=$(find "$build" -type f -name tambrello-host -perm -u+x | head -n 1)
receiver=$(find "$build" -type f -name tambrello-receiver -perm -u+x | head -n 1)

echo "=== installing $bundle into ~/.vst3 ==="
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/TambrelloPlugin.vst3"
cp -r "$bundle" "$HOME/.vst3/"

# The host waits until it is told to go, so the receiver is started after the plug-in is up
# (the link finds it within one 300 ms retry) and no audio flows before the link is connected.
mkdir -p "$out/fifo"
rm -f "$out/fifo/go"
mkfifo "$out/fifo/go"

cleanup () {
    [ -n "${receiver_pid:-}" ] && kill "$receiver_pid" 2>/dev/null || true
    [ -n "${host_pid:-}" ] && kill "$host_pid" 2>/dev/null || true
    exec 3>&- 2>/dev/null || true
}
trap cleanup EXIT

echo "=== playing a 2 s tone (440 Hz left, 880 Hz right) at 48 kHz through the plug-in ==="
"$host" --plugin "$HOME/.vst3/TambrelloPlugin.vst3" --tone 440 --seconds 2 --rate 48000 --block 512 \
        --realtime --wait-for-go --hold-ms 500 \
        --write-input "$out/played.wav" --output "$out/host-output.wav" \
        < "$out/fifo/go" > "$out/host.log" 2>&1 &
host_pid=$!
exec 3> "$out/fifo/go"

for _ in $(seq 1 300); do
    grep -qx ready "$out/host.log" && break
    kill -0 "$host_pid" 2>/dev/null || { cat "$out/host.log"; exit 1; }
    sleep 0.1
done

"$receiver" --out "$out" > "$out/receiver.log" 2>&1 &
receiver_pid=$!

for _ in $(seq 1 100); do
    grep -q "opened" "$out/receiver.log" && break
    kill -0 "$receiver_pid" 2>/dev/null || { cat "$out/receiver.log"; exit 1; }
    sleep 0.1
done
grep -q "opened" "$out/receiver.log" || { echo "the plug-in did not connect to the receiver"; cat "$out/receiver.log"; exit 1; }

# The receiver has accepted; give the plug-in's side a moment to finish installing the connection,
# since audio that arrives before that is dropped by design.
sleep 0.5
echo go >&3
wait "$host_pid"
host_pid=
exec 3>&-

kill -INT "$receiver_pid"
wait "$receiver_pid" || true
receiver_pid=

echo "--- headless host"
cat "$out/host.log"
echo "--- receiver"
cat "$out/receiver.log"

recorded=$(ls "$out"/connection-*.wav 2>/dev/null | head -n 1)
[ -n "$recorded" ] || { echo "the receiver recorded nothing"; exit 1; }

echo "--- comparing what was played with what the receiver recorded"
"$host" compare "$out/played.wav" "$recorded"
echo "demo finished: files in $out"
