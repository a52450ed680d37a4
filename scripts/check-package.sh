#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package from a configured and built build folder into a temporary folder,
# unpacks it into a temporary root and checks what it installs: the files a desktop needs, the menu
# entry and the AppStream data against their validators, Depends computed from the libraries, and
# lintian with no errors.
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

root=$work/root
dpkg -x "$deb" "$root"
for f in usr/bin/pairsift \
    usr/share/applications/pairsift.desktop \
    usr/share/metainfo/pairsift.metainfo.xml \
    usr/share/icons/hicolor/scalable/apps/pairsift.svg \
    usr/share/icons/hicolor/16x16/apps/pairsift.png \
    usr/share/icons/hicolor/32x32/apps/pairsift.png \
    usr/share/icons/hicolor/48x48/apps/pairsift.png \
    usr/share/man/man1/pairsift.1.gz \
    usr/share/doc/pairsift/copyright \
    usr/share/doc/pairsift/changelog.gz; do
    [[ -f $root/$f ]] || fail "the package lacks /$f"
done
[[ -x $root/usr/bin/pairsift ]] || fail "/usr/bin/pairsift is not executable"

desktop-file-validate "$root/usr/share/applications/pairsift.desktop" ||
    fail "desktop-file-validate rejects the menu entry"
# The component id stays the program's plain name until the project has a domain of its own to
# build a reverse-domain id from; every other finding fails the check.
appstreamcli validate --no-net --override=cid-desktopapp-is-not-rdns=info \
    "$root/usr/share/metainfo/pairsift.metainfo.xml" ||
    fail "appstreamcli rejects the metainfo file"

# Errors fail (and so does lintian failing to run); warnings are shown for the record.
lintian --fail-on error --tag-display-limit 0 "$deb" || fail "lintian reports errors"
echo "package check: $(basename "$deb") passed"
