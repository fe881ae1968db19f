#!/usr/bin/env bash
# Each tool's bash completion, with bash-completion's own functions, in a folder of pictures
# and other files: the words that a Tab offers after each command line.
#   completion-test.sh COMPLETIONS_FOLDER
set -euo pipefail
completions=$(cd "$1" && pwd)
bash_completion=/usr/share/bash-completion/bash_completion
[ -r "$bash_completion" ] || { echo "completion test skipped: bash-completion is not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
touch card.lbm SHIP.IFF screen.png photo.jpg notes.txt
mkdir folder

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
    printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "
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
vgaview |SHIP.IFF card.lbm folder
vgaview card.lbm |
vgaview-explain --|-- --help --version
vgaview-explain |SHIP.IFF card.lbm folder
vgaview-explain -- |SHIP.IFF card.lbm folder
vgaview-explain card.lbm |
vgaview-snap |folder screen.png
vgaview-snap --version |folder screen.png
vgaview-snap out.png |SHIP.IFF card.lbm folder
vgaview-snap out.png card.lbm --|
vgaview-snap --cy|--cycles
vgaview-snap --cycles |folder screen.png
vgaview-snap --cycles out.png |SHIP.IFF card.lbm folder
vgaview-make --fi|--fit
vgaview-make --fit |crop letterbox stretch
vgaview-make --dither=n|none
vgaview-make |SHIP.IFF card.lbm folder
vgaview-make --fit crop OUT.LBM |SHIP.IFF card.lbm folder photo.jpg screen.png
vgaview-make OUT.LBM photo.jpg |
CASES
[ "$failures" -eq 0 ] && echo "each tool's words complete"
exit $((failures > 0))
