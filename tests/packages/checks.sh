# shellcheck shell=bash
# Shared by the package checks (sourced): one line per check, "ok" or "FAIL" with what was found,
# and a summary that fails the script when any check failed.

checksPassed=0
checksFailed=0

pass () { echo "ok   $1"; checksPassed=$((checksPassed + 1)); }
fail () { echo "FAIL $1${2:+: $2}"; checksFailed=$((checksFailed + 1)); }

# check NAME COMMAND...: passes when the command succeeds; its output is shown when it fails.
check () {
    local name=$1; shift
    local output
    if output=$("$@" 2>&1); then
        pass "$name"
    else
        fail "$name" "$output"
    fi
}

# check_equal NAME EXPECTED ACTUAL
check_equal () {
    if [ "$2" = "$3" ]; then pass "$1"; else fail "$1" "expected '$2', found '$3'"; fi
}

finish_checks () {
    echo "$checksPassed passed, $checksFailed failed"
    [ "$checksFailed" -eq 0 ]
}

# A release bundle ignores TAMBRELLO_LINK_PORT and connects to the desktop application's port,
# 10000. Whatever runs it here runs in a network namespace of its own, whose loopback interface
# has nothing listening: the plug-in's attempts are refused there and never reach a receiver or
# a desktop application on this machine.
# As root, without a user namespace of its own: the conformance rows that count the system calls of
# process() read kernel tracepoints, which a user namespace's mapped root may not.
in_private_network () {
    local namespaces=(--net)
    [ "$(id -u)" -eq 0 ] || namespaces=(--map-root-user --net)
    unshare "${namespaces[@]}" sh -c 'ip link set lo up && exec "$@"' private-network "$@"
}

private_network_works () {
    in_private_network true 2> /dev/null
}
