// SPDX-License-Identifier: MIT
#include "platform/script_texts.h"

#include "platform/scripting.h"

namespace songsieve::scripts {

// Builds AppleScript source as plain strings; nothing is run here, and the functions share no
// state. Names, persistent IDs and paths go through escapeForStringLiteral before they land
// between the quotes of a literal, while numbers are inserted as bare digits. Scripts that gather
// several values wrap their result in braces, so the caller gets a list and has to unpack it.
// Positions of playlists and tracks count from 1, as AppleScript does.
QString version() { return QStringLiteral("tell application \"iTunes\" \nget version \nend tell \n"); }

// Walks the playlists in order and stops at the first whose name matches, so of two playlists with
// the same name the lower index wins. The result is a list of one number, and -1 in it means that
// no name matched.
QString playlistIndex(const QString& playlistName)
{
    return QStringLiteral("tell application \"iTunes\" \nset tresult to -1 \nset tcount to count of playlist \n"
                          "repeat with i from 1 to tcount \nset tname to name of playlist [i] \nif tname = \"%1\" then \n"
                          "set tresult to i \nexit repeat \nend if \nend repeat \n{tresult} \nend tell")
        .arg(escapeForStringLiteral(playlistName));
}

QString tracksCount() { return QStringLiteral("tell application \"iTunes\" \nget count of tracks of playlist 1 \nend tell"); }

// Smart playlists are included here; nonSmartUserPlaylistNames leaves them out.
QString firstUserPlaylistNames() { return QStringLiteral("tell application \"iTunes\" \nget name of every user playlist \nend tell"); }

QString nonSmartUserPlaylistNames()
{
    return QStringLiteral("tell application \"iTunes\" \nget name of every user playlist whose smart is false \nend tell");
}

QString stop() { return QStringLiteral("tell application \"iTunes\" to stop"); }

QString playlistTrackCount(int playlistIndex)
{
    return QStringLiteral("tell application \"iTunes\" to get count of tracks of playlist %1").arg(playlistIndex);
}

// Both ends are included: first 1 and last 50 give 50 records, first 51 and last 100 the next 50.
// Each record is a list of twelve fields whose order is fixed by the line that appends to
// itunes_records, so a reader that goes by position has to change along with it.
QString trackChunk(int playlistIndex, int first, int last)
{
    // tartworks is reset before its try block, so a failing query leaves an empty list and not the
    // artworks of the track before. A location that has no POSIX path is passed on as it came. The
    // chained arg() calls fill %1, %2 and %3 in turn, which works because digits can't contain a
    // placeholder.
    return QStringLiteral(
               "tell application \"iTunes\" \nset tindex to %1 \nset itunes_records to {} \nrepeat with i from %2 to %3 \n"
               "set tname to name of track i of playlist tindex \nset tartist to artist of track i of playlist tindex \n"
               "set talbum to album of track i of playlist tindex \nset ttime to time of track i of playlist tindex \n"
               "set tbitrate to bit rate of track i of playlist tindex \nset tsize to size of track i of playlist tindex \n"
               "set tdateadded to date added of track i of playlist tindex \nset trating to rating of track i of playlist tindex \n"
               "set tpid to persistent ID of track i of playlist tindex \nset tplaycount to played count of track i of playlist tindex \n"
               "set tlocation2 to location of (tracks whose persistent ID is tpid) \ntry \nset tlocation to POSIX path of tlocation2 \n"
               "on error \nset tlocation to tlocation2 \nend try \nset tartworks to {} \ntry \n"
               "set tartworks to artworks of track i of playlist tindex \nend try \n"
               "set end of itunes_records to {tname, tartist, talbum, ttime, tbitrate, tsize, tdateadded, trating, tpid, tplaycount, tlocation, tartworks} \n"
               "end repeat \n{itunes_records} \nend tell \n")
        .arg(playlistIndex)
        .arg(first)
        .arg(last);
}

// Gives a list of one element: the POSIX path, or the unconverted location when the conversion
// raises an error.
QString locationByPersistentId(const QString& pid)
{
    return QStringLiteral("tell application \"iTunes\" \nset tlocation2 to location of (tracks whose persistent ID is \"%1\") \n"
                          "try \nset tlocation to POSIX path of tlocation2 \non error \nset tlocation to tlocation2 \nend try \n"
                          "{tlocation} \nend tell")
        .arg(escapeForStringLiteral(pid));
}

QString play(const QString& hfsPath)
{
    return QStringLiteral("tell application \"iTunes\" \nplay \"%1\" \nend tell").arg(escapeForStringLiteral(hfsPath));
}

QString mute() { return QStringLiteral("tell application \"Finder\" \nset volume with output muted \nend tell"); }

QString unmute() { return QStringLiteral("tell application \"Finder\" \nset volume without output muted \nend tell"); }

QString deleteTrack(const QString& pid)
{
    return QStringLiteral("tell application \"iTunes\" to delete (tracks whose persistent ID is \"%1\")").arg(escapeForStringLiteral(pid));
}

QString deleteFile(const QString& hfsPath)
{
    // The lock is cleared before the delete, because the Finder refuses to delete a locked file.
    return QStringLiteral("tell application \"Finder\" \nset file_to_delete to alias \"%1\" \nset locked of file_to_delete to false \n"
                          "delete file_to_delete \nend tell")
        .arg(escapeForStringLiteral(hfsPath));
}

// Every placeholder is filled by one arg() call: a value holding "%1" stays the value.

QString setPlayedCount(const QString& pid, int count)
{
    // `some track` yields a single track, where `tracks whose` would yield a list.
    return QStringLiteral("tell application \"iTunes\" to set played count of (some track whose persistent ID is \"%1\") to %2")
        .arg(escapeForStringLiteral(pid), QString::number(count));
}

QString setRating(const QString& pid, int rating)
{
    return QStringLiteral("tell application \"iTunes\" to set rating of (some track whose persistent ID is \"%1\") to %2")
        .arg(escapeForStringLiteral(pid), QString::number(rating));
}

QString setDateAdded(const QString& pid, int year, int month, int day, int secondsOfDay)
{
    // The day goes to 1 before year and month change: on the 31st, setting the month to February
    // would otherwise spill over into March. The real day comes last, when its month is in place.
    // A secondsOfDay of 3661 sets the time to 01:01:01.
    return QStringLiteral("tell application \"iTunes\" \nset tdate to current date \nset day of tdate to 1 \n"
                          "set year of tdate to %2 \nset month of tdate to %3 \nset day of tdate to %4 \n"
                          "set time of tdate to %5 \n"
                          "set date added of (some track whose persistent ID is \"%1\") to tdate \nend tell")
        .arg(escapeForStringLiteral(pid), QString::number(year), QString::number(month), QString::number(day),
             QString::number(secondsOfDay));
}

QString playlistPlaces(const QString& removedPid, const QString& keptPid)
{
    // Both lists are emptied for each playlist, so a query that fails inside its try counts as no
    // match and doesn't carry over the previous playlist's result. A playlist "Party" with the
    // removed track at 3 and 7 and without the kept one adds {"Party", {3, 7}}.
    return QStringLiteral("tell application \"iTunes\" \nset tplaces to {} \n"
                          "repeat with tplaylist in (every user playlist whose smart is false and special kind is none) \n"
                          "set tremoved to {} \ntry \n"
                          "set tremoved to index of (every track of tplaylist whose persistent ID is \"%1\") \n"
                          "end try \nset tkept to {} \ntry \n"
                          "set tkept to (every track of tplaylist whose persistent ID is \"%2\") \nend try \n"
                          "if (count of tremoved) > 0 and (count of tkept) = 0 then \n"
                          "set end of tplaces to {name of tplaylist, tremoved} \nend if \nend repeat \n"
                          "{tplaces} \nend tell")
        .arg(escapeForStringLiteral(removedPid), escapeForStringLiteral(keptPid));
}

QString duplicateToPlaylist(const QString& pid, const QString& playlistName, int position)
{
    // The arguments go by placeholder number, not by place in the text: %3, the position, stands
    // before %2, the playlist name. The filter matches that of playlistPlaces, so a smart playlist
    // of the same name isn't picked.
    return QStringLiteral("tell application \"iTunes\" to duplicate (some track of library playlist 1 whose persistent ID is \"%1\") "
                          "to (before track %3 of (first user playlist whose name is \"%2\" and smart is false and special kind is none))")
        .arg(escapeForStringLiteral(pid), escapeForStringLiteral(playlistName), QString::number(position));
}

} // namespace songsieve::scripts
