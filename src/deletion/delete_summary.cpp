// SPDX-License-Identifier: MIT
#include "deletion/delete_summary.h"

#include "core/conversions.h"

#include <QCoreApplication>
#include <QLocale>

namespace songsieve {

namespace {

// The texts are marked where they stand, and looked up here.
QString translated(const char* text) { return QCoreApplication::translate("DeletionSummary", text); }

// "1 file" or "3 files": the singular text for one, the plural text filled with the count otherwise.
QString counted(qint64 n, const char* one, const char* many)
{
    // Only exactly one takes the singular text, which has no place for a number; zero goes with
    // the plural, so none moved reads "0 files moved to the Trash".
    return n == 1 ? translated(one) : translated(many).arg(countText(n));
}

} // namespace

namespace {

// Calls `each(start, end)` for the rows [start, end) of every group whose rows are all marked.
template <typename Each>
void forGroupsWithEveryRowMarked(const TrackList& rows, Each each)
{
    // A group is a run of neighbouring rows, so the list must hold the rows of a group together;
    // the same gid met again further down counts as a new group. The first row always matches its
    // own gid, so end passes start and the loop moves on. With gids 1, 1, 2 and marks yes, no,
    // yes, only each(2, 3) is called.
    size_t start = 0;
    while (start < rows.size()) {
        const int gid = readInt(rows[start]->gid);
        bool allMarked = true;
        size_t end = start;
        // An unmarked row does not end the walk: the run has to be followed to its last row, or
        // the rest of the group would be taken for a group of its own and could pass as fully
        // marked.
        for (; end < rows.size() && readInt(rows[end]->gid) == gid; ++end)
            allMarked = allMarked && rows[end]->checkbox;
        if (allMarked)
            each(start, end);
        start = end;
    }
}

} // namespace

std::vector<TrackRef> groupsWithEveryRowMarked(const TrackList& rows)
{
    std::vector<TrackRef> songs;
    // One row stands for the whole group, so the size of the result is the number of songs.
    forGroupsWithEveryRowMarked(rows, [&](size_t start, size_t) { songs.push_back(rows[start]); });
    return songs;
}

std::vector<int> rowsOfGroupsWithEveryRowMarked(const TrackList& rows)
{
    std::vector<int> chosen;
    forGroupsWithEveryRowMarked(rows, [&](size_t start, size_t end) {
        // The groups come in list order and never overlap, which makes the indexes ascending
        // without a sort.
        for (size_t i = start; i < end; ++i)
            chosen.push_back(int(i));
    });
    return chosen;
}

QString noCopyLeftText(int songs)
{
    // A negative count is treated like zero, so the caller can show the text or leave it out by
    // testing for empty.
    if (songs <= 0)
        return {};
    // The count as plain digits: the console's summary says it in the same words.
    if (songs == 1)
        return translated(QT_TRANSLATE_NOOP("DeletionSummary", "1 song would keep no copy."));
    return translated(QT_TRANSLATE_NOOP("DeletionSummary", "%1 songs would keep no copy.")).arg(songs);
}

MarkedTotals markedTotals(const TrackList& rows)
{
    MarkedTotals totals;
    for (const TrackRef& row : rows) {
        if (!row->checkbox)
            continue;
        ++totals.tracks;
        // The sum is kept in 64 bits, since the files of a large selection easily pass the 2 GB
        // that an int can hold.
        totals.bytes += readInt64(row->size);
    }
    return totals;
}

QString countText(qint64 count)
{
    QLocale locale;
    // The plain C locale writes 12345 without separators, so it is replaced by US English, which
    // gives "12,345". Any other language keeps its own grouping.
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    return locale.toString(count);
}


QString markedTotalsText(const MarkedTotals& totals)
{
    // sizeText takes the byte count as text, so the total is turned into digits before it is
    // formatted.
    const QString size = sizeText(QString::number(totals.bytes));
    if (totals.tracks == 1)
        return translated(QT_TRANSLATE_NOOP("DeletionSummary", "1 marked track, %1.")).arg(size);
    // Both values go into one arg call, which fills the two places in a single pass, so nothing in
    // the count can be mistaken for the place of the size.
    return translated(QT_TRANSLATE_NOOP("DeletionSummary", "%1 marked tracks, %2 in all.")).arg(countText(totals.tracks), size);
}

QString deletionReportText(const DeletionTally& t)
{
    QString text;
    // The opening has no full stop yet, because the tail chosen below continues the sentence. When
    // every marked row went, one number is enough; otherwise both are given, as in "Deleted 3 of 5
    // marked tracks from iTunes".
    if (t.musicFolder)
        text = t.deleted == t.marked
            ? counted(t.deleted, QT_TRANSLATE_NOOP("DeletionSummary", "Deleted 1 track from the music folder"),
                      QT_TRANSLATE_NOOP("DeletionSummary", "Deleted %1 tracks from the music folder"))
            : translated(QT_TRANSLATE_NOOP("DeletionSummary", "Deleted %1 of %2 marked tracks from the music folder"))
                  .arg(countText(t.deleted), countText(t.marked));
    else
        text = t.deleted == t.marked
            ? counted(t.deleted, QT_TRANSLATE_NOOP("DeletionSummary", "Deleted 1 track from iTunes"), QT_TRANSLATE_NOOP("DeletionSummary", "Deleted %1 tracks from iTunes"))
            : translated(QT_TRANSLATE_NOOP("DeletionSummary", "Deleted %1 of %2 marked tracks from iTunes")).arg(countText(t.deleted), countText(t.marked));
    // The moved files are named even when there are none, while the other two counts appear only
    // above zero. With trashed 3, noFile 1 and fileKept 0 the tail is ": 3 files moved to the
    // Trash, 1 had no file." When no track was deleted, files are not mentioned and a full stop
    // closes the sentence.
    if (t.deleted > 0 && t.files) {
        QStringList files{counted(t.trashed, QT_TRANSLATE_NOOP("DeletionSummary", "1 file moved to the Trash"), QT_TRANSLATE_NOOP("DeletionSummary", "%1 files moved to the Trash"))};
        if (t.noFile > 0)
            files << counted(t.noFile, QT_TRANSLATE_NOOP("DeletionSummary", "1 had no file"), QT_TRANSLATE_NOOP("DeletionSummary", "%1 had no file"));
        if (t.fileKept > 0)
            files << counted(t.fileKept, QT_TRANSLATE_NOOP("DeletionSummary", "1 could not be moved"), QT_TRANSLATE_NOOP("DeletionSummary", "%1 could not be moved"));
        text += QStringLiteral(": ") + files.join(QStringLiteral(", ")) + QLatin1Char('.');
    } else if (t.deleted > 0 && t.musicFolder) {
        text += translated(QT_TRANSLATE_NOOP("DeletionSummary",
                                             "; their files stay where they are, and the next scan lists them again."));
    } else if (t.deleted > 0) {
        text += translated(QT_TRANSLATE_NOOP("DeletionSummary", "; their files stay where they are."));
    } else {
        text += QLatin1Char('.');
    }
    // The remainder is worded by how the run ended: with 5 marked and 3 deleted, a stopped run
    // says "Stopped before the other 2.", and one that was not stopped says that 2 could not be
    // deleted and points to the log.
    const int left = t.marked - t.deleted;
    if (left > 0)
        text += QLatin1Char(' ') +
                (t.stopped ? counted(left, QT_TRANSLATE_NOOP("DeletionSummary", "Stopped before the last one."),
                                     QT_TRANSLATE_NOOP("DeletionSummary", "Stopped before the other %1."))
                           : counted(left, QT_TRANSLATE_NOOP("DeletionSummary", "1 could not be deleted (the log file names it)."),
                                     QT_TRANSLATE_NOOP("DeletionSummary", "%1 could not be deleted (the log file names them).")));
    // A music folder's deletion is undone by bringing its files back from the Trash: one that moved
    // none has nothing to undo.
    if (t.deleted > 0 && (!t.musicFolder || t.trashed > 0))
        text += QLatin1Char(' ') + translated(QT_TRANSLATE_NOOP("DeletionSummary", "To undo: Edit ▸ Undo Last Deletion."));
    return text;
}

QString notDeletedText(int failed, int marked, bool musicFolder)
{
    if (musicFolder) {
        // With a single marked track the failed count is not used, since the sentence speaks of
        // that one track.
        if (marked == 1)
            return translated(QT_TRANSLATE_NOOP("DeletionSummary", "The marked track could not be deleted from the music "
                                                                   "folder (the log file names it)."));
        // The number of failures picks only between "it" and "them"; "tracks" stays plural because
        // the case of one marked track has returned above. The numbers are filled in as plain
        // digits, %1 first and then %2.
        return translated(failed == 1 ? QT_TRANSLATE_NOOP("DeletionSummary", "%1 of the %2 marked tracks could not be "
                                                                             "deleted from the music folder (the log file "
                                                                             "names it).")
                                      : QT_TRANSLATE_NOOP("DeletionSummary", "%1 of the %2 marked tracks could not be "
                                                                             "deleted from the music folder (the log file "
                                                                             "names them)."))
            .arg(failed)
            .arg(marked);
    }
    if (marked == 1)
        return translated(QT_TRANSLATE_NOOP("DeletionSummary",
                                            "The marked track could not be deleted from iTunes (the log file names it)."));
    // Same choice as for the music folder: 1 failure of 5 ends in "names it", 2 of 5 in "names
    // them".
    return translated(failed == 1 ? QT_TRANSLATE_NOOP("DeletionSummary", "%1 of the %2 marked tracks could not be "
                                                                         "deleted from iTunes (the log file names it).")
                                  : QT_TRANSLATE_NOOP("DeletionSummary", "%1 of the %2 marked tracks could not be "
                                                                         "deleted from iTunes (the log file names them)."))
        .arg(failed)
        .arg(marked);
}

QString deletionStoppedText(int deleted, int marked)
{
    // The noun follows the marked count and not the deleted one: "0 of 1 marked track", but "1 of
    // 5 marked tracks".
    return translated(marked == 1 ? QT_TRANSLATE_NOOP("DeletionSummary", "Stopped: %1 of %2 marked track deleted; the "
                                                                         "rest were not attempted.")
                                  : QT_TRANSLATE_NOOP("DeletionSummary", "Stopped: %1 of %2 marked tracks deleted; the "
                                                                         "rest were not attempted."))
        .arg(deleted)
        .arg(marked);
}

QString deletionNotRecordedText(const QString& reason)
{
    // The reason is set in mid-sentence with a full stop after it, so it reads properly when
    // passed without one of its own.
    return QStringLiteral("The deletion could not be recorded so that it can be undone: %1. Nothing more was deleted.")
        .arg(reason);
}

} // namespace songsieve
