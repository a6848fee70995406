#!/bin/sh
# Whole processes, as a user runs them, from exec to exit, side by side in one run:
#   songsieve-cli search against the bare libxml2 walk of the same file at 10,000, 100,000 and
#   300,000 tracks, on every core and on two (taskset -c 0,1);
#   songsieve-cli delete of about 10,000 and about 30,000 of 100,000 tracks (no files): the time per
#   deleted row, and the rewrite of the library file (from the lock to the rename, read from a
#   system-call trace) against the bare walk.
# Each figure is the median of ROUNDS runs taken in turn; the ratios are of the medians.
#
#   bench/whole_search_scaling.sh [ROUNDS, default 3]
# SIZES (default "10000 100000 300000") and DELETE_TRACKS (default 100000) change the sizes.
# Run from the source folder; BUILD names the build folder (default build). Needs python3,
# /usr/bin/time, taskset and strace. The programs run with a throwaway HOME and XDG folders.
set -eu

rounds=${1:-3}
sizes=${SIZES:-10000 100000 300000}
delete_tracks=${DELETE_TRACKS:-100000}
build=${BUILD:-build}
cli="$build/songsieve-cli"
walk="$build/bench/bench_bare_walk"
for program in "$cli" "$walk"; do
    [ -x "$program" ] || { echo "not built: $program" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
mkdir -p "$work/home/.config" "$work/home/.local/share" "$work/home/.local/state"

# Runs a command with the throwaway home; prints its wall seconds.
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
ratio() { echo "$1 $2" | awk '{ printf "%.2f", $1 / $2 }'; }

generate() { # TRACKS DUP_RATE OUT
    python3 tests/fixtures/genlib.py --tracks "$1" --dup-rate "$2" --dead 0 --seed 1 --root "$3.files" \
        --make-files --out "$3" >/dev/null
}

# Search against the bare walk, on every core and on two.
for tracks in $sizes; do
    library="$work/library-$tracks.xml"
    echo "generating $tracks tracks (with their files) ..." >&2
    generate "$tracks" 0.2 "$library"
    for cores in all two; do
        pin=""
        [ "$cores" = two ] && pin="taskset -c 0,1"
        : >"$work/w"; : >"$work/s"
        timed $pin "$walk" "$library" >/dev/null
        timed $pin "$cli" search --library "$library" >/dev/null
        i=0
        while [ "$i" -lt "$rounds" ]; do
            i=$((i + 1))
            timed $pin "$walk" "$library" >>"$work/w"
            timed $pin "$cli" search --library "$library" >>"$work/s"
        done
        w=$(median <"$work/w"); s=$(median <"$work/s")
        r=$(ratio "$s" "$w")
        echo "$tracks tracks, $cores cores: bare walk $w s, search $s s, search / bare walk $r"
        eval "ratio_${cores}_$tracks=$r"
    done
    rm -rf "$library.files" "$library"
done

# Deletions of about 10,000 and 30,000 rows of 100,000 tracks: the time the deletion adds to the
# search, per deleted row, and the rewrite from the system calls.
for tag in few many; do
    rate=0.02
    [ "$tag" = many ] && rate=0.165
    library="$work/delete-$tag.xml"
    echo "generating $delete_tracks tracks, duplicate rate $rate ..." >&2
    generate "$delete_tracks" "$rate" "$library"
    : >"$work/w"; : >"$work/s"; : >"$work/d"; : >"$work/rw"
    i=0
    while [ "$i" -lt "$rounds" ]; do
        i=$((i + 1))
        timed "$walk" "$library" >>"$work/w"
        timed "$cli" search --library "$library" >>"$work/s"
        cp "$library" "$work/copy.xml"
        timed "$cli" delete --library "$work/copy.xml" --rule bitrate-highest --except-one --yes >>"$work/d"
        rows=$(awk 'NF == 0 { exit } { n++ } END { print n - 1 }' "$work/out")
        # The rewrite alone: from the lock beside the file to the rename over it.
        cp "$library" "$work/copy.xml"
        env HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
            XDG_STATE_HOME="$work/home/.local/state" \
            strace -f -tt -e trace=openat,rename,renameat2 -o "$work/trace" \
            "$cli" delete --library "$work/copy.xml" --rule bitrate-highest --except-one --yes >/dev/null 2>&1
        python3 - "$work/trace" "$work/copy.xml" >>"$work/rw" <<'EOF'
import re, sys
trace, library = sys.argv[1], sys.argv[2]
def seconds(line):
    h, m, s = re.search(r'(\d+):(\d+):(\d+\.\d+)', line).groups()
    return int(h) * 3600 + int(m) * 60 + float(s)
start = end = None
for line in open(trace):
    # The last time the lock is taken before the file is replaced.
    if 'openat(' in line and library + '.lock' in line and 'O_CREAT' in line and end is None:
        start = seconds(line)
    if ('rename(' in line or 'renameat2(' in line) and line.rstrip().endswith('= 0') and '"' + library + '"' in line:
        end = seconds(line)
        break
print('%.3f' % (end - start if start is not None and end is not None else float('nan')))
EOF
    done
    w=$(median <"$work/w"); s=$(median <"$work/s"); d=$(median <"$work/d"); rw=$(median <"$work/rw")
    per=$(echo "$d $s $rows" | awk '{ printf "%.1f", ($1 - $2) * 1000000 / $3 }')
    echo "delete of $rows rows of $delete_tracks: bare walk $w s, search $s s, delete $d s, $per us per row more than the search; rewrite $rw s, $(ratio "$rw" "$w") x the bare walk"
    eval "per_$tag=$per"
    eval "rows_$tag=$rows"
    rm -rf "$library.files" "$library"
done

echo "delete time per row, $rows_many / $rows_few rows: $(ratio "$per_many" "$per_few")"
first=${sizes%% *}
last=${sizes##* }
middle=$(echo "$sizes" | awk '{ print $(int((NF + 1) / 2)) }')
echo "search / bare walk on two cores, at $middle tracks: $(eval "echo \$ratio_two_$middle")"
echo "search / bare walk on two cores, $last / $first tracks: $(eval "ratio \$ratio_two_$last \$ratio_two_$first")"
echo "search / bare walk on two cores / on every core, at $middle tracks: $(eval "ratio \$ratio_two_$middle \$ratio_all_$middle")"
echo "search / bare walk, $last / $first tracks: $(eval "ratio \$ratio_all_$last \$ratio_all_$first")"
