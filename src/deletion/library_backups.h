// SPDX-License-Identifier: MIT
#pragma once
// Copies of a library file kept before the program first rewrites it in a run, so that a deletion
// can be taken back even without the journal.
//
// The copies live in the state folder's "backups" folder as "<name>-<tag>-<UTC time>.xml" (the
// library file's name without its extension, twelve hex digits of the SHA-256 of its whole path, then
// the time as yyyyMMddTHHmmss.zzzZ), private to the user
// (0600 in a 0700 folder). Each copy is written to a temporary file, flushed to disk and renamed, so
// a copy is either whole or absent. The newest `keep` copies of each library are kept, older ones
// removed.

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace songsieve {

class LibraryBackups {
public:
    // `stateFolder` as for the deletion journal; `clock` the time for the names (by default the
    // system's).
    LibraryBackups(QString stateFolder, int keep, std::function<QDateTime()> clock = {});

    QString folder() const; // stateFolder/backups
    int kept() const { return keep_; } // copies kept of each library

    // Called before each rewrite of `libraryFile`: the first call of this object for that file
    // copies it; the others do nothing and give the first copy's path. None, with the reason, when
    // the copy could not be made (the rewrite should then wait).
    std::optional<QString> ensureBackup(const QString& libraryFile, QString* error = nullptr);

    // The copies of that library, newest first.
    QStringList list(const QString& libraryFile) const;

private:
    void prune(const QString& libraryFile) const;

    QString stateFolder_;
    int keep_;
    std::function<QDateTime()> clock_;
    QHash<QString, QString> made_; // library file -> its copy made in this run
};

} // namespace songsieve
