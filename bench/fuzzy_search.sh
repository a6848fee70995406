#!/bin/sh
# Whole processes, from exec to exit, side by side in one run: songsieve-cli search of one library
# with the looser matching off (--same name,artist,time) and on (the same with --match
# time,names,artists). A fifth of the titles carry a version suffix or a "feat." credit, a tenth of
# the artists a leading "The", so the keys are made the slow way as often as a real library makes them.
# Each figure is the median of ROUNDS runs taken in turn; the ratio is of the medians.
#
#   bench/fuzzy_search.sh [TRACKS, default 100000] [ROUNDS, default 5]
# Run from the source folder; BUILD names the build folder (default build). Needs python3 and
# /usr/bin/time. The programs run with a throwaway HOME and XDG folders.
set -eu

tracks=${1:-100000}
rounds=${2:-5}
build=${BUILD:-build}
cli="$build/songsieve-cli"
[ -x "$cli" ] || { echo "not built: $cli" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
library="$work/library.xml"
echo "generating $tracks tracks ..." >&2
python3 tests/fixtures/genlib.py --tracks "$tracks" --dead 0 --seed 7 --out "$work/plain.xml" >/dev/null
python3 - "$work/plain.xml" "$library" <<'PY'
import random, re, sys
rng = random.Random(7)
suffixes = [" (Remastered 2009)", " - Single Version", " [Bonus Track]", " (feat. Guest Star)",
            " - Live", " (Radio Edit)", " ft. Someone Else", " (Acoustic)"]
def name(m):
    s = m.group(1)
    if rng.random() < 0.2:
        s += rng.choice(suffixes).replace("&", "&amp;")
    return "<key>Name</key><string>%s</string>" % s
def artist(m):
    s = m.group(1)
    if rng.random() < 0.1:
        s = "The " + s
    return "<key>Artist</key><string>%s</string>" % s
text = open(sys.argv[1], encoding="utf-8").read()
text = re.sub(r"<key>Name</key><string>([^<]*)</string>", name, text)
text = re.sub(r"<key>Artist</key><string>([^<]*)</string>", artist, text)
open(sys.argv[2], "w", encoding="utf-8").write(text)
PY
mkdir -p "$work/home/.config" "$work/home/.local/share" "$work/home/.local/state"

timed() {
    env HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
        XDG_STATE_HOME="$work/home/.local/state" \
        /usr/bin/time -f '%e' -o "$work/time" "$@" >"$work/out" 2>"$work/err" || {
        echo "failed: $*" >&2
        tail -5 "$work/err" >&2
        exit 1
    }
    cat "$work/time"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

: >"$work/exact"; : >"$work/fuzzy"
timed "$cli" search --quiet --library "$library" --same name,artist,time >/dev/null
timed "$cli" search --quiet --library "$library" --same name,artist,time --match time,names,artists >/dev/null
i=0
while [ "$i" -lt "$rounds" ]; do
    i=$((i + 1))
    e=$(timed "$cli" search --quiet --library "$library" --same name,artist,time); echo "$e" >>"$work/exact"
    exactRows=$(($(wc -l <"$work/out") - 1))
    f=$(timed "$cli" search --quiet --library "$library" --same name,artist,time --match time,names,artists)
    echo "$f" >>"$work/fuzzy"
    fuzzyRows=$(($(wc -l <"$work/out") - 1))
    echo "round $i: exact ${e}s ($exactRows rows), fuzzy ${f}s ($fuzzyRows rows)" >&2
done
exact=$(median <"$work/exact")
fuzzy=$(median <"$work/fuzzy")
echo "tracks: $tracks; rounds: $rounds; median exact: ${exact}s; median fuzzy: ${fuzzy}s"
awk -v e="$exact" -v f="$fuzzy" 'BEGIN { printf "fuzzy / exact: %.2f\n", f / e }'
