#!/usr/bin/env bash
# Checks the Debian package as built: its metadata and contents (dpkg-deb), that its dependencies
# cover every library the plug-in links, lintian (no error; its warnings are shown), the raw
# VST3 conformance test on the plug-in unpacked from it, and the LV2 bundle's conformance test and
# Turtle validation.
#
#   check_debian_package.sh PACKAGE.deb VERSION CONFORMANCE_TESTS WORK_DIR
#
# CONFORMANCE_TESTS is the Linux ConformanceTests program of a test build (build/ci); it loads the
# bundle that TAMBRELLO_VST3_BUNDLE names; Lv2ConformanceTests beside it loads the one that
# TAMBRELLO_LV2_BUNDLE names. WORK_DIR is emptied and used for the unpacked package.
set -uo pipefail

deb=$1 version=$2 conformanceTests=$3 work=$4
source "$(dirname "$0")/checks.sh"

package=tambrello-plugin
bundlePath=usr/lib/vst3/TambrelloPlugin.vst3
modulePath=$bundlePath/Contents/x86_64-linux/TambrelloPlugin.so
lv2BundlePath=usr/lib/lv2/TambrelloPlugin.lv2
lv2ModulePath=$lv2BundlePath/libTambrelloPlugin.so
docPath=usr/share/doc/$package

rm -rf "$work" && mkdir -p "$work/root" "$work/control"
work=$(cd "$work" && pwd)
echo "--- $deb"

# Metadata.
field () { dpkg-deb --field "$deb" "$1"; }
check_equal "Package is $package" "$package" "$(field Package)"
check_equal "Version is the project's version" "$version" "$(field Version)"
check_equal "Architecture is amd64" amd64 "$(field Architecture)"
check_equal "Section is sound" sound "$(field Section)"
check "has a maintainer and a description" test -n "$(field Maintainer)" -a -n "$(field Description)"

# Contents: the bundle where hosts look for system-wide VST3 plug-ins, the documentation, and
# nothing else; all owned by root, nothing executable but folders.
listing=$(dpkg-deb --contents "$deb")
paths=$(awk '{print $6}' <<< "$listing" | sed 's|^\./||; s|/$||' | grep -v '^$')
for expected in "$modulePath" "$lv2ModulePath" "$lv2BundlePath/manifest.ttl" "$lv2BundlePath/dsp.ttl" \
                "$lv2BundlePath/ui.ttl" "$docPath/copyright" "$docPath/changelog.gz" "$docPath/THIRD-PARTY-NOTICES.txt"; do
    check "contains /$expected" grep -qx "$expected" <<< "$paths"
done
stray=$(grep -v -x -e usr -e usr/lib -e usr/lib/vst3 -e usr/lib/lv2 -e usr/share -e usr/share/doc \
             -e "$bundlePath" -e "$bundlePath/.*" -e "$lv2BundlePath" -e "$lv2BundlePath/.*" \
             -e "$docPath" -e "$docPath/.*" <<< "$paths")
check_equal "installs nothing outside /$bundlePath, /$lv2BundlePath and /$docPath" "" "$stray"
check_equal "every file and folder owned by root:root" "" "$(awk '$2 != "root/root"' <<< "$listing")"
check_equal "files are -rw-r--r--" "" "$(awk '$1 ~ /^-/ && $1 != "-rw-r--r--"' <<< "$listing")"

dpkg-deb --extract "$deb" "$work/root"
dpkg-deb --control "$deb" "$work/control"
module="$work/root/$modulePath"
check "md5sums match the files" sh -c "cd '$work/root' && md5sum --quiet -c '$work/control/md5sums'"
# Without maintainer scripts, removing the package removes exactly the files it lists.
check_equal "no maintainer scripts" "control md5sums" "$(ls "$work/control" | LC_ALL=C sort | xargs)"

# The release bundle: without the test seams that let a test redirect the link's port.
check "the plug-in has no test seams (no TAMBRELLO_LINK_PORT)" sh -c "test -f '$module' && ! grep -q -a TAMBRELLO_LINK_PORT '$module'"
lv2Module="$work/root/$lv2ModulePath"
check "the LV2 plug-in has no test seams (no TAMBRELLO_LINK_PORT)" sh -c "test -f '$lv2Module' && ! grep -q -a TAMBRELLO_LINK_PORT '$lv2Module'"

zcat "$work/root/$docPath/changelog.gz" > "$work/changelog"
check_equal "changelog.gz is for this version" "$version" "$(dpkg-parsechangelog -l "$work/changelog" -S Version)"
check "copyright is machine-readable and refers to the GPL-3 text" \
    grep -q -e '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
            -e '/usr/share/common-licenses/GPL-3' "$work/root/$docPath/copyright"

# Every library the module links comes from a package that Depends names.
dependedOn=$(field Depends | tr ',' '\n' | sed 's/^ *//; s/[ (].*//')
while read -r library; do
    # ldd shows "name => path" for most libraries, and the dynamic loader by its path alone.
    resolved=$(ldd "$module" | awk -v lib="$library" '$1 == lib {print $3} $1 ~ ("/" lib "$") {print $1}' | head -n 1)
    owner=""
    if [ -n "$resolved" ]; then
        # dpkg knows a library by the path its package installed, before or after /usr merging.
        owner=$(dpkg -S "$resolved" 2>/dev/null || dpkg -S "$(readlink -f "$resolved")" 2>/dev/null)
        owner=$(head -n 1 <<< "$owner" | cut -d: -f1)
    fi
    if [ -z "$owner" ]; then
        fail "linked $library belongs to a package" "resolved to '${resolved:-nothing}', no package owns it"
    else
        check "Depends names $owner (for $library)" grep -qxF "$owner" <<< "$dependedOn"
    fi
done < <(objdump -p "$module" "$lv2Module" | awk '$1 == "NEEDED" {print $2}' | LC_ALL=C sort -u)

# lintian: no error. Its other tags are shown for the reader.
echo "--- lintian"
lintianOutput=$(lintian --fail-on error --display-level '>=pedantic' "$deb" 2>&1)
lintianStatus=$?
[ -n "$lintianOutput" ] && echo "$lintianOutput" || echo "(no tags)"
if [ $lintianStatus -eq 0 ]; then
    pass "lintian reports no error"
else
    fail "lintian reports no error" "exit status $lintianStatus"
fi

# The plug-in as the package installs it, driven through the VST3 interfaces. The rows that count
# the calls of process() while the link streams to, stalls on, or is held in a write by a receiver
# of the test's own need the test builds' port seam, which a release plug-in does not have: its link
# tries port 10000, where nothing listens in the private network, which is the row "nobody
# listens", and that one runs.
echo "--- ConformanceTests on /$bundlePath from the package (private network)"
seamRows='-*ConformanceProcessCalls*Streaming*:*ConformanceProcessCalls*StalledQueueFull*:*ConformanceProcessCalls*QueueThreadBusy*'
if ! private_network_works; then
    fail "ConformanceTests on the packaged plug-in" "cannot make a private network namespace (unshare --net); the release plug-in would connect to port 10000 of this machine"
elif TAMBRELLO_VST3_BUNDLE="$work/root/$bundlePath" in_private_network "$conformanceTests" --gtest_brief=1 --gtest_filter="$seamRows"; then
    pass "ConformanceTests on the packaged plug-in"
else
    fail "ConformanceTests on the packaged plug-in" "see its output above"
fi

# The LV2 bundle as the package installs it: its Turtle files against the LV2 specification, and
# the plug-in driven through the LV2 interfaces (the rows needing the port seam left out, as above).
echo "--- the LV2 bundle /$lv2BundlePath from the package"
check "lv2_validate reports no error on /$lv2BundlePath" "$(dirname "$0")/../lv2/validate-bundle.sh" "$work/root/$lv2BundlePath"
lv2ConformanceTests="$(dirname "$conformanceTests")/Lv2ConformanceTests"
if ! private_network_works; then
    fail "Lv2ConformanceTests on the packaged plug-in" "cannot make a private network namespace (unshare --net)"
elif TAMBRELLO_LV2_BUNDLE="$work/root/$lv2BundlePath" in_private_network "$lv2ConformanceTests" --gtest_brief=1 \
        --gtest_filter='-*Lv2RunCalls*Streaming*:*Lv2RunCalls*StalledQueueFull*:*Lv2RunCalls*QueueThreadBusy*'; then
    pass "Lv2ConformanceTests on the packaged plug-in"
else
    fail "Lv2ConformanceTests on the packaged plug-in" "see its output above"
fi

finish_checks
