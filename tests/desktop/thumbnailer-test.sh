#!/usr/bin/env bash
# The thumbnailer as a file manager runs it: its Exec line from the installed
# vgaview.thumbnailer, with %s, %i and %o replaced. Each thumbnail is read by ImageMagick and
# held against the picture as ffmpeg decodes it, scaled by ImageMagick the way that every
# screen scales it (below, like). Where the viewer shows no picture, and where a thumbnail
# must not be written, it writes nothing, says why in one line and exits with 1.
#   thumbnailer-test.sh BUILD_FOLDER SOURCE_FOLDER
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR=$work/stage cmake --install "$build" >/dev/null
entry=$(find "$work/stage" -path '*/share/thumbnailers/vgaview.thumbnailer')
[ -n "$entry" ] || fail "no vgaview.thumbnailer installed"
grep -qx 'MimeType=image/x-ilbm;' "$entry" || fail "the thumbnailer is not for image/x-ilbm"
read -ra exec_line <<<"$(sed -n 's/^Exec=//p' "$entry")"
# The program runs from where it was installed to, under DESTDIR here.
exec_line[0]=$work/stage${exec_line[0]}

# thumbnail_words SIZE INPUT OUTPUT: the Exec line's words with the file manager's values in,
# in words; thumbnail SIZE INPUT OUTPUT runs them.
thumbnail_words() {
  local word
  words=()
  for word in "${exec_line[@]}"; do
    word=${word//%s/$1}
    word=${word//%i/$2}
    words+=("${word//%o/$3}")
  done
}
thumbnail() {
  thumbnail_words "$@"
  "${words[@]}"
}

# like PICTURE METHOD THUMBNAIL: the thumbnail differs from ImageMagick's scaling of ffmpeg's
# decoding of the picture by less than 3 per cent (root mean square); a shift of one pixel
# makes it 9 per cent or more. The methods: scale, the average of the pixels that each covers;
# sharp, each pixel repeated the whole number of times at or above the scale, then filtered
# linearly down to the size.
like() {
  local size width height resize
  size=$(identify -format '%wx%h' "$3")
  width=${size%x*} height=${size#*x}
  ffmpeg -nostdin -v error -y -i "$1" "$work/decoded.png"
  if [ "$2" = sharp ]; then
    resize=(-filter point -resize "$(( (width + 319) / 320 * 100 ))%x$(( (height + 199) / 200 * 100 ))%"
            -interpolate bilinear -distort Resize "$size!")
  else
    resize=("-$2" "$size!")
  fi
  convert "$work/decoded.png" "${resize[@]}" "$work/expected.png"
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
samples/testcard.lbm 200 scale
samples/testcard.lbm 512 sharp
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

# no_thumbnail SIZE INPUT OUTPUT WORDS [COMMAND...]: the thumbnailer, run under COMMAND where
# one is given, ends within 10 s with exit 1 and one line on standard error that says WORDS.
no_thumbnail() {
  thumbnail_words "$1" "$2" "$3"
  status=0
  timeout 10 "${@:5}" "${words[@]}" 2>"$work/error" || status=$?
  [ "$status" -eq 1 ] || fail "$2 -> $3: exit $status, not 1: $(cat "$work/error")"
  [ "$(wc -l <"$work/error")" -eq 1 ] || fail "$2 -> $3: not one line: $(cat "$work/error")"
  grep -qF "$4" "$work/error" || fail "$2 -> $3: \"$(cat "$work/error")\" does not say \"$4\""
}

# A file of which the viewer shows no picture gives no thumbnail, so that the file manager
# keeps its icon: a text file; a card cut inside its colour map, before its BODY; a file a
# byte over the viewer's 64,000 and a sparse one of 2 GiB; a FIFO and a device.
printf 'no picture here\n' >"$work/text.lbm"
head -c 500 "$source/samples/testcard.lbm" >"$work/truncated.lbm"
{ cat "$source/samples/testcard.lbm"; head -c $((64001 - $(stat -c %s "$source/samples/testcard.lbm"))) /dev/zero; } >"$work/large.lbm"
truncate -s 2G "$work/huge.lbm"
mkfifo "$work/fifo.lbm"
while read -r file words; do
  no_thumbnail 64 "$file" "$work/none.png" "$words"
  [ ! -e "$work/none.png" ] || fail "$file gave a thumbnail"
done <<CASES
$work/text.lbm no BMHD and CMAP
$work/truncated.lbm no BODY
$work/large.lbm larger than the viewer's 64000 bytes
$work/huge.lbm larger than the viewer's 64000 bytes
$work/fifo.lbm not a regular file
/dev/zero not a regular file
CASES

# The FIFO and the device are looked at, never opened: the open of a FIFO lets a writer that
# waits there go on, and that of a device may act on it (a serial line's modem lines rise).
if command -v strace >/dev/null; then
  for file in "$work/fifo.lbm" /dev/zero; do
    no_thumbnail 64 "$file" "$work/none.png" "not a regular file" \
      env ASAN_OPTIONS=detect_leaks=0 strace -qq -o "$work/calls" -e trace=open,openat
    ! grep -qF "\"$file\"" "$work/calls" || fail "$file was opened: $(grep -F "\"$file\"" "$work/calls")"
  done
fi

# Never over the picture, whatever the names, nor over a file that is not a PNG, through a
# link too; each file is left as it was.
cp "$source/samples/testcard.lbm" "$work/card.lbm"
ln "$work/card.lbm" "$work/hard-link.png"
ln -s text.lbm "$work/link.png"
thumbnail 64 "$work/card.lbm" "$work/earlier.png" || fail "a first thumbnail: exit $?"
while read -r input output words; do
  before=$(sha256sum <"$work/$output")
  no_thumbnail 64 "$work/$input" "$work/$output" "$words"
  [ "$(sha256sum <"$work/$output")" = "$before" ] || fail "$input -> $output: $output was changed"
done <<'CASES'
earlier.png card.lbm it exists and is not a PNG
card.lbm card.lbm it is the input file itself
card.lbm hard-link.png it is the input file itself
card.lbm text.lbm it exists and is not a PNG
card.lbm link.png it exists and is not a PNG
CASES
# Nor into what is not a file of its own, which would take the PNG in place: a FIFO, which
# would hang the file manager; a device; a descriptor.
mkfifo "$work/fifo.png"
for output in "$work/fifo.png" /dev/null /dev/stdout; do
  no_thumbnail 64 "$work/card.lbm" "$output" "it is not a new file or a PNG" >"$work/stdout"
  [ ! -s "$work/stdout" ] || fail "a thumbnail was written to $output"
done
# Nor does a FIFO hang it that takes an earlier PNG's place after the look at it, before its
# header is read: strace holds that open back until the FIFO is there.
if command -v strace >/dev/null; then
  cp "$work/earlier.png" "$work/race.png"
  : >"$work/race.log"
  thumbnail_words 64 "$work/card.lbm" "$work/race.png"
  ASAN_OPTIONS=detect_leaks=0 timeout 10 strace -qq -o "$work/race.log" -P "$work/race.png" \
    -e inject=openat:delay_enter=1500000:when=1 "${words[@]}" 2>"$work/error" &
  racing=$!
  for _ in $(seq 500); do grep -q stat "$work/race.log" && break; sleep 0.01; done
  rm "$work/race.png"
  mkfifo "$work/race.png"
  status=0
  wait "$racing" || status=$?
  [ "$status" -eq 1 ] || fail "a FIFO in an earlier PNG's place: exit $status, not 1: $(cat "$work/error")"
  grep -qF "it is not a new file or a PNG" "$work/error" || fail "a FIFO in an earlier PNG's place: $(cat "$work/error")"
fi
# A PNG, such as an earlier thumbnail, is replaced.
thumbnail 64 "$work/card.lbm" "$work/earlier.png" || fail "replacing a thumbnail: exit $?"

# Out of memory is one line and exit 1, not an abort. (A build with AddressSanitizer reserves
# terabytes of address space before main, so there the limit cannot be tried.)
if prlimit --as=40000000 "${exec_line[0]}" --version >/dev/null 2>&1; then
  no_thumbnail 4096 "$work/card.lbm" "$work/none.png" "out of memory" prlimit --as=40000000
  [ ! -e "$work/none.png" ] || fail "out of memory, a thumbnail was written"
fi

# Refusals of the command line: one line, the exit code, and nothing written.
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
echo "thumbnails as the viewer shows the pictures, and none where it shows none or must not write"
