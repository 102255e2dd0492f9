#!/usr/bin/env bash
# Starts and stops the Xvfb of a build tree's tests. CTest runs it as the fixture "display"
# (cmake/Tests.cmake): `start` before the first test that needs a display, `stop` after the last.
#
#   tests/xvfb.sh start|stop NUMBER STATE_DIR
#
# STATE_DIR holds the server's process id and log. Xvfb runs in a session of its own with its output
# in the log, so that CTest does not wait on it past the setup test.
set -euo pipefail

action=$1 number=$2 state=$3
pidFile="$state/xvfb.pid"
socket="/tmp/.X11-unix/X$number"

running () {
    [ -f "$pidFile" ] && kill -0 "$(cat "$pidFile")" 2> /dev/null
}

case "$action" in
    start)
        mkdir -p "$state"
        if running && [ -e "$socket" ]; then
            echo "Xvfb :$number is running (process $(cat "$pidFile"))"
            exit 0
        fi
        # Our own server whose socket cannot be seen from here was started by a run that is gone,
        # behind a private /tmp/.X11-unix (tests/foreign-x-server.sh): it serves nobody, so it goes.
        if running; then
            stale=$(cat "$pidFile")
            echo "Xvfb :$number of an earlier run (process $stale) is unreachable from here; stopping it"
            kill "$stale"
            for _ in $(seq 1 300); do
                kill -0 "$stale" 2> /dev/null || break
                sleep 0.1
            done
            rm -f "$pidFile"
        fi
        if [ -e "/tmp/.X$number-lock" ] && kill -0 "$(tr -d ' ' < "/tmp/.X$number-lock")" 2> /dev/null; then
            echo "display :$number belongs to another X server; configure the tree with another -DTAMBRELLO_TEST_DISPLAY" >&2
            exit 1
        fi
        setsid Xvfb ":$number" -screen 0 1024x768x24 -nolisten tcp < /dev/null > "$state/xvfb.log" 2>&1 &
        echo $! > "$pidFile"
        # Ready once its socket is there; a server that exits first has said why in its log.
        for _ in $(seq 1 300); do
            [ -e "$socket" ] && { echo "Xvfb :$number started (process $(cat "$pidFile"))"; exit 0; }
            running || break
            sleep 0.1
        done
        echo "Xvfb :$number did not start:" >&2
        cat "$state/xvfb.log" >&2
        exit 1
        ;;
    stop)
        if running; then
            pid=$(cat "$pidFile")
            kill "$pid"
            for _ in $(seq 1 300); do
                kill -0 "$pid" 2> /dev/null || break
                sleep 0.1
            done
        fi
        rm -f "$pidFile"
        ;;
    *)
        echo "usage: $0 start|stop NUMBER STATE_DIR" >&2
        exit 2
        ;;
esac
