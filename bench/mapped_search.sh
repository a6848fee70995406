#!/bin/sh
# Whole processes, from exec to exit, side by side in one run: songsieve-cli search of a library whose
# locations name the folders of another computer (C:/Users/old/Music/iTunes/iTunes Media/...), with
# --map-folder pointing them here, against the search of the same library with its locations
# pointing here already (the floor). Then the artist folders are renamed into capitals, so that every
# track's file is found only by ignoring letter case, and the mapped search is timed again.
# Each figure is the median of ROUNDS runs taken in turn; the ratios are of the medians.
#
#   bench/mapped_search.sh [TRACKS, default 100000] [ROUNDS, default 3]
# Run from the source folder; BUILD names the build folder (default build). Needs python3 and
# /usr/bin/time. The programs run with throwaway homes: no user settings are read or written.
set -eu

tracks=${1:-100000}
rounds=${2:-3}
build=${BUILD:-build}
cli="$build/songsieve-cli"
[ -x "$cli" ] || { echo "not built: $cli" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
here="$work/files"
echo "generating $tracks tracks (with their files) ..." >&2
python3 tests/fixtures/genlib.py --tracks "$tracks" --dead 0 --seed 1 --root "$here" --make-files \
    --out "$work/here.xml" >/dev/null
# The same library as the other computer wrote it.
sed "s|file://$here/|file://localhost/C:/Users/old/Music/iTunes/iTunes%20Media/|g" "$work/here.xml" >"$work/other.xml"

# Runs a command with a throwaway home of its own name; prints "WALL_SECONDS".
timed() {
    home="$work/home-$1"; shift
    mkdir -p "$home/.config" "$home/.local/share" "$home/.local/state"
    env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
        XDG_STATE_HOME="$home/.local/state" \
        /usr/bin/time -f '%e' -o "$work/time" "$@" >"$work/out" 2>"$work/err" || {
        echo "failed: $*" >&2
        tail -5 "$work/err" >&2
        exit 1
    }
    cat "$work/time"
}
dead() { awk -F '\t' 'NR == 1 { for (i = 1; i <= NF; i++) if ($i == "isdead") c = i; next } $c == 1 { n++ } END { print n + 0 }' "$work/out"; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
map="C:/Users/old/Music/iTunes/iTunes Media/=$here"

: >"$work/floor"; : >"$work/mapped"; : >"$work/cased"
timed floor "$cli" search --library "$work/here.xml" >/dev/null
timed mapped "$cli" search --library "$work/other.xml" --map-folder "$map" >/dev/null
i=0
while [ "$i" -lt "$rounds" ]; do
    i=$((i + 1))
    f=$(timed floor "$cli" search --library "$work/here.xml"); echo "$f" >>"$work/floor"; fd=$(dead)
    m=$(timed mapped "$cli" search --library "$work/other.xml" --map-folder "$map"); echo "$m" >>"$work/mapped"; md=$(dead)
    echo "round $i: search here $f s ($fd dead rows); mapped search $m s ($md dead rows)"
done

# Every artist folder in capitals: the library's names now differ in case from the disk's.
for d in "$here"/*/*/; do
    up=$(dirname "$d")/$(basename "$d" | tr '[:lower:]' '[:upper:]')
    [ "$d" = "$up/" ] || mv "$d" "$up"
done
timed mapped "$cli" search --library "$work/other.xml" --map-folder "$map" >/dev/null
i=0
while [ "$i" -lt "$rounds" ]; do
    i=$((i + 1))
    c=$(timed mapped "$cli" search --library "$work/other.xml" --map-folder "$map"); echo "$c" >>"$work/cased"; cd=$(dead)
    echo "round $i: mapped search, every artist folder in another case $c s ($cd dead rows)"
done

f=$(median <"$work/floor"); m=$(median <"$work/mapped"); c=$(median <"$work/cased")
echo "medians: search here $f s; mapped search $m s; mapped, names in another case $c s"
echo "mapped, names in another case / search here: $(echo "$c $f" | awk '{ printf "%.2f", $1 / $2 }')"
echo "mapped search / search here: $(echo "$m $f" | awk '{ printf "%.2f", $1 / $2 }')"
