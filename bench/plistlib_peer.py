#!/usr/bin/env python3
"""What a script does instead of a search: load the library with plistlib, take one playlist's
file tracks and group them by name and artist (letter case ignored), keeping the groups of two or
more. Prints the seconds it took (the interpreter's start-up not counted) and what it found.

    python3 plistlib_peer.py LIBRARY.xml [PLAYLIST, default Music]
"""
import plistlib
import sys
import time
from collections import defaultdict


def main():
    path = sys.argv[1]
    wanted = (sys.argv[2] if len(sys.argv) > 2 else "Music").casefold()
    start = time.perf_counter()
    with open(path, "rb") as f:
        library = plistlib.load(f)
    tracks = library.get("Tracks", {})
    ids = []
    for playlist in library.get("Playlists", []):
        if str(playlist.get("Name", "")).casefold() == wanted:
            ids = [item.get("Track ID") for item in playlist.get("Playlist Items", [])]
            break
    groups = defaultdict(list)
    for track_id in ids:
        track = tracks.get(str(track_id))
        if not track or str(track.get("Track Type", "")).casefold() != "file":
            continue
        key = (str(track.get("Name", "")).casefold(), str(track.get("Artist", "")).casefold())
        groups[key].append(track)
    duplicates = [g for g in groups.values() if len(g) > 1]
    rows = sum(len(g) for g in duplicates)
    seconds = time.perf_counter() - start
    print("plistlib: %.3f s, %d tracks, %d groups, %d rows" % (seconds, len(tracks), len(duplicates), rows))


if __name__ == "__main__":
    main()
