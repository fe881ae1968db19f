#!/usr/bin/env bash
# Builds the Debian package (scripts/build-deb, in BUILD_FOLDER/deb) and installs it with
# apt-get on a bare Debian of this machine's release, in a chroot, as a new user would. Then,
# as a user who is not root: the installed programs run from any folder, the manual page
# opens, the desktop entry is valid and is the default for IFF pictures, the thumbnailer's
# Exec line makes a PNG of the size asked for, lintian finds no error or warning, and bash
# completes a tool's option.
#   install-test.sh BUILD_FOLDER
# Exits 77 (skipped) where no chroot can be made: not root, or no debootstrap. The bare Debian
# is made once and kept in /var/tmp/vgaview-package-test-SUITE; each run works on a copy.
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$(dirname "$0")/../.." && pwd)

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

deb=$("$source/scripts/build-deb" "$build/deb" | tail -n 1)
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
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "/tmp/$(basename "$deb")" \
  man-db desktop-file-utils xdg-utils bash-completion lintian file >"$work/apt.log" 2>&1 \
  || { tail -30 "$work/apt.log"; exit 1; }
in_root useradd --create-home viewer
# as_user SCRIPT: SCRIPT run by sh -e as the user "viewer", in a folder that holds nothing of
# the project, so that each of its commands must succeed.
as_user() {
  chroot --userspec=viewer:viewer "$root" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/home/viewer \
    sh -euc 'mkdir -p "$HOME/elsewhere" && cd "$HOME/elsewhere" && eval "$1"' as_user "$1"
}
check() {
  local what=$1
  shift
  as_user "$1" || { echo "FAIL: $what"; exit 1; }
}

check "the programs run on a copy of the test card" '
  cp /usr/share/vgaview/testcard.lbm .
  vgaview-snap out.png testcard.lbm
  file out.png | grep -q "PNG image data, 320 x 200"
  vgaview-explain testcard.lbm | tail -n 1 | grep -qx "screen: the picture"
  vgaview-snap --version
  test -s /usr/share/vgaview/VGAVIEW.EXE
  test -s /usr/share/vgaview/web/vgaview.wasm'
# The page's words, however man justifies and breaks its lines.
check "man vgaview opens the page" 'man -P cat vgaview 2>/dev/null | tr -s " \n" "  " | grep -q "vgaview - show a 320 x 200"'
check "the desktop entry is valid" 'desktop-file-validate /usr/share/applications/vgaview.desktop'
check "vgaview is the default for image/x-ilbm" '[ "$(xdg-mime query default image/x-ilbm)" = vgaview.desktop ]'
# The Exec line's words, with the values that a file manager puts in.
check "the thumbnailer makes a PNG of the size asked for" '
  cp /usr/share/vgaview/testcard.lbm card.lbm
  line=$(sed -n "s/^Exec=//p" /usr/share/thumbnailers/vgaview.thumbnailer)
  line=$(printf %s "$line" | sed "s|%s|256|; s|%i|$PWD/card.lbm|; s|%o|$PWD/thumbnail.png|")
  $line
  file thumbnail.png | grep -q "PNG image data, 256 x 192"'
check "lintian finds no error or warning" '
  cp /tmp/vgaview_*.deb .
  lintian vgaview_*.deb >lintian.txt 2>&1 || { cat lintian.txt; exit 1; }
  if grep -E "^[EW]: " lintian.txt; then exit 1; fi'
# The completion that a Tab after "vgaview-make --fi" offers, as bash-completion loads it.
cat >"$root/tmp/complete-fit.sh" <<'SCRIPT'
. /usr/share/bash-completion/bash_completion
COMP_WORDS=(vgaview-make --fi)
COMP_CWORD=1
COMP_LINE="vgaview-make --fi"
COMP_POINT=${#COMP_LINE}
_completion_loader vgaview-make
function=$(complete -p vgaview-make | sed -E 's/.* -F ([^ ]+) .*/\1/')
"$function" vgaview-make --fi vgaview-make
[ "${COMPREPLY[*]}" = --fit ]
SCRIPT
check "bash completes vgaview-make --fi to --fit" 'bash --norc /tmp/complete-fit.sh'
echo "installed and ran on a bare Debian $suite"
