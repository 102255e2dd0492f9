#!/usr/bin/env bash
# Shows that a tree's tests keep off another program's X display: runs CTest on a built tree with
# DISPLAY unset, as under CI, while an X server of "another program" listens on :0, stops that
# server while the tests run, and fails if any test failed or if anything connected to that server.
# The tests get DISPLAY from CTest: the tree's own Xvfb, or a display that cannot exist.
#
#   tests/foreign-x-server.sh BUILD_DIR [CTEST_ARGUMENT...]    e.g. -L '^plain$' -R 'Editor|EndToEnd'
#
# The other server runs in private mount and network namespaces (X's abstract sockets belong to the
# network namespace), on a private /tmp/.X11-unix, so a real :0 of this machine is neither seen nor
# touched. Needs root, or user namespaces for an unprivileged user.
set -euo pipefail

build=$(cd "$1" && pwd)
shift

if [ -z "${TAMBRELLO_IN_PRIVATE_NAMESPACES:-}" ]; then
    namespaces=(--mount --net)
    [ "$(id -u)" -eq 0 ] || namespaces+=(--map-root-user)
    TAMBRELLO_IN_PRIVATE_NAMESPACES=1 exec unshare "${namespaces[@]}" "$0" "$build" "$@"
fi

# The test programs talk over loopback, which a new network namespace has down.
ip link set lo up
mkdir -p /tmp/.X11-unix
mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix

state=$(mktemp -d "$build/foreign-x-server.XXXXXX")
log="$state/xvfb-0.log"
# -nolock: its lock file would land in the machine's /tmp; -audit 2 logs every client that connects.
Xvfb :0 -nolisten tcp -nolock -audit 2 -screen 0 640x480x24 < /dev/null > "$log" 2>&1 &
server=$!

for _ in $(seq 1 300); do
    [ -e /tmp/.X11-unix/X0 ] && break
    kill -0 "$server" 2> /dev/null || { echo "the other X server did not start:"; cat "$log"; exit 1; }
    sleep 0.1
done
[ -e /tmp/.X11-unix/X0 ] || { echo "the other X server did not start:"; cat "$log"; exit 1; }

env -u DISPLAY ctest --test-dir "$build" --output-on-failure "$@" > "$state/ctest.log" 2>&1 &
tests=$!

# The other program goes away while the tests run: once CTest has reported ten results.
for _ in $(seq 1 6000); do
    [ "$(grep -c "Test *#[0-9]*:" "$state/ctest.log")" -ge 10 ] && break
    kill -0 "$tests" 2> /dev/null || break
    sleep 0.1
done
kill "$server"
wait "$server" || true
echo "the other X server on :0 stopped after $(grep -c "Test *#[0-9]*:" "$state/ctest.log") test results"

result=0
wait "$tests" || result=$?
cat "$state/ctest.log"

if grep -q "client [0-9]* connected" "$log"; then
    echo "a test connected to the other program's X server on :0:"
    grep "AUDIT" "$log"
    result=1
fi

[ "$result" -ne 0 ] || rm -rf "$state"
exit "$result"
