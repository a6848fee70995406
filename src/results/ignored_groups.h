// SPDX-License-Identifier: MIT
#pragma once
// Groups the user has said are not duplicates: remembered per library in the settings folder and
// left out of every search until the user takes them off the list.
//
// The list is a text file, one group a line: the persistent IDs of its copies separated by spaces,
// then optionally a tab and a caption ("name - artist"). Empty lines and lines starting with "#" are
// skipped. A group of a search is left out when every one of its copies is in one line of the list,
// so a group that lost a copy stays out, and one that gained a new copy is shown again.

#include "core/track_record.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace songsieve {

struct IgnoredGroup {
    QStringList pids; // upper-cased, sorted
    QString caption;
};

class IgnoreList {
public:
    // <settings folder>/ignored/<a digest of the library file's path>.txt
    static QString fileForLibrary(const QString& settingsFolder, const QString& libraryFile);

    explicit IgnoreList(QString file = QString());
    QString file() const { return file_; }

    // A missing file is an empty list; false, with the reason, when the file cannot be read.
    bool load(QString* error = nullptr);
    // Written whole or not at all; false, with the reason, when it cannot be.
    bool save(QString* error = nullptr) const;

    const std::vector<IgnoredGroup>& groups() const { return groups_; }
    // Adds the group of these rows; false when a copy has no persistent ID to know it by again.
    bool add(const TrackList& groupRows);
    void remove(size_t index);
    bool covers(const QStringList& pids) const;

private:
    QString file_;
    std::vector<IgnoredGroup> groups_;
};

// The persistent IDs of rows, as the list keeps them; empty when a row has none.
QStringList groupPids(const TrackList& groupRows);
// Takes the groups the list covers out of the rows, numbers the groups left from 1 in order, and
// says how many groups went.
int removeIgnoredGroups(TrackList& rows, const IgnoreList& list);

} // namespace songsieve
