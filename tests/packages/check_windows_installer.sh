#!/usr/bin/env bash
# Checks the Windows installer as built, under Wine in a fresh prefix: a silent install puts the
# bundle where Windows hosts look (Common Files\VST3) and registers the uninstaller with Windows;
# the raw VST3 conformance test passes on the installed copy; installing again over an older
# install replaces it in place; the registered quiet uninstall removes the bundle, the program
# folder and the registry key, and leaves everything else (another plug-in, the VST3 folder) alone.
#
#   check_windows_installer.sh SETUP.exe VERSION WindowsConformanceTests.exe EXPECTED_BUNDLE WORK_DIR
#
# EXPECTED_BUNDLE is the bundle folder the installer was made from; WORK_DIR is emptied and holds
# the Wine prefix. Wine wants an X display (DISPLAY) for the plug-in's message windows.
set -uo pipefail

source "$(dirname "$0")/checks.sh"

# The release plug-in connects to port 10000; under Wine its sockets are the Wine server's, so the
# whole run, server included, happens in a private network.
if [ "${TAMBRELLO_PRIVATE_NETWORK:-}" != 1 ]; then
    if ! private_network_works; then
        fail "a private network for the Wine run" "cannot make one (unshare --net); the release plug-in would connect to port 10000 of this machine"
        finish_checks
        exit 1
    fi
    TAMBRELLO_PRIVATE_NETWORK=1 in_private_network "$0" "$@"
    exit $?
fi

setup=$1 version=$2 conformanceTests=$3 expectedBundle=$4 work=$5
mkdir -p "$work"
absolute () { (cd "$(dirname "$1")" && echo "$(pwd)/$(basename "$1")"); }
setup=$(absolute "$setup") conformanceTests=$(absolute "$conformanceTests")
expectedBundle=$(absolute "$expectedBundle") work=$(absolute "$work")

wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

drive="$WINEPREFIX/drive_c"
vst3="$drive/Program Files/Common Files/VST3"
bundle="$vst3/TambrelloPlugin.vst3"
module="$bundle/Contents/x86_64-win/TambrelloPlugin.vst3"
programFolder="$drive/Program Files/Tambrello/TambrelloPlugin"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\TambrelloPlugin'

rm -rf "$work" && mkdir -p "$work"
echo "--- $setup under Wine, prefix $WINEPREFIX"
"$wine" wineboot --init > "$work/wineboot.log" 2>&1
"$wineserver" -w

# Another vendor's plug-in, which neither the installer nor the uninstaller may touch.
other="$vst3/Other.vst3/Contents/x86_64-win/Other.vst3"
mkdir -p "$(dirname "$other")" && echo "another plug-in" > "$other"

# A value of the uninstall key as reg.exe shows it ("    Name    REG_SZ    value").
registry_value () {
    "$wine" reg query "$key" /v "$1" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$1  *REG_[A-Z_]*  *//p"
}

run_setup () {
    "$wine" "$setup" /S > "$work/setup.log" 2>&1
    local status=$?
    "$wineserver" -w
    return $status
}

check_installed () {
    local when=$1
    check "$when: the bundle is C:\\Program Files\\Common Files\\VST3\\TambrelloPlugin.vst3, file for file as built" \
        diff -r "$expectedBundle" "$bundle"
    for file in LICENSE.txt THIRD-PARTY-NOTICES.txt Uninstall.exe; do
        check "$when: C:\\Program Files\\Tambrello\\TambrelloPlugin\\$file" test -f "$programFolder/$file"
    done
    check "$when: the uninstall key exists" "$wine" reg query "$key"
    check_equal "$when: DisplayName" TambrelloPlugin "$(registry_value DisplayName)"
    check_equal "$when: DisplayVersion" "$version" "$(registry_value DisplayVersion)"
    check_equal "$when: Publisher" Tambrello "$(registry_value Publisher)"
    check_equal "$when: UninstallString" '"C:\Program Files\Tambrello\TambrelloPlugin\Uninstall.exe"' "$(registry_value UninstallString)"
    check_equal "$when: QuietUninstallString" '"C:\Program Files\Tambrello\TambrelloPlugin\Uninstall.exe" /S' "$(registry_value QuietUninstallString)"
    local size bundleSize
    size=$(( $(registry_value EstimatedSize) ))
    bundleSize=$(du -sk "$expectedBundle" | cut -f1)
    check "$when: EstimatedSize ($size KB) covers the bundle ($bundleSize KB) and little more" \
        test "$size" -ge $((bundleSize * 9 / 10)) -a "$size" -le $((bundleSize + 512))
    check "$when: the other plug-in is untouched" grep -qx "another plug-in" "$other"
}

echo "--- silent install"
check "the installer runs silently (/S) and succeeds" run_setup
check_installed "after installing"

# The tests that stream to a receiver of the test's own need the test builds' port seam, which the
# installed release plug-in does not have (its link tries port 10000): they are left out here.
echo "--- WindowsConformanceTests on the installed plug-in"
seamRows='-*WindowsProcessCalls*Streaming*:*WindowsProcessCallsOfManyInstances*:*ConformanceManyInstances*:*ConformanceReload*'
if TAMBRELLO_VST3_BUNDLE='C:\Program Files\Common Files\VST3\TambrelloPlugin.vst3' \
       "$wine" "$conformanceTests" --gtest_brief=1 --gtest_filter="$seamRows"; then
    pass "WindowsConformanceTests on the installed plug-in"
else
    fail "WindowsConformanceTests on the installed plug-in" "see its output above"
fi
"$wineserver" -w

echo "--- installing again over an older install"
# What an older version might have left: a different module and a file the new one does not have.
echo "an older module" > "$module"
echo "left by an older version" > "$bundle/Contents/x86_64-win/older-file.txt"
check "the installer runs again over the installed copy" run_setup
check_installed "after installing again"
check "no file of the older install is left in the bundle" test ! -e "$bundle/Contents/x86_64-win/older-file.txt"

echo "--- silent uninstall, as Windows runs it (QuietUninstallString)"
quiet=$(registry_value QuietUninstallString)
uninstaller=$(sed -n 's/^"\([^"]*\)".*/\1/p' <<< "$quiet")
arguments=$(sed -n 's/^"[^"]*" *//p' <<< "$quiet")
# shellcheck disable=SC2086
"$wine" "$uninstaller" $arguments > "$work/uninstall.log" 2>&1
# The uninstaller runs as a copy of itself from the temporary folder, so wait for every process.
"$wineserver" -w
check "the bundle folder is gone" test ! -e "$bundle"
check "C:\\Program Files\\Tambrello is gone" test ! -e "$drive/Program Files/Tambrello"
check "the uninstall key is gone" sh -c "! '$wine' reg query '$key' > /dev/null 2>&1"
check "the other plug-in and the VST3 folder stay" grep -qx "another plug-in" "$other"

"$wineserver" -k 2>/dev/null
finish_checks
