#!/bin/sh
# Whole processes, as a user runs them, from exec to exit: songsieve-cli delete of most duplicates
# with their files (the journal written before each chunk, the library copied first), then
# songsieve-cli undo of that deletion, against it. After each undo the library must read back, as
# a property list, equal to the one before (Python's plistlib), and every file must be back.
# Each figure is the median of ROUNDS runs taken in turn; the ratio is of the medians.
#
#   bench/undo_whole.sh [TRACKS, default 34000] [ROUNDS, default 3]
# Run from the source folder; BUILD names the build folder (default build). Needs python3 and
# /usr/bin/time. The programs run with a throwaway HOME and XDG folders.
set -eu

tracks=${1:-34000}
rounds=${2:-3}
build=${BUILD:-build}
cli="$build/songsieve-cli"
[ -x "$cli" ] || { echo "not built: $cli" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
library="$work/library.xml"
echo "generating $tracks tracks (with their files) ..." >&2
python3 tests/fixtures/genlib.py --tracks "$tracks" --dead 0 --seed 1 --root "$work/files" --make-files \
    --out "$library" >/dev/null
cp "$library" "$work/original.xml"
mkdir -p "$work/home/.config" "$work/home/.local/share" "$work/home/.local/state"
files_before=$(find "$work/files" -type f | wc -l)

# Runs a command with the throwaway home; prints "WALL_SECONDS PEAK_KB". ALLOWED (default 0) is the
# highest exit status taken as a run: the delete ends with 1 when a file stays (another track names it).
timed() {
    status=0
    env HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
        XDG_STATE_HOME="$work/home/.local/state" \
        /usr/bin/time -f '%e %M' -o "$work/time" "$@" >"$work/out" 2>"$work/err" || status=$?
    if [ "$status" -gt "${ALLOWED:-0}" ]; then
        echo "failed ($status): $*" >&2
        tail -5 "$work/err" >&2
        exit 1
    fi
    tail -1 "$work/time"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

: >"$work/delete"; : >"$work/undo"
i=0
while [ "$i" -lt "$rounds" ]; do
    i=$((i + 1))
    set -- $(ALLOWED=1 timed "$cli" delete --library "$library" --rule bitrate-highest --except-one --delete-files --yes)
    d=$1; echo "$d" >>"$work/delete"
    deleted=$(awk 'NF == 0 { exit } { n++ } END { print n - 1 }' "$work/out")
    set -- $(timed "$cli" undo --library "$library"); u=$1; echo "$u" >>"$work/undo"
    python3 -c 'import plistlib, sys
a = plistlib.load(open(sys.argv[1], "rb")); b = plistlib.load(open(sys.argv[2], "rb"))
sys.exit(0 if a == b else "the library after the undo is not the one before")' "$work/original.xml" "$library"
    files_after=$(find "$work/files" -type f | wc -l)
    [ "$files_after" -eq "$files_before" ] || { echo "only $files_after of $files_before files are back" >&2; exit 1; }
    echo "round $i: delete $d s ($deleted tracks and files); undo $u s (library equal, $files_after files in place)"
done

d=$(median <"$work/delete"); u=$(median <"$work/undo")
echo "medians: delete $d s; undo $u s"
echo "undo / delete: $(echo "$u $d" | awk '{ printf "%.2f", $1 / $2 }')"
