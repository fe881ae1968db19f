#!/usr/bin/env bash
# The thumbnailer as a file manager runs it: its Exec line from the installed
# vgaview.thumbnailer, with %s, %i and %o replaced. Each thumbnail is read by ImageMagick and
# held against the picture as ffmpeg decodes it, scaled by ImageMagick with the method meant
# (-scale averages the pixels that each covers, -sample repeats them).
#   thumbnailer-test.sh BUILD_FOLDER SOURCE_FOLDER
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

DESTDIR=$work/stage cmake --install "$build" >/dev/null
entry=$(find "$work/stage" -path '*/share/thumbnailers/vgaview.thumbnailer')
[ -n "$entry" ] || fail "no vgaview.thumbnailer installed"
grep -qx 'MimeType=image/x-ilbm;' "$entry" || fail "the thumbnailer is not for image/x-ilbm"
read -ra exec_line <<<"$(sed -n 's/^Exec=//p' "$entry")"
# The program runs from where it was installed to, under DESTDIR here.
exec_line[0]=$work/stage${exec_line[0]}

# thumbnail SIZE INPUT OUTPUT: the Exec line's words with the file manager's values in.
thumbnail() {
  local words=() word
  for word in "${exec_line[@]}"; do
    word=${word//%s/$1}
    word=${word//%i/$2}
    words+=("${word//%o/$3}")
  done
  "${words[@]}"
}

# like PICTURE METHOD THUMBNAIL: the thumbnail differs from ImageMagick's scaling of ffmpeg's
# decoding of the picture by less than 3 per cent (root mean square); a shift of one pixel
# makes it 9 per cent or more.
like() {
  local size
  size=$(identify -format '%wx%h' "$3")
  ffmpeg -nostdin -v error -y -i "$1" "$work/decoded.png"
  convert "$work/decoded.png" "-$2" "$size!" "$work/expected.png"
  # compare exits 1 when the pictures differ at all.
  difference=$(compare -metric RMSE "$3" "$work/expected.png" null: 2>&1 | sed 's/.*(\(.*\))/\1/' || true)
  awk -v d="$difference" 'BEGIN { exit !(d < 0.03) }'
}

# Each picture at sizes smaller and larger than the screen.
while read -r picture size method; do
  height=$(( (size * 3 + 2) / 4 ))
  thumbnail "$size" "$source/$picture" "$work/thumbnail.png" || fail "$picture at $size: exit $?"
  [ "$(identify -format '%wx%h' "$work/thumbnail.png")" = "${size}x$height" ] \
    || fail "$picture at $size is $(identify -format '%wx%h' "$work/thumbnail.png")"
  like "$source/$picture" "$method" "$work/thumbnail.png" || fail "$picture at $size differs by $difference"
done <<'CASES'
samples/testcard.lbm 128 scale
samples/testcard.lbm 300 scale
samples/testcard.lbm 512 sample
tests/pictures/jungle-pbm.lbm 256 scale
CASES

# A read-only picture under a path longer than an MS-DOS command line still gives its
# picture: the viewer opens a copy of it.
deep=$work/$(printf 'folder-%02d/' $(seq 1 12))
mkdir -p "$deep"
cp "$source/samples/testcard.lbm" "$deep/card.lbm"
chmod 444 "$deep/card.lbm"
thumbnail 128 "$deep/card.lbm" "$work/deep.png" || fail "a deep read-only picture: exit $?"
like "$deep/card.lbm" scale "$work/deep.png" || fail "a deep read-only picture differs by $difference"

# What the viewer shows of a file that is no picture, or one over 64,000 bytes: black.
printf 'no picture here\n' >"$work/text.lbm"
{ cat "$source/samples/testcard.lbm"; head -c 50000 /dev/zero; } >"$work/large.lbm"
for file in text.lbm large.lbm; do
  thumbnail 64 "$work/$file" "$work/black.png" || fail "$file: exit $?"
  [ "$(identify -format '%wx%h %[max]' "$work/black.png")" = "64x48 0" ] || fail "$file is not a black 64x48"
done

# Refusals: one line, the exit code, and nothing written.
while read -r size input code; do
  rm -f "$work/refused.png"
  status=0
  thumbnail "$size" "$input" "$work/refused.png" 2>"$work/error" || status=$?
  [ "$status" -eq "$code" ] || fail "size $size of $input: exit $status, not $code"
  [ ! -e "$work/refused.png" ] || fail "size $size of $input wrote a PNG"
  [ -s "$work/error" ] || fail "size $size of $input: no message"
done <<CASES
0 $source/samples/testcard.lbm 2
4097 $source/samples/testcard.lbm 2
12x $source/samples/testcard.lbm 2
128 $work/missing.lbm 1
128 $work 1
CASES
echo "thumbnails as the viewer shows the pictures"
