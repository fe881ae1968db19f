#!/usr/bin/env bash
# Each tool's bash completion, with bash-completion's own functions, in a folder of pictures
# and other files: the words that a Tab offers after each command line. The tools' completions
# are made from their tables of options; these cases hold them to what the programs take.
#   completion-test.sh COMPLETIONS_FOLDER
set -euo pipefail
completions=$(cd "$1" && pwd)
bash_completion=/usr/share/bash-completion/bash_completion
[ -r "$bash_completion" ] || { echo "completion test skipped: bash-completion is not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
touch card.lbm SHIP.IFF screen.png photo.jpg notes.txt colours.gpl
mkdir folder DOS

# offered LINE: what completing the last word of LINE offers, sorted, one line. A LINE that
# ends in a blank completes a new, empty word.
offered() {
  bash --norc --noprofile -c '
    . "$1"
    read -ra COMP_WORDS <<<"$2"
    [[ $2 == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$2
    COMP_POINT=${#COMP_LINE}
    . "$3/${COMP_WORDS[0]}"
    function=$(complete -p "${COMP_WORDS[0]}" | sed -E "s/.* -F ([^ ]+) .*/\1/")
    "$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort | tr "\n" " "
  ' offered "$bash_completion" "$1" "$completions"
}

failures=0
while IFS='|' read -r line expected; do
  got=$(offered "$line")
  if [ "${got% }" != "$expected" ]; then
    echo "FAIL: \"$line\" offered \"${got% }\", not \"$expected\""
    failures=$((failures + 1))
  fi
done <<'CASES'
vgaview |DOS SHIP.IFF card.lbm folder
vgaview card.lbm |
vgaview-explain --|-- --help --version
vgaview-explain |DOS SHIP.IFF card.lbm folder
vgaview-explain -- |DOS SHIP.IFF card.lbm folder
vgaview-explain card.lbm |
vgaview-snap |DOS folder screen.png
vgaview-snap --version |DOS folder screen.png
vgaview-snap -|-- --cycles --help --version -h
vgaview-snap out.png |DOS SHIP.IFF card.lbm folder
vgaview-snap out.png card.lbm --|
vgaview-snap --cy|--cycles
vgaview-snap --cycles |DOS folder screen.png
vgaview-snap --cycles=s|screen.png
vgaview-snap --cycles out.png |DOS SHIP.IFF card.lbm folder
vgaview-snap --cycles out.png card.lbm |
vgaview-snap --cycles=out.png |DOS SHIP.IFF card.lbm folder
vgaview-make --fi|--fit
vgaview-make --fit |crop letterbox none stretch
vgaview-make --scale=|nearest smooth
vgaview-make --palette |DOS SHIP.IFF card.lbm colours.gpl folder screen.png
vgaview-make --palette=c|card.lbm colours.gpl
vgaview-make --palette colours.gpl |DOS SHIP.IFF card.lbm folder
vgaview-make --transparent |
vgaview-make --reserve=|
vgaview-make --reserve 240-255 OUT.LBM |DOS SHIP.IFF card.lbm folder photo.jpg screen.png
vgaview-make --dither=n|none
vgaview-make |DOS SHIP.IFF card.lbm folder
vgaview-make --fit crop OUT.LBM |DOS SHIP.IFF card.lbm folder photo.jpg screen.png
vgaview-make OUT.LBM photo.jpg |
vgaview-make -|-- --dither --fit --help --one-palette --output-folder --palette --reserve --scale --transparent --version -h -o
vgaview-make --o|--one-palette --output-folder
vgaview-make -o |DOS folder
vgaview-make --output-folder |DOS folder
vgaview-make --output-folder=D|DOS
vgaview-make -o DOS |DOS SHIP.IFF card.lbm folder photo.jpg screen.png
vgaview-make -oDOS |DOS SHIP.IFF card.lbm folder photo.jpg screen.png
vgaview-make --output-folder=DOS photo.jpg |DOS SHIP.IFF card.lbm folder photo.jpg screen.png
vgaview-make --fit crop -o DOS card.lbm |DOS SHIP.IFF card.lbm folder photo.jpg screen.png
vgaview-make -o DOS --dither |full none
vgaview-make -o DOS --one-palette |DOS SHIP.IFF card.lbm folder photo.jpg screen.png
vgaview-make -- -o |DOS SHIP.IFF card.lbm folder photo.jpg screen.png
CASES
[ "$failures" -eq 0 ] && echo "each tool's words complete"
exit $((failures > 0))
