// SPDX-License-Identifier: MIT
// songsieve-cli undo: the last deletion put back, or the recorded deletions listed.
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

enum UndoExit { Undone = 0, UndonePartly = 1, Usage = 2, NothingToUndo = 4, Refused = 5 };

QString undoUsage()
{
    return QStringLiteral(
        "usage: songsieve-cli undo [--list] [--library FILE]\n\n"
        "Puts the last deletion back: its tracks go back into the library file, with the same\n"
        "persistent IDs and in the same places of their playlists, and their files come back from\n"
        "the Trash to where they were. A file is not put back where something is now; a library\n"
        "that has one of the tracks again is left as it is. Every deletion is recorded in\n"
        "%1.\n\n"
        "options:\n"
        "  --list            list the recorded deletions, newest first, instead\n"
        "  --library FILE    only a deletion of this library file\n"
        "  --help            this text\n"
        "  --version, -V     the program's version\n\n"
        "exit status: 0 undone, 1 undone in part (some files or playlist items stayed out),\n"
        "2 usage error, 4 nothing to undo, 5 refused (nothing was changed)\n")
        .arg(DeletionJournal::folderFromEnvironment());
}

} // namespace

int runUndoCommand(const QStringList& args)
{
    bool list = false;
    QString library;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            std::fputs(qPrintable(undoUsage()), stdout);
            return Undone;
        }
        if (arg == QLatin1String("--version") || arg == QLatin1String("-V")) {
            printVersionIfAsked(args);
            return Undone;
        }
        if (arg == QLatin1String("--list")) {
            list = true;
        } else if (arg == QLatin1String("--library") && i + 1 < args.size()) {
            library = QFileInfo(args[++i]).absoluteFilePath();
        } else {
            const QString problem = arg == QLatin1String("--library") ? QStringLiteral("--library needs a FILE")
                                                                      : QStringLiteral("unknown option '%1'").arg(arg);
            std::fprintf(stderr, "songsieve-cli undo: %s\n\n%s", qPrintable(problem), qPrintable(undoUsage()));
            return Usage;
        }
    }

    const QString stateFolder = DeletionJournal::folderFromEnvironment();
    if (list) {
        std::vector<DeletionSummary> deletions = DeletionJournal(stateFolder).deletions();
        if (!library.isEmpty())
            std::erase_if(deletions, [&](const DeletionSummary& d) { return d.libraryFile != library; });
        std::fputs(deletionListText(deletions).toUtf8().constData(), stdout);
        return Undone;
    }
    const Settings settings;
    LibraryBackups backups(stateFolder, settings.backupsKept());
    UndoRequest request;
    request.stateFolder = stateFolder;
    request.libraryFile = library;
    request.backups = &backups;
    const UndoOutcome outcome = undoLastDeletion(request);
    std::fputs((outcome.text() + QLatin1Char('\n')).toUtf8().constData(), stderr);
    switch (outcome.status) {
    case UndoOutcome::Status::Undone: return Undone;
    case UndoOutcome::Status::UndonePartly: return UndonePartly;
    case UndoOutcome::Status::NothingToUndo: return NothingToUndo;
    case UndoOutcome::Status::Refused: return Refused;
    }
    return Refused;
}

} // namespace songsieve::cli
