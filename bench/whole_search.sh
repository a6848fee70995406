#!/bin/sh
# Whole processes, as a user runs them, from exec to exit, side by side in one run:
#   songsieve-cli search against the bare libxml2 walk of the same file,
#   Python's plistlib loading and grouping (bench/plistlib_peer.py) against the search,
#   the search's peak resident memory,
#   songsieve-cli delete of most duplicates (tracks only, no files) against the search.
# Each figure is the median of ROUNDS runs taken in turn; the ratios are of the medians.
#
#   bench/whole_search.sh [walk|python|peak|delete] [TRACKS, default 100000] [ROUNDS, default 3]
# All four are measured in every run; the first argument says which figure comes last.
# Run from the source folder; BUILD names the build folder (default build). Needs python3 and
# /usr/bin/time. The programs run with a throwaway HOME and XDG folders: no user settings are read
# or written.
set -eu

last=${1:-walk}
case "$last" in walk|python|peak|delete) ;; *) echo "usage: $0 [walk|python|peak|delete] [TRACKS] [ROUNDS]" >&2; exit 2;; esac
tracks=${2:-100000}
rounds=${3:-3}
build=${BUILD:-build}
cli="$build/songsieve-cli"
walk="$build/bench/bench_bare_walk"
for program in "$cli" "$walk"; do
    [ -x "$program" ] || { echo "not built: $program" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
library="$work/library.xml"
echo "generating $tracks tracks (with their files) ..." >&2
python3 tests/fixtures/genlib.py --tracks "$tracks" --dead 0 --seed 1 --root "$work/files" --make-files \
    --out "$library" >/dev/null
mkdir -p "$work/home/.config" "$work/home/.local/share" "$work/home/.local/state"

# Runs a command with the throwaway home; prints "WALL_SECONDS PEAK_KB".
timed() {
    env HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
        XDG_STATE_HOME="$work/home/.local/state" \
        /usr/bin/time -f '%e %M' -o "$work/time" "$@" >"$work/out" 2>"$work/err" || {
        echo "failed: $*" >&2
        tail -5 "$work/err" >&2
        exit 1
    }
    cat "$work/time"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

: >"$work/walk"; : >"$work/search"; : >"$work/peak"; : >"$work/python"; : >"$work/delete"
# One warm-up of each, not counted.
timed "$walk" "$library" >/dev/null
timed "$cli" search --library "$library" >/dev/null
i=0
while [ "$i" -lt "$rounds" ]; do
    i=$((i + 1))
    set -- $(timed "$walk" "$library"); echo "$1" >>"$work/walk"; w=$1
    set -- $(timed "$cli" search --library "$library"); echo "$1" >>"$work/search"; echo "$2" >>"$work/peak"; s=$1
    rows=$(($(wc -l <"$work/out") - 1))
    set -- $(timed python3 bench/plistlib_peer.py "$library" Music); echo "$1" >>"$work/python"; p=$1
    cp "$library" "$work/copy.xml"
    set -- $(timed "$cli" delete --library "$work/copy.xml" --rule bitrate-highest --except-one --yes); d=$1
    echo "$d" >>"$work/delete"
    deleted=$(awk 'NF == 0 { exit } { n++ } END { print n - 1 }' "$work/out")
    echo "round $i: bare walk $w s; search $s s ($rows rows); python plistlib $p s; delete $d s ($deleted tracks deleted)"
done

w=$(median <"$work/walk"); s=$(median <"$work/search"); p=$(median <"$work/python"); d=$(median <"$work/delete")
m=$(median <"$work/peak")
echo "medians: bare walk $w s; search $s s; python plistlib $p s; delete $d s (delete - search: $(echo "$d $s" | awk '{ printf "%.2f", $1 - $2 }') s)"
line_walk="whole search / bare walk: $(echo "$s $w" | awk '{ printf "%.2f", $1 / $2 }')"
line_python="python plistlib / whole search: $(echo "$p $s" | awk '{ printf "%.2f", $1 / $2 }')"
line_peak="peak MB, whole search at $((tracks / 1000))k: $(echo "$m" | awk '{ printf "%.1f", $1 * 1024 / 1000000 }')"
line_delete="delete / bare walk: $(echo "$d $w" | awk '{ printf "%.2f", $1 / $2 }')"
for name in walk python peak delete; do
    [ "$name" = "$last" ] || eval "echo \"\$line_$name\""
done
eval "echo \"\$line_$last\""
