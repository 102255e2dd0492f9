#!/usr/bin/env bash
# Runs a Linux program built for another processor (PROCESSOR as CMake names it, e.g. aarch64)
# under qemu's user-mode emulation (qemu-user-static). The emulated test tree's CTest, and
# GoogleTest's test discovery in its build, start every test program through this launcher (its
# CMAKE_CROSSCOMPILING_EMULATOR). qemu runs without -L: the program's loader and libraries are
# Debian's multiarch ones (libc6:arm64 ...), where the program looks for them.
#
# A test that starts our other programs (the host, the receiver) as child processes needs the
# kernel to hand those to qemu too; CTest tells it with TAMBRELLO_EMULATE_CHILDREN=1. Unless this
# machine's binfmt_misc already does so, such a test runs in a user and mount namespace of its own,
# whose private binfmt_misc registers qemu as qemu-user-static describes it; the machine's own
# registrations are left alone. The others run outside any namespace, as root where CTest runs as
# root: a user namespace's root may not give a thread real-time scheduling.
#
#   tests/emulated/qemu.sh PROCESSOR PROGRAM ARGUMENTS...
set -euo pipefail

processor=$1; shift
qemu=/usr/bin/qemu-$processor-static
binfmt=/proc/sys/fs/binfmt_misc
registration=/usr/lib/binfmt.d/qemu-$processor.conf

if [ ! -x "$qemu" ] || [ ! -f "$registration" ]; then
    echo "qemu.sh: $qemu or $registration is missing (scripts/setup-arm64.sh installs qemu-user-static)" >&2
    exit 127
fi

if [ "${TAMBRELLO_EMULATE_CHILDREN:-}" != 1 ] || [ "$(head -n 1 "$binfmt/qemu-$processor" 2> /dev/null)" = enabled ]; then
    exec "$qemu" "$@"
fi

if [ "${1:-}" != --in-private-binfmt ]; then
    exec unshare --user --map-root-user --mount "$0" "$processor" --in-private-binfmt "$@"
fi
shift
# A user namespace has a binfmt_misc of its own since Linux 6.7.
if ! mount -t binfmt_misc binfmt_misc "$binfmt" 2> /dev/null || ! cat "$registration" > "$binfmt/register"; then
    echo "qemu.sh: cannot register qemu in a private binfmt_misc (Linux 6.7 or newer needed), and this" \
         "machine's binfmt_misc does not hand $processor programs to qemu: as root, run" \
         "update-binfmts --enable qemu-$processor (binfmt-support)" >&2
    exit 126
fi
exec "$qemu" "$@"
