#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package from a configured and built build folder into a temporary folder,
# unpacks it into a temporary root and checks what it installs: the files a desktop needs, the menu
# entry and the AppStream data against their validators, Depends computed from the libraries, and
# lintian. Any error or warning of a checker fails the check.
set -euo pipefail
build=$(cd "${1:?usage: check-package.sh BUILD_DIR}" && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/pairsift-package-XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() {
    echo "package check: $*" >&2
    exit 1
}

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack failed"; }
debs=("$work"/out/pairsift_*_amd64.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || fail "expected one pairsift_<version>_amd64.deb"
deb=${debs[0]}

depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends == *libqt6widgets6* && $depends == *libc6* ]] ||
    fail "Depends does not name the shared libraries: '$depends'"

# The desktop's id for the program: the menu entry's file name, the AppStream component's id and
# the icons' name.
id=org.pairsift.Pairsift
root=$work/root
dpkg -x "$deb" "$root"
for f in usr/bin/pairsift \
    usr/share/applications/$id.desktop \
    usr/share/metainfo/$id.metainfo.xml \
    usr/share/icons/hicolor/scalable/apps/$id.svg \
    usr/share/icons/hicolor/16x16/apps/$id.png \
    usr/share/icons/hicolor/32x32/apps/$id.png \
    usr/share/icons/hicolor/48x48/apps/$id.png \
    usr/share/man/man1/pairsift.1.gz \
    usr/share/doc/pairsift/copyright \
    usr/share/doc/pairsift/changelog.gz; do
    [[ -f $root/$f ]] || fail "the package lacks /$f"
done
[[ -x $root/usr/bin/pairsift ]] || fail "/usr/bin/pairsift is not executable"
# One menu entry and one set of icons: nothing left under the program's plain name.
stale=$(find "$root/usr/share/applications" "$root/usr/share/icons" "$root/usr/share/metainfo" \
    -name 'pairsift.*' | sed "s|^$root||")
[[ -z $stale ]] || fail "the package still installs files under the plain name: $stale"
desktop=$root/usr/share/applications/$id.desktop
grep -qx "Icon=$id" "$desktop" || fail "the menu entry does not name the icon $id"

desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the menu entry"
# appstreamcli fails on warnings as well as errors.
appstreamcli validate --no-net "$root/usr/share/metainfo/$id.metainfo.xml" ||
    fail "appstreamcli rejects the metainfo file"
# The installed AppStream data as a software centre reads it: the component is found by its id and
# leads to the installed menu entry.
appstreamcli validate-tree --no-net "$root" || fail "appstreamcli rejects the installed tree"

lintian --fail-on error,warning --tag-display-limit 0 "$deb" || fail "lintian reports errors or warnings"
echo "package check: $(basename "$deb") passed"
