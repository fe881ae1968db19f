#!/usr/bin/env bash
# Builds the Debian package from the build folder and installs it with apt-get on a bare Debian
# of this machine's release, in a chroot, as a new user would: then the installed programs must
# run from any folder, and the manual page must open.
#   install-test.sh BUILD_FOLDER
# Exits 77 (skipped) where no chroot can be made: not root, or no debootstrap. The bare Debian
# is made once and kept in /var/tmp/vgaview-package-test-SUITE; each run works on a copy.
set -euo pipefail
build=$(cd "$1" && pwd)

skip() { echo "package test skipped: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "making a chroot needs root"
command -v debootstrap >/dev/null || skip "debootstrap is not installed"

. /etc/os-release
suite=${VERSION_CODENAME:?no release name in /etc/os-release}
mirror=$(awk '/^URIs:/{print $2; exit}' /etc/apt/sources.list.d/*.sources 2>/dev/null || true)
[ -n "$mirror" ] || mirror=$(awk '/^deb /{print $2; exit}' /etc/apt/sources.list 2>/dev/null || true)
[ -n "$mirror" ] || skip "no Debian mirror in this machine's apt sources"

work=$(mktemp -d /var/tmp/vgaview-package-XXXXXX)
root=$work/root
cleanup() {
  umount "$root/proc" 2>/dev/null || true
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/package" >"$work/cpack.log" \
  || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/package/vgaview_*.deb)
echo "built $(basename "$deb")"

base=/var/tmp/vgaview-package-test-$suite
if [ ! -f "$base/.made" ]; then
  rm -rf "$base"
  debootstrap --variant=minbase "$suite" "$base" "$mirror" >"$work/debootstrap.log" 2>&1 \
    || { tail -20 "$work/debootstrap.log"; skip "debootstrap could not make a bare $suite"; }
  touch "$base/.made"
fi
cp -a "$base/." "$root/"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
mount -t proc proc "$root/proc"
cp "$deb" "$root/tmp/"

in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root "$@"; }
in_root apt-get update -qq
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "/tmp/$(basename "$deb")" man-db >"$work/apt.log" 2>&1 \
  || { tail -30 "$work/apt.log"; exit 1; }

# From a folder that holds nothing of the project.
in_root sh -c 'mkdir -p /srv/elsewhere && cd /srv/elsewhere &&
  vgaview-snap out.png /usr/share/vgaview/testcard.lbm && [ -s out.png ] &&
  vgaview-explain /usr/share/vgaview/testcard.lbm | tail -n 1 | grep -qx "screen: the picture" &&
  vgaview-snap --version && [ -s /usr/share/vgaview/VGAVIEW.EXE ]'
# The page's words, however man justifies and breaks its lines.
in_root sh -c 'man -P cat vgaview 2>/dev/null | tr -s " \n" "  " | grep -q "vgaview - show a 320 x 200"' \
  || { echo "man vgaview did not open the page"; exit 1; }
echo "installed and ran on a bare Debian $suite"
