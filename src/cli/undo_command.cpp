// SPDX-License-Identifier: MIT
// songsieve-cli undo: the last deletion put back, or the recorded deletions listed.
#include "cli/command_line.h"
#include "cli/commands.h"

#include "core/conversions.h"
#include "deletion/deletion_journal.h"
#include "deletion/library_backups.h"
#include "deletion/undo_deletion.h"
#include "platform/settings.h"

#include <QFileInfo>

#include <cstdio>

namespace songsieve::cli {

namespace {

// Runs the undo command: options are read into a flag and a path, then the run either lists the
// recorded deletions or tries to undo one. Both ways use the same state folder, and the path
// narrows both. The listing goes to stdout and the outcome of an undo to stderr. These values are
// the process's exit status and are repeated by hand in the usage text, so the two must change
// together.
enum UndoExit { Undone = 0, UndonePartly = 1, Usage = 2, NothingToUndo = 4, Refused = 5 };

// The handlers keep references to both arguments and write to them when an option is read, so the
// caller's variables must outlive the table.
OptionTable undoOptionTable(bool& list, QString& library)
{
    return {
        {{QStringLiteral("list")}, QString(), QStringLiteral("list the recorded deletions, newest first, instead"),
         [&list](const QString&) {
             list = true;
             return QString();
         }},
        {{QStringLiteral("l"), QStringLiteral("library")}, QStringLiteral("FILE"),
         QStringLiteral("only a deletion of this library file"),
         [&library](const QString& v) {
             library = QFileInfo(v).absoluteFilePath();
             return QString();
         }},
        {{QStringLiteral("folder")}, QStringLiteral("DIR"),
         QStringLiteral("only a deletion of files of this music folder"),
         [&library](const QString& v) {
             // Shares its variable with --library: if both are given, the one read last wins.
             library = QFileInfo(v).absoluteFilePath();
             return QString();
         }},
    };
}

QString undoUsage()
{
    // Only there to build the table for its help text; their values are not read.
    bool list = false;
    QString library;
    // The two-argument arg() fills both places in one pass, so a "%2" inside the folder's path
    // stays as it is.
    return QStringLiteral(
        "usage: songsieve-cli undo [--list] [-l FILE | --folder DIR]\n\n"
        "Puts the last deletion back: its tracks go back into the library file, with the same\n"
        "persistent IDs and in the same places of their playlists, and their files come back from\n"
        "the Trash to where they were. A file is not put back where something is now; a library\n"
        "that has one of the tracks again is left as it is. Of a music folder searched in place of\n"
        "a library, the files the deletion moved to the Trash come back. Every deletion is\n"
        "recorded in %1.\n\n"
        "options:\n%2\n"
        "exit status: 0 undone, 1 undone in part (some files or playlist items stayed out),\n"
        "2 usage error, 4 nothing to undo, 5 refused (nothing was changed)\n")
        .arg(DeletionJournal::folderFromEnvironment(), optionsHelpText(undoOptionTable(list, library)) + helpAndVersionHelpText());
}

} // namespace

int runUndoCommand(const QStringList& args)
{
    bool list = false;
    QString library;
    if (const auto exit = takeCommandLine(QStringLiteral("undo"), args, undoOptionTable(list, library), undoUsage))
        return *exit;

    const QString stateFolder = DeletionJournal::folderFromEnvironment();
    if (list) {
        std::vector<DeletionSummary> deletions = DeletionJournal(stateFolder).deletions();
        // An empty path means no filter. Otherwise the match is by exact text, so a symlink to the
        // library does not match its recorded path.
        if (!library.isEmpty())
            std::erase_if(deletions, [&](const DeletionSummary& d) { return d.libraryFile != library; });
        std::fputs(deletionListText(deletions).toUtf8().constData(), stdout);
        // An empty list also ends with 0, not 4.
        return Undone;
    }
    const Settings settings;
    LibraryBackups backups(stateFolder, settings.backupsKept());
    UndoRequest request;
    request.stateFolder = stateFolder;
    request.libraryFile = library;
    // The request holds a plain pointer, so backups must live until undoLastDeletion returns.
    request.backups = &backups;
    const UndoOutcome outcome = undoLastDeletion(request);
    std::fputs((outcome.text() + QLatin1Char('\n')).toUtf8().constData(), stderr);
    switch (outcome.status) {
    case UndoOutcome::Status::Undone: return Undone;
    case UndoOutcome::Status::UndonePartly: return UndonePartly;
    case UndoOutcome::Status::NothingToUndo: return NothingToUndo;
    case UndoOutcome::Status::Refused: return Refused;
    }
    // Reached only by a status outside the cases above; it ends with 5.
    return Refused;
}

} // namespace songsieve::cli
