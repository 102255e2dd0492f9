#!/usr/bin/env bash
# Checks what scripts/package.sh wrote beside the Debian packages and the installer: the file names,
# SHA256SUMS, the Linux archives (amd64 and arm64), the Windows zip (with the module check of
# tests/windows), and the source archive of the same version.
#
#   check_archives.sh DIST VERSION EXPECTED_WINDOWS_BUNDLE WORK_DIR
set -uo pipefail

dist=$1 version=$2 windowsBundle=$3 work=$4
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
source "$here/checks.sh"

# Debian's names of the Linux packages' architectures; the archives and the bundle's folder are named
# after the processor (x86_64, aarch64).
linuxArchitectures=(amd64 arm64)
windows="TambrelloPlugin-$version-win64"
setup="TambrelloPlugin-$version-win64-setup.exe"
sources="TambrelloPlugin-$version"

rm -rf "$work" && mkdir -p "$work"
absolute () { (cd "$1" && pwd); }
dist=$(absolute "$dist") work=$(absolute "$work") windowsBundle=$(absolute "$windowsBundle")
echo "--- $dist"

linuxPackages=()
for architecture in "${linuxArchitectures[@]}"; do
    processor=$(dpkg-architecture -a "$architecture" -qDEB_HOST_GNU_CPU 2> /dev/null)
    linuxPackages+=("tambrello-plugin_${version}_$architecture.deb" "TambrelloPlugin-$version-linux-$processor.tar.gz")
done
check_equal "dist holds the seven packages and SHA256SUMS" \
    "$(printf '%s\n' "${linuxPackages[@]}" "$windows.zip" "$setup" "$sources-source.tar.gz" SHA256SUMS | LC_ALL=C sort)" \
    "$(cd "$dist" && ls -1 | LC_ALL=C sort)"
check_equal "SHA256SUMS names every package" \
    "$(cd "$dist" && ls -1 | grep -v '^SHA256SUMS$' | LC_ALL=C sort)" "$(awk '{print $2}' "$dist/SHA256SUMS" | LC_ALL=C sort)"
check "SHA256SUMS matches the files" sh -c "cd '$dist' && sha256sum --quiet -c SHA256SUMS"

for architecture in "${linuxArchitectures[@]}"; do
    processor=$(dpkg-architecture -a "$architecture" -qDEB_HOST_GNU_CPU 2> /dev/null)
    deb="tambrello-plugin_${version}_$architecture.deb"
    linux="TambrelloPlugin-$version-linux-$processor"
    module="TambrelloPlugin.vst3/Contents/$processor-linux/TambrelloPlugin.so"
    # The LV2 bundle is built where the tree is built natively: this machine's architecture.
    lv2Files=()
    [ "$architecture" = "$(dpkg --print-architecture)" ] && \
        lv2Files=(TambrelloPlugin.lv2/dsp.ttl TambrelloPlugin.lv2/libTambrelloPlugin.so TambrelloPlugin.lv2/manifest.ttl
                  TambrelloPlugin.lv2/ui.ttl)
    echo "--- $linux.tar.gz"
    check_equal "the Linux archive holds the bundles, the licence files and the install note" \
        "$(printf '%s\n' INSTALL.txt LICENSE THIRD-PARTY-NOTICES.txt "${lv2Files[@]}" "$module" | sed "s|^|$linux/|")" \
        "$(tar -tzf "$dist/$linux.tar.gz" | grep -v '/$' | LC_ALL=C sort)"
    tar -xzf "$dist/$linux.tar.gz" -C "$work"
    mkdir -p "$work/deb-$architecture" && dpkg-deb --extract "$dist/$deb" "$work/deb-$architecture"
    check "its plug-in is the $architecture Debian package's" \
        cmp "$work/$linux/$module" "$work/deb-$architecture/usr/lib/vst3/$module"
    if [ ${#lv2Files[@]} -gt 0 ]; then
        check "its LV2 bundle is the $architecture Debian package's, file for file" \
            diff -r "$work/$linux/TambrelloPlugin.lv2" "$work/deb-$architecture/usr/lib/lv2/TambrelloPlugin.lv2"
    fi
    check "its LICENSE is the project's" cmp "$root/LICENSE" "$work/$linux/LICENSE"
    check "its notices are the project's" cmp "$root/THIRD-PARTY-NOTICES.txt" "$work/$linux/THIRD-PARTY-NOTICES.txt"
    check "the install note names this version" grep -q "TambrelloPlugin $version" "$work/$linux/INSTALL.txt"
done

echo "--- $windows.zip"
(cd "$work" && unzip -q "$dist/$windows.zip")
check "the zip's bundle folder is the one built, file for file" diff -r "$windowsBundle" "$work/$windows/TambrelloPlugin.vst3"
check_equal "beside it only the licence files and the install note" "INSTALL.txt LICENSE.txt THIRD-PARTY-NOTICES.txt TambrelloPlugin.vst3" \
    "$(cd "$work/$windows" && ls -1 | LC_ALL=C sort | xargs)"
check "its LICENSE.txt is the project's LICENSE (CRLF)" sh -c "tr -d '\r' < '$work/$windows/LICENSE.txt' | cmp - '$root/LICENSE'"
check "its notices are the project's (CRLF)" \
    sh -c "tr -d '\r' < '$work/$windows/THIRD-PARTY-NOTICES.txt' | cmp - '$root/THIRD-PARTY-NOTICES.txt'"
windowsModule="$work/$windows/TambrelloPlugin.vst3/Contents/x86_64-win/TambrelloPlugin.vst3"
check "the Windows plug-in has no test seams (no TAMBRELLO_LINK_PORT)" sh -c "test -f '$windowsModule' && ! grep -q -a TAMBRELLO_LINK_PORT '$windowsModule'"
echo "--- the Windows module file, read with pefile"
if /usr/bin/python3 "$root/tests/windows/check_module.py" "$windowsModule"; then
    pass "the Windows module's exports, imports and version resource"
else
    fail "the Windows module's exports, imports and version resource" "see above"
fi

echo "--- $setup"
check "the installer is a 64-bit Windows program whose version is $version" /usr/bin/python3 -c "
import sys, pefile
pe = pefile.PE(sys.argv[1])
assert pe.FILE_HEADER.Machine == 0x8664, 'machine %x' % pe.FILE_HEADER.Machine
entries = {}
for info in pe.FileInfo[0]:
    if info.Key == b'StringFileInfo':
        for table in info.StringTable:
            entries.update(table.entries)
assert entries.get(b'ProductVersion') == sys.argv[2].encode(), entries
assert entries.get(b'CompanyName') == b'Tambrello', entries
" "$dist/$setup" "$version"

echo "--- $sources-source.tar.gz"
tar -xzf "$dist/$sources-source.tar.gz" -C "$work"
check "the source archive unpacks into $sources/" test -f "$work/$sources/CMakeLists.txt"
check "its CMake project is version $version" grep -q "^project (TambrelloPlugin VERSION $version " "$work/$sources/CMakeLists.txt"
check "it carries LICENSE and the notices" test -f "$work/$sources/LICENSE" -a -f "$work/$sources/THIRD-PARTY-NOTICES.txt"
if [ -z "$(git -C "$root" status --porcelain --untracked-files=no)" ]; then
    mkdir -p "$work/head" && git -C "$root" archive --prefix="$sources/" HEAD | tar -xf - -C "$work/head"
    check "it holds exactly HEAD's files, byte for byte" diff -r "$work/head/$sources" "$work/$sources"
else
    echo "(the working tree has uncommitted changes: the archive holds them, and is not compared with HEAD)"
fi

finish_checks
