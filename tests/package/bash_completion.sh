#!/usr/bin/env bash
# What the bash completion of songsieve-cli offers after a few typed words.
#   bash_completion.sh COMPLETION_FILE
set -uo pipefail
source "$1"
failures=0

# line (the words, the last one being completed) | the offers, in order
cases=(
  "songsieve-cli s|search script"
  "songsieve-cli search --f|--folder --format"
  "songsieve-cli search --format c|csv"
  "songsieve-cli mark --same name,a|name,artist name,album"
  "songsieve-cli search --same name,s|name,sound"
  "songsieve-cli delete --rule bitrate|bitrate-highest bitrate-lowest"
  "songsieve-cli delete --rule k|kind="
  "songsieve-cli mark --keep bitrate-highest,artwork-w|bitrate-highest,artwork-with bitrate-highest,artwork-without"
  "songsieve-cli mark --k|--keep"
  "songsieve-cli search --match time,n|time,names"
  "songsieve-cli search --m|--match --map-folder"
  "songsieve-cli search --d|--demo"
  "songsieve-cli search --q|--quiet"
  "songsieve-cli delete --d|--demo --delete-files --dry-run"
  "songsieve-cli delete -l lib.xml -n|-n"
  "songsieve-cli delete --me|--merge"
  "songsieve-cli mark -r|-r"
  "songsieve-cli mark -n|"
  "songsieve-cli script -l|-l"
  "songsieve-cli search -f j|json"
  "songsieve-cli search --format=c|csv"
  "songsieve-cli search --format = j|json"
  "songsieve-cli search --format =|tsv csv json html"
  "songsieve-cli delete --rule=bitrate|bitrate-highest bitrate-lowest"
  "songsieve-cli mark --same=name,a|name,artist name,album"
  "songsieve-cli delete -r s|size-largest size-smallest"
  "songsieve-cli mark --y|"
  "songsieve-cli delete --a|--allow-missing"
  "songsieve-cli mark --allow|"
  "songsieve-cli search --map|--map-folder"
  "songsieve-cli search --map-folder C:/Music/|"
  "songsieve-cli script --|--library --itunes-version --version --help"
  "songsieve-cli u|undo"
  "songsieve-cli undo --l|--list --library"
  "songsieve-cli undo --f|--folder"
  "songsieve-cli mark --sort bitrate:|bitrate:desc"
  "songsieve-cli search --playlist |"
  "songsieve-cli frobnicate --|"
)
for c in "${cases[@]}"; do
    line=${c%%|*} want=${c#*|}
    read -ra COMP_WORDS <<<"$line"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _songsieve_cli
    got="${COMPREPLY[*]}"
    if [ "$got" != "$want" ]; then
        echo "'$line': offered '$got', expected '$want'"; failures=$((failures + 1))
    fi
done
[ "$failures" -eq 0 ] && echo "${#cases[@]} completions as expected"
exit $((failures > 0))
