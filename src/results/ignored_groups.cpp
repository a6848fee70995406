// SPDX-License-Identifier: MIT
#include "results/ignored_groups.h"
#include "core/digest.h"

#include "app/app_controller.h"
#include "core/conversions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>

#include <algorithm>

namespace songsieve {

namespace {

// Remembers, library by library, which groups of rows are not duplicates, and filters result rows
// by that list. Persistent IDs are upper-cased and sorted both when read from the list's file and
// when taken from rows, because matching is a subset test on sorted lists. The menu handler adds
// the selected groups in memory, saves the list, then removes the covered groups from the table's
// rows and redraws. A group is a run of adjacent rows with the same gid, so rows must arrive
// ordered by group.
bool isPid(const QString& text)
{
    if (text.isEmpty() || text == QLatin1String("0"))
        return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
    });
}

// The end of the group that starts at first.
size_t groupEnd(const TrackList& rows, size_t first)
{
    size_t end = first + 1;
    while (end < rows.size() && readInt(rows[end]->gid) == readInt(rows[first]->gid))
        ++end;
    return end;
}

} // namespace

QString IgnoreList::fileForLibrary(const QString& settingsFolder, const QString& libraryFile)
{
    // The path is made absolute first, so a relative spelling of it leads to the same list. A
    // library at another path gets another list.
    const QByteArray digest =
        sha256(QFileInfo(libraryFile).absoluteFilePath().toUtf8()).toHex().left(32);
    return settingsFolder + QStringLiteral("/ignored/") + QString::fromLatin1(digest) + QStringLiteral(".txt");
}

IgnoreList::IgnoreList(QString file) : file_(std::move(file)) {}

bool IgnoreList::load(QString* error)
{
    // Cleared before anything can fail: a second load replaces the list, and a failed one leaves
    // it empty.
    groups_.clear();
    QFile f(file_);
    if (!f.exists())
        return true;
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        if (error)
            *error = QStringLiteral("cannot read %1: %2").arg(file_, f.errorString());
        return false;
    }
    QTextStream in(&f);
    in.setEncoding(QStringConverter::Utf8);
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (line.trimmed().isEmpty() || line.trimmed().startsWith(u'#'))
            continue;
        const qsizetype tab = line.indexOf(u'\t');
        IgnoredGroup g;
        // Words that are not IDs are dropped and the rest of the line is kept: "b2 zz A1", a tab
        // and "Song" gives A1 and B2 with the caption "Song".
        for (const QString& pid : line.left(tab < 0 ? line.size() : tab).split(u' ', Qt::SkipEmptyParts))
            if (isPid(pid))
                g.pids << pid.toUpper();
        if (g.pids.size() < 2)
            continue; // no group
        std::sort(g.pids.begin(), g.pids.end());
        g.caption = tab < 0 ? QString() : line.mid(tab + 1).trimmed();
        groups_.push_back(std::move(g));
    }
    return true;
}

bool IgnoreList::save(QString* error) const
{
    // QSaveFile does not create folders. A failure here shows up when the file is opened.
    QDir().mkpath(QFileInfo(file_).absolutePath());
    QSaveFile f(file_);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Text)) {
        if (error)
            *error = QStringLiteral("cannot write %1: %2").arg(file_, f.errorString());
        return false;
    }
    QByteArray text = QByteArrayLiteral("# Groups of copies that are not duplicates: their persistent IDs, a tab, a caption.\n");
    for (const IgnoredGroup& g : groups_) {
        QString caption = g.caption;
        // A line break inside a caption would end the entry early, and load would read the rest as
        // another line.
        caption.replace(u'\n', u' ').replace(u'\r', u' ');
        text += (g.pids.join(u' ') + QLatin1Char('\t') + caption + QLatin1Char('\n')).toUtf8();
    }
    f.write(text);
    // The earlier file stays in place until commit, which also reports a failed write.
    if (!f.commit()) {
        if (error)
            *error = QStringLiteral("cannot write %1: %2").arg(file_, f.errorString());
        return false;
    }
    return true;
}

QStringList groupPids(const TrackList& groupRows)
{
    QStringList pids;
    for (const TrackRef& r : groupRows) {
        // One row without an ID empties the whole result, so the group can be neither added nor
        // covered.
        if (!isPid(r->pid))
            return {};
        pids << r->pid.toUpper();
    }
    std::sort(pids.begin(), pids.end());
    pids.erase(std::unique(pids.begin(), pids.end()), pids.end());
    return pids;
}

bool IgnoreList::add(const TrackList& groupRows)
{
    const QStringList pids = groupPids(groupRows);
    if (pids.size() < 2)
        return false;
    // A group already covered counts as success without a second entry. Only memory changes here;
    // save must follow.
    if (!covers(pids)) {
        const TrackRecord& first = *groupRows[0];
        groups_.push_back({pids, first.artist.isEmpty() ? first.name : first.name + QStringLiteral(" - ") + first.artist});
    }
    return true;
}

void IgnoreList::remove(size_t index)
{
    if (index < groups_.size())
        groups_.erase(groups_.begin() + qsizetype(index));
}

bool IgnoreList::covers(const QStringList& pids) const
{
    // std::includes is true for an empty range, so without this test a group lacking IDs would
    // match any entry.
    if (pids.isEmpty())
        return false;
    return std::any_of(groups_.begin(), groups_.end(), [&](const IgnoredGroup& g) {
        // Both sides must be sorted. An entry A1 B2 C3 covers A1 C3, but not A1 D4.
        return std::includes(g.pids.begin(), g.pids.end(), pids.begin(), pids.end());
    });
}

int removeIgnoredGroups(TrackList& rows, const IgnoreList& list)
{
    if (list.groups().empty() || rows.empty())
        return 0;
    TrackList kept;
    int removed = 0;
    int gid = 0;
    for (size_t first = 0; first < rows.size();) {
        const size_t end = groupEnd(rows, first);
        TrackList group;
        for (size_t i = first; i < end; ++i)
            group.push_back(rows[i]);
        if (list.covers(groupPids(group))) {
            ++removed;
        } else {
            // With groups 1, 2, 3 and the second covered, the third becomes 2. Rows further on
            // still carry their old gid, so finding the next group's end is unaffected.
            const QString number = QString::number(++gid);
            for (const TrackRef& r : group) {
                r->gid = number;
                kept.push_back(r);
            }
        }
        first = end;
    }
    if (removed)
        rows = std::move(kept);
    return removed;
}

// --- The controller's side ---

void AppController::notDuplicatesMenuClick()
{
    if (!ignoredGroups || !tableDataSource || !tableview)
        return;
    TrackList& rows = *tableDataSource;
    int added = 0;
    int unknown = 0;
    size_t lastEnd = 0;
    for (const int selected : tableview->selectedRowIndexes()) {
        // Relies on ascending indexes. With groups at rows 0-2 and 3-5 and rows 1, 2 and 4
        // selected, row 1 takes the first group, row 2 is skipped and row 4 takes the second.
        if (selected < 0 || size_t(selected) >= rows.size() || size_t(selected) < lastEnd)
            continue; // a group already taken
        size_t first = size_t(selected);
        while (first > 0 && readInt(rows[first - 1]->gid) == readInt(rows[first]->gid))
            --first;
        lastEnd = groupEnd(rows, first);
        TrackList group;
        for (size_t i = first; i < lastEnd; ++i)
            group.push_back(rows[i]);
        if (ignoredGroups->add(group))
            ++added;
        else
            ++unknown;
    }
    if (added) {
        QString error;
        if (!ignoredGroups->save(&error)) {
            log(error);
            alerts->runModal(
                ownText(QT_TRANSLATE_NOOP("AppController", "The list of groups that are not duplicates could not be saved: %1"))
                    .arg(error));
        }
        // Done after the loop, since the selected indexes refer to the unreduced rows, and even
        // when saving failed. Shading is realigned afterwards because it follows the new gids.
        removeIgnoredGroups(rows, *ignoredGroups);
        realignShowID();
        tableview->reloadData();
        setStatusLabel();
    }
    if (unknown)
        alerts->runModal(ownText(QT_TRANSLATE_NOOP(
            "AppController", "A group whose tracks have no persistent ID cannot be remembered as not duplicates.")));
}

} // namespace songsieve
