#!/usr/bin/env bash
# Checks the Debian package as built: its metadata and contents (dpkg-deb), that its dependencies
# cover every library the plug-in links, lintian (no error; its warnings are shown), the raw
# VST3 conformance test on the plug-in unpacked from it, and, in a package built natively, the LV2
# bundle's conformance test and Turtle validation.
#
#   check_debian_package.sh PACKAGE.deb VERSION CONFORMANCE_TESTS WORK_DIR
#
# The package's architecture is the one its file name ends with (amd64, arm64). CONFORMANCE_TESTS is
# the ConformanceTests program of a test build for that architecture (build/ci, build/arm64-ci); it
# loads the bundle that TAMBRELLO_VST3_BUNDLE names, under qemu's user-mode emulation when the package
# is not for this machine; Lv2ConformanceTests beside it loads the LV2 bundle that TAMBRELLO_LV2_BUNDLE
# names. WORK_DIR is emptied and used for the unpacked package.
set -uo pipefail

deb=$1 version=$2 conformanceTests=$3 work=$4
here=$(cd "$(dirname "$0")" && pwd)
source "$here/checks.sh"

package=tambrello-plugin
architecture=$(basename "$deb" .deb); architecture=${architecture##*_}
# The bundle's folder is named after the processor, as VST3 hosts look for it.
processor=$(dpkg-architecture -a "$architecture" -qDEB_HOST_GNU_CPU 2> /dev/null)
multiarch=$(dpkg-architecture -a "$architecture" -qDEB_HOST_MULTIARCH 2> /dev/null)
bundlePath=usr/lib/vst3/TambrelloPlugin.vst3
modulePath=$bundlePath/Contents/$processor-linux/TambrelloPlugin.so
docPath=usr/share/doc/$package
# The LV2 bundle is built where the tree is built natively (cmake/Plugin.cmake): this machine's
# architecture. A cross-built package has none.
lv2BundlePath=usr/lib/lv2/TambrelloPlugin.lv2
lv2ModulePath=$lv2BundlePath/libTambrelloPlugin.so
hasLv2=false
[ "$architecture" = "$(dpkg --print-architecture)" ] && hasLv2=true

rm -rf "$work" && mkdir -p "$work/root" "$work/control"
work=$(cd "$work" && pwd)
echo "--- $deb"

# Metadata.
field () { dpkg-deb --field "$deb" "$1"; }
check_equal "Package is $package" "$package" "$(field Package)"
check_equal "Version is the project's version" "$version" "$(field Version)"
check_equal "Architecture is $architecture" "$architecture" "$(field Architecture)"
check_equal "Section is sound" sound "$(field Section)"
check "has a maintainer and a description" test -n "$(field Maintainer)" -a -n "$(field Description)"

# Contents: the bundle where hosts look for system-wide VST3 plug-ins, the documentation, and
# nothing else; all owned by root, nothing executable but folders.
listing=$(dpkg-deb --contents "$deb")
paths=$(awk '{print $6}' <<< "$listing" | sed 's|^\./||; s|/$||' | grep -v '^$')
expectedFiles=("$modulePath" "$docPath/copyright" "$docPath/changelog.gz" "$docPath/THIRD-PARTY-NOTICES.txt")
allowed=(-e usr -e usr/lib -e usr/lib/vst3 -e usr/share -e usr/share/doc
         -e "$bundlePath" -e "$bundlePath/.*" -e "$docPath" -e "$docPath/.*")
if $hasLv2; then
    expectedFiles+=("$lv2ModulePath" "$lv2BundlePath/manifest.ttl" "$lv2BundlePath/dsp.ttl" "$lv2BundlePath/ui.ttl")
    allowed+=(-e usr/lib/lv2 -e "$lv2BundlePath" -e "$lv2BundlePath/.*")
fi
for expected in "${expectedFiles[@]}"; do
    check "contains /$expected" grep -qx "$expected" <<< "$paths"
done
stray=$(grep -v -x "${allowed[@]}" <<< "$paths")
check_equal "installs nothing outside /$bundlePath$($hasLv2 && echo ", /$lv2BundlePath") and /$docPath" "" "$stray"
check_equal "every file and folder owned by root:root" "" "$(awk '$2 != "root/root"' <<< "$listing")"
check_equal "files are -rw-r--r--" "" "$(awk '$1 ~ /^-/ && $1 != "-rw-r--r--"' <<< "$listing")"

dpkg-deb --extract "$deb" "$work/root"
dpkg-deb --control "$deb" "$work/control"
module="$work/root/$modulePath"
check "md5sums match the files" sh -c "cd '$work/root' && md5sum --quiet -c '$work/control/md5sums'"
# Without maintainer scripts or configuration files, removing the package removes all it installed.
check_equal "no maintainer scripts or conffiles: removal leaves nothing" "control md5sums" \
    "$(cd "$work/control" && ls -1 | LC_ALL=C sort | xargs)"
# apt on this machine (which has the package's architecture) finds every dependency; simulated, so
# nothing is installed.
check "apt would install it here with its dependencies" apt-get install --simulate --quiet "$(cd "$(dirname "$deb")" && pwd)/$(basename "$deb")"

# The release bundle: without the test seams that let a test redirect the link's port.
check "the plug-in has no test seams (no TAMBRELLO_LINK_PORT)" sh -c "test -f '$module' && ! grep -q -a TAMBRELLO_LINK_PORT '$module'"
modules=("$module")
if $hasLv2; then
    lv2Module="$work/root/$lv2ModulePath"
    modules+=("$lv2Module")
    check "the LV2 plug-in has no test seams (no TAMBRELLO_LINK_PORT)" \
        sh -c "test -f '$lv2Module' && ! grep -q -a TAMBRELLO_LINK_PORT '$lv2Module'"
fi
elf_machine () { readelf -h "$1" 2> /dev/null | sed -n 's/^ *Machine: *//p'; }
check_equal "the plug-in is code for $architecture, as its C library is" \
    "$(elf_machine "/lib/$multiarch/libc.so.6")" "$(elf_machine "$module")"

zcat "$work/root/$docPath/changelog.gz" > "$work/changelog"
check_equal "changelog.gz is for this version" "$version" "$(dpkg-parsechangelog -l "$work/changelog" -S Version)"
check "copyright is machine-readable and refers to the GPL-3 text" \
    grep -q -e '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
            -e '/usr/share/common-licenses/GPL-3' "$work/root/$docPath/copyright"

# Every library the module links comes from a package that Depends names. The libraries are those
# of the package's architecture, where Debian's multiarch installs them.
dependedOn=$(field Depends | tr ',' '\n' | sed 's/^ *//; s/[ (].*//')
while read -r library; do
    resolved=""
    for folder in "/lib/$multiarch" "/usr/lib/$multiarch"; do
        [ -e "$folder/$library" ] && { resolved=$folder/$library; break; }
    done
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
done < <(for m in "${modules[@]}"; do readelf -d "$m"; done | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' | LC_ALL=C sort -u)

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

# The plug-in as the package installs it, driven through the VST3 interfaces. The tests that stream
# to a receiver of the test's own (the calls of process() while the link streams to or stalls on it,
# a large block followed to the receiver, many instances streaming, the module reloaded while
# streaming) need the test builds' port seam, which a release plug-in does not have: its link tries
# port 10000, where nothing listens in the private network, which is the row "nobody listens", and
# that one runs.
echo "--- ConformanceTests on /$bundlePath from the package (private network)"
streamingTests='*ALargeBlockReachesTheDesktopApplication*:*ConformanceManyInstances*:*ConformanceReload*'
seamRows="-*ConformanceProcessCalls*Streaming*:*ConformanceProcessCalls*StalledQueueFull*:*ConformanceProcessCalls*LinkStalled*:$streamingTests"
# A plug-in for another processor runs under qemu, which implements no perf_event_open: there the
# system-call counts are left out, as the emulated stage leaves them out (tests/Emulation.cmake).
emulator=()
if [ "$architecture" != "$(dpkg --print-architecture)" ]; then
    emulator=("$here/../emulated/qemu.sh" "$processor")
    seamRows="-*ConformanceProcessCalls*:$streamingTests"
fi
if ! private_network_works; then
    fail "ConformanceTests on the packaged plug-in" "cannot make a private network namespace (unshare --net); the release plug-in would connect to port 10000 of this machine"
elif TAMBRELLO_VST3_BUNDLE="$work/root/$bundlePath" in_private_network "${emulator[@]}" "$conformanceTests" --gtest_brief=1 \
         --gtest_filter="$seamRows"; then
    pass "ConformanceTests on the packaged plug-in"
else
    fail "ConformanceTests on the packaged plug-in" "see its output above"
fi

# The LV2 bundle as the package installs it: its Turtle files against LV2's own vocabularies, and the
# plug-in driven through the LV2 interfaces (the rows needing the port seam left out, as above).
if $hasLv2; then
    echo "--- the LV2 bundle /$lv2BundlePath from the package"
    check "lv2_validate reports no error on /$lv2BundlePath" "$here/../lv2/validate-bundle.sh" "$work/root/$lv2BundlePath"
    lv2ConformanceTests="$(dirname "$conformanceTests")/Lv2ConformanceTests"
    if ! private_network_works; then
        fail "Lv2ConformanceTests on the packaged plug-in" "cannot make a private network namespace (unshare --net)"
    elif TAMBRELLO_LV2_BUNDLE="$work/root/$lv2BundlePath" in_private_network "$lv2ConformanceTests" --gtest_brief=1 \
            --gtest_filter='-*Lv2RunCalls*Streaming*:*Lv2RunCalls*StalledQueueFull*:*Lv2RunCalls*LinkStalled*'; then
        pass "Lv2ConformanceTests on the packaged plug-in"
    else
        fail "Lv2ConformanceTests on the packaged plug-in" "see its output above"
    fi
fi

finish_checks
