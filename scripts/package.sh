#!/usr/bin/env bash
# Builds the release bundles (no test seams) for Linux and Windows and writes what a release
# publishes into dist/, every file named after the project's version (CMakeLists.txt):
#
#   tambrello-plugin_VERSION_amd64.deb              the bundle in /usr/lib/vst3, for apt and dpkg
#   TambrelloPlugin-VERSION-linux-x86_64.tar.gz     the bundle, the licence files, an install note
#   TambrelloPlugin-VERSION-win64-setup.exe         the Windows installer (NSIS)
#   TambrelloPlugin-VERSION-win64.zip               the Windows bundle folder and the licence files
#   TambrelloPlugin-VERSION-source.tar.gz           the sources these were built from
#   SHA256SUMS
#
# Installs its Debian packages first (needs root or sudo). The Linux bundle is built in
# build/package-linux, the Windows one by scripts/build-windows.sh in build/windows; both trees
# compile through ccache. The packages' own checks are tests/packages/ (scripts/run-tests.sh packages).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=${JOBS:-2}

dist="$root/dist"
stage="$root/build/package-stage"
linuxTree="$root/build/package-linux"
windowsTree="$root/build/windows"

export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}

# The packages' metadata. The maintainer can be set for a real release.
packageName=tambrello-plugin
maintainer=${TAMBRELLO_MAINTAINER:-"TambrelloPlugin developers <dev@tambrello.invalid>"}

fail () { echo "package: $*" >&2; exit 1; }

install_packages () {
    local packages=(
        dpkg-dev        # dpkg-shlibdeps, dpkg-deb
        nsis            # makensis, the Windows installer
        zip git binutils
        lintian         # not for packaging: the checks of the Debian package (tests/packages)
    )
    "$root/scripts/install-packages.sh" package "${packages[@]}"
}

# A bundle built with the test seams reads TAMBRELLO_LINK_PORT and could be pointed away from the
# desktop application; such a bundle must never ship.
refuse_test_seams () {
    local module=$1
    if grep -q -a TAMBRELLO_LINK_PORT "$module"; then
        fail "$module was built with the test seams (it reads TAMBRELLO_LINK_PORT); refusing to package it"
    fi
}

# Text files for Windows users: CRLF line ends, so that every editor shows them as they are.
windows_text () {
    sed 's/\r*$/\r/' "$1" > "$2"
}

build_linux () {
    echo "=== package: the Linux release bundle ($linuxTree) ==="
    mkdir -p "$root/build"
    # Hardened as Debian builds its own packages: checked buffer functions, and relocations made
    # read-only at load time.
    cmake -S "$root" -G Ninja -B "$linuxTree" -DCMAKE_BUILD_TYPE=Release \
        -DTAMBRELLO_BUILD_TESTS=OFF -DTAMBRELLO_TEST_SEAMS=OFF -DTAMBRELLO_BUILD_BENCH=OFF \
        -DCMAKE_C_FLAGS="-D_FORTIFY_SOURCE=2" -DCMAKE_CXX_FLAGS="-D_FORTIFY_SOURCE=2" \
        -DCMAKE_MODULE_LINKER_FLAGS="-Wl,-z,relro -Wl,-z,now" -DCMAKE_SHARED_LINKER_FLAGS="-Wl,-z,relro -Wl,-z,now" \
        > "$linuxTree.configure.log" 2>&1 || { cat "$linuxTree.configure.log"; exit 1; }
    cmake --build "$linuxTree" -j "$jobs" --target TambrelloPlugin_VST3
}

build_windows () {
    echo "=== package: the Windows release bundle ($windowsTree) ==="
    "$root/scripts/build-windows.sh"
}

# The sources of exactly what was built: HEAD, plus uncommitted changes to tracked files if there
# are any (git stash create records them without touching the working tree).
write_source_archive () {
    local archive=$1 prefix=$2 commit
    commit=$(git -C "$root" stash create)
    if [ -n "$commit" ]; then
        echo "package: the working tree has uncommitted changes; the source archive includes them"
    else
        commit=HEAD
    fi
    local untracked
    untracked=$(git -C "$root" ls-files --others --exclude-standard)
    [ -z "$untracked" ] || { echo "package: files not in git are left out of the source archive:"; echo "$untracked"; }
    git -C "$root" archive --format=tar.gz --prefix="$prefix/" -o "$archive" "$commit"
}

# tar with fixed owners, order and times, so that the same tree gives the same archive.
reproducible_tar () {
    local archive=$1 dir=$2; shift 2
    tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$sourceDate" \
        -C "$dir" -cf - "$@" | gzip -9n > "$archive"
}

debian_package () {
    local bundle=$1 version=$2
    local deb="$stage/deb"
    local doc="$deb/usr/share/doc/$packageName"
    local module="$deb/usr/lib/vst3/TambrelloPlugin.vst3/Contents/x86_64-linux/TambrelloPlugin.so"

    mkdir -p "$deb/DEBIAN" "$deb/usr/lib/vst3" "$doc"
    cp -r "$bundle" "$deb/usr/lib/vst3/"
    # As Debian's own packages are: no symbol table or compiler notes, not executable.
    strip --strip-unneeded --remove-section=.comment --remove-section=.note "$module"
    chmod 0644 "$module"

    cp "$root/packaging/debian/copyright" "$doc/copyright"
    cp "$root/THIRD-PARTY-NOTICES.txt" "$doc/THIRD-PARTY-NOTICES.txt"
    {
        echo "$packageName ($version) unstable; urgency=medium"
        echo
        echo "  * TambrelloPlugin $version."
        echo
        echo " -- $maintainer  $(date -R -u -d "@$sourceDate")"
    } | gzip -9n > "$doc/changelog.gz"

    # The dependencies are those of the libraries the module links, as Debian's shlibs state them.
    local control="$stage/shlibdeps/debian/control" depends
    mkdir -p "$(dirname "$control")"
    printf 'Source: %s\n\nPackage: %s\nArchitecture: amd64\n' "$packageName" "$packageName" > "$control"
    depends=$(cd "$stage/shlibdeps" && dpkg-shlibdeps -O "$module" | sed -n 's/^shlibs:Depends=//p')
    [ -n "$depends" ] || fail "dpkg-shlibdeps found no dependencies for $module"

    find "$deb" -type d -exec chmod 0755 {} +
    find "$deb" -type f -exec chmod 0644 {} +

    local fields installedSize
    installedSize=$(du -sk --exclude=DEBIAN "$deb" | cut -f1)
    fields=$(cat "$root/packaging/debian/control.in")
    fields=${fields//@PACKAGE@/"$packageName"}
    fields=${fields//@VERSION@/"$version"}
    fields=${fields//@MAINTAINER@/"$maintainer"}
    fields=${fields//@DEPENDS@/"$depends"}
    fields=${fields//@INSTALLED_SIZE@/"$installedSize"}
    printf '%s\n' "$fields" > "$deb/DEBIAN/control"
    (cd "$deb" && find usr -type f -print0 | sort -z | xargs -0 md5sum > DEBIAN/md5sums)
    chmod 0644 "$deb/DEBIAN/control" "$deb/DEBIAN/md5sums"

    SOURCE_DATE_EPOCH=$sourceDate dpkg-deb --root-owner-group -Zxz --build "$deb" \
        "$dist/${packageName}_${version}_amd64.deb" > /dev/null
}

# The archive carries the module of the Debian package (stripped there), not the build's.
linux_archive () {
    local version=$1
    local name="TambrelloPlugin-$version-linux-x86_64"
    local dir="$stage/$name"
    mkdir -p "$dir"
    cp -r "$stage/deb/usr/lib/vst3/TambrelloPlugin.vst3" "$dir/"
    cp "$root/LICENSE" "$root/THIRD-PARTY-NOTICES.txt" "$dir/"
    sed "s|@VERSION@|$version|g" "$root/packaging/INSTALL-linux.txt" > "$dir/INSTALL.txt"
    find "$dir" -type d -exec chmod 0755 {} + && find "$dir" -type f -exec chmod 0644 {} +
    reproducible_tar "$dist/$name.tar.gz" "$stage" "$name"
}

windows_zip () {
    local bundle=$1 version=$2
    local name="TambrelloPlugin-$version-win64"
    local dir="$stage/$name"
    mkdir -p "$dir"
    cp -r "$bundle" "$dir/"
    cp "$stage/windows-docs/"*.txt "$dir/"
    sed "s|@VERSION@|$version|g" "$root/packaging/INSTALL-windows.txt" > "$stage/install-windows.txt"
    windows_text "$stage/install-windows.txt" "$dir/INSTALL.txt"
    find "$dir" -exec touch -h -d "@$sourceDate" {} +
    (cd "$stage" && find "$name" | LC_ALL=C sort | zip -X -q -9 "$dist/$name.zip" -@)
}

# The installer's file lists: one File line per file of the bundle as built, and one Delete per
# file (then each folder, deepest first, removed only if empty) for the uninstaller.
nsis_file_list () {
    local bundle=$1 list=$2 dir file
    {
        echo "!macro InstallBundleFiles"
        while IFS= read -r dir; do
            echo "    SetOutPath \"\${BUNDLE}${dir:+\\${dir//\//\\}}\""
            find "$bundle/$dir" -mindepth 1 -maxdepth 1 -type f | LC_ALL=C sort | while IFS= read -r file; do
                echo "    File \"$file\""
            done
        done < <(cd "$bundle" && find . -type d | sed 's|^\./\?||' | LC_ALL=C sort)
        echo "!macroend"
        echo
        echo "!macro UninstallBundleFiles"
        (cd "$bundle" && find . -type f | sed 's|^\./||' | LC_ALL=C sort) | while IFS= read -r file; do
            echo "    Delete \"\${BUNDLE}\\${file//\//\\}\""
        done
        (cd "$bundle" && find . -mindepth 1 -type d | sed 's|^\./||' | LC_ALL=C sort -r) | while IFS= read -r dir; do
            echo "    RMDir \"\${BUNDLE}\\${dir//\//\\}\""
        done
        echo "    RMDir \"\${BUNDLE}\""
        echo "!macroend"
    } > "$list"
}

windows_installer () {
    local bundle=$1 version=$2
    nsis_file_list "$bundle" "$stage/installer-files.nsh"
    makensis -V2 -INPUTCHARSET UTF8 \
        -DVERSION="$version" \
        -DOUTFILE="$dist/TambrelloPlugin-$version-win64-setup.exe" \
        -DDOCS="$stage/windows-docs" \
        -DFILE_LIST="$stage/installer-files.nsh" \
        "$root/packaging/windows/TambrelloPlugin.nsi"
}

install_packages
build_linux
build_windows

version=$(cat "$linuxTree/TambrelloPlugin-version.txt")
windowsVersion=$(cat "$windowsTree/TambrelloPlugin-version.txt")
[ "$version" = "$windowsVersion" ] || fail "the Linux tree builds $version, the Windows tree $windowsVersion"
sourceDate=$(git -C "$root" log -1 --format=%ct)

linuxBundle="$linuxTree/TambrelloPlugin_artefacts/Release/VST3/TambrelloPlugin.vst3"
windowsBundle="$windowsTree/TambrelloPlugin_artefacts/Release/VST3/TambrelloPlugin.vst3"
refuse_test_seams "$linuxBundle/Contents/x86_64-linux/TambrelloPlugin.so"
refuse_test_seams "$windowsBundle/Contents/x86_64-win/TambrelloPlugin.vst3"

echo "=== package: TambrelloPlugin $version into $dist ==="
rm -rf "$stage" "$dist"
mkdir -p "$stage/windows-docs" "$dist"
windows_text "$root/LICENSE" "$stage/windows-docs/LICENSE.txt"
windows_text "$root/THIRD-PARTY-NOTICES.txt" "$stage/windows-docs/THIRD-PARTY-NOTICES.txt"

debian_package "$linuxBundle" "$version"
linux_archive "$version"
windows_installer "$windowsBundle" "$version"
windows_zip "$windowsBundle" "$version"
write_source_archive "$dist/TambrelloPlugin-$version-source.tar.gz" "TambrelloPlugin-$version"

(cd "$dist" && sha256sum -- *.deb *.tar.gz *.exe *.zip > SHA256SUMS)
echo "package: written"
(cd "$dist" && ls -l)
