// SPDX-License-Identifier: MIT
#include "deletion/delete_summary.h"

#include "core/conversions.h"

namespace songsieve {

std::vector<TrackRef> groupsWithEveryRowMarked(const TrackList& rows)
{
    std::vector<TrackRef> songs;
    size_t start = 0;
    while (start < rows.size()) {
        const int gid = readInt(rows[start]->gid);
        bool allMarked = true;
        size_t end = start;
        for (; end < rows.size() && readInt(rows[end]->gid) == gid; ++end)
            allMarked = allMarked && rows[end]->checkbox;
        if (allMarked)
            songs.push_back(rows[start]);
        start = end;
    }
    return songs;
}

QString noCopyLeftText(int songs)
{
    if (songs <= 0)
        return {};
    if (songs == 1)
        return QStringLiteral("1 song would keep no copy.");
    return QStringLiteral("%1 songs would keep no copy.").arg(songs);
}

QString notDeletedText(int failed, int marked)
{
    if (marked == 1)
        return QStringLiteral("The marked track could not be deleted from iTunes (the log file names it).");
    return QStringLiteral("%1 of the %2 marked tracks could not be deleted from iTunes (the log file names %3).")
        .arg(failed)
        .arg(marked)
        .arg(failed == 1 ? QStringLiteral("it") : QStringLiteral("them"));
}

QString deletionStoppedText(int deleted, int marked)
{
    return QStringLiteral("Stopped: %1 of %2 marked %3 deleted; the rest were not attempted.")
        .arg(deleted)
        .arg(marked)
        .arg(marked == 1 ? QStringLiteral("track") : QStringLiteral("tracks"));
}

QString deletionNotRecordedText(const QString& reason)
{
    return QStringLiteral("The deletion could not be recorded so that it can be undone: %1. Nothing more was deleted.")
        .arg(reason);
}

QString undoHintText()
{
    return QStringLiteral("You can undo this with Edit \u25B8 Undo Last Deletion (songsieve-cli undo): the tracks "
                          "come back to the library and their files from the Trash.");
}

QString consoleUndoHintText()
{
    return QStringLiteral("\"songsieve-cli undo\" puts them back: the tracks into the library, their files from the Trash.");
}

} // namespace songsieve
