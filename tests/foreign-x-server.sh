#!/usr/bin/env bash
# Runs a stage's tests while another program's X server listens on :0 and goes away mid-run, to show
# that they keep off it: the command runs with DISPLAY unset, as under CI, and the tests get DISPLAY
# from CTest (the tree's own Xvfb, or a display that cannot exist). Fails if the command fails, or if
# anything connected to that other server.
#
#   tests/foreign-x-server.sh COMMAND [ARGUMENT...]     e.g. ctest --preset plain -j 8
#
# The other server runs in private mount and network namespaces (X's abstract sockets belong to the
# network namespace) on a private /tmp/.X11-unix, so a real :0 of this machine is neither seen nor
# touched. That needs root, or user namespaces for an unprivileged user; where neither is there, the
# command runs alone, with a warning.
set -euo pipefail

if [ -z "${TAMBRELLO_IN_PRIVATE_NAMESPACES:-}" ]; then
    namespaces=(--mount --net)
    [ "$(id -u)" -eq 0 ] || namespaces+=(--map-root-user)
    if ! unshare "${namespaces[@]}" true 2> /dev/null; then
        echo "foreign-x-server: no private namespaces here (root or user namespaces needed); running without another X server on :0" >&2
        exec env -u DISPLAY "$@"
    fi
    TAMBRELLO_IN_PRIVATE_NAMESPACES=1 exec unshare "${namespaces[@]}" "$0" "$@"
fi

# The tests talk over loopback, which a new network namespace has down.
ip link set lo up
mkdir -p /tmp/.X11-unix
mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix

state=$(mktemp -d "${TMPDIR:-/tmp}/foreign-x-server.XXXXXX")
log="$state/xvfb-0.log"
# -nolock: its lock file would land in the machine's /tmp; -audit 2 logs every client that connects.
Xvfb :0 -nolisten tcp -nolock -audit 2 -screen 0 640x480x24 < /dev/null > "$log" 2>&1 &
server=$!

for _ in $(seq 1 300); do
    [ -e /tmp/.X11-unix/X0 ] && break
    kill -0 "$server" 2> /dev/null || break
    sleep 0.1
done
[ -e /tmp/.X11-unix/X0 ] || { echo "foreign-x-server: the other X server did not start:"; cat "$log"; exit 1; }

{
    result=0
    env -u DISPLAY "$@" || result=$?
    echo "$result" > "$state/result"
} 2>&1 | tee "$state/output.log" &
command=$!

# The other program goes away while the tests run: once CTest has reported ten results.
for _ in $(seq 1 6000); do
    [ "$(grep -c "Test *#[0-9]*:" "$state/output.log")" -ge 10 ] && break
    kill -0 "$command" 2> /dev/null || break
    sleep 0.1
done
kill "$server"
wait "$server" || true
echo "foreign-x-server: the other X server on :0 went away after $(grep -c "Test *#[0-9]*:" "$state/output.log") results"

wait "$command" || true
result=$(cat "$state/result" 2> /dev/null || echo 1)

if grep -q "client [0-9]* connected" "$log"; then
    echo "foreign-x-server: something connected to the other program's X server on :0:"
    grep "AUDIT" "$log"
    result=1
fi

[ "$result" -ne 0 ] && echo "foreign-x-server: logs in $state" || rm -rf "$state"
exit "$result"
