// SPDX-License-Identifier: MIT
// iTunes going quiet or slow partway through a deletion: the deletion still ends, the tracks iTunes
// did not delete keep their rows and their marks, the table, the status line and the log say what
// happened, the library file holds every track that was not deleted, and a later deletion takes the
// rest.

#include "reliability/session.h"

#include <QFileInfo>

namespace songsieve::testing {
namespace {

struct DeleteFault {
    const char* what;
    int answeredDeletes; // deleted tracks before the fault begins
    HostFault fault;
    int slowMs;
};

// Marks every row of each group but its first; the marked persistent IDs in table order.
QStringList markAllButFirst(TrackList& rows)
{
    QStringList marked;
    for (size_t i = 0; i < rows.size(); ++i) {
        rows[i]->checkbox = i > 0 && rows[i]->gid == rows[i - 1]->gid;
        if (rows[i]->checkbox)
            marked << rows[i]->pid;
    }
    return marked;
}

int countOf(const QStringList& messages, const char* name)
{
    return int(messages.count(QString::fromLatin1(name)));
}

TEST(DeleteFaults, ITunesGoingQuietOrSlowPartwayLosesNothing)
{
    const DeleteFault cases[] = {
        {"silent from the start", 0, HostFault::Silent, 0},
        {"silent after the first track", 1, HostFault::Silent, 0},
        {"silent after three tracks", 3, HostFault::Silent, 0},
        {"slow from the start", 0, HostFault::Slow, 5},
        {"slow after two tracks", 2, HostFault::Slow, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Session session;
        ASSERT_TRUE(session.search());
        const int tracksBefore = session.host->trackCount();
        const QStringList marked = markAllButFirst(session.rows());
        ASSERT_GT(marked.size(), 4);
        std::set<QString> withFile; // the tracks whose file is there (the demo has dead tracks)
        for (const auto& r : session.rows())
            if (QFileInfo::exists(r->location))
                withFile.insert(r->pid);
        std::map<QString, QString> locationOf;
        for (const auto& r : session.rows())
            locationOf[r->pid] = r->location;

        int deleted = 0;
        if (c.answeredDeletes == 0)
            session.host->setFault(c.fault, ScriptKind::Version, c.slowMs);
        session.controller->messageObserver = [&](QStringView name) {
            session.messages << name.toString();
            // Handled while the worker waits, so the fault holds from the next track on.
            if (name == u"deleteAddCount" && ++deleted == c.answeredDeletes)
                session.host->setFault(c.fault, ScriptKind::Version, c.slowMs);
        };
        session.host->clearRecords();
        session.fake.log->clear();
        ASSERT_TRUE(session.deleteMarked(true));

        const bool quiet = c.fault == HostFault::Silent;
        const int expectDeleted = quiet ? c.answeredDeletes : int(marked.size());
        const HostRecords records = session.host->records();
        EXPECT_EQ(records.deletedTracks, marked.mid(0, expectDeleted)) << "the first marked tracks, in table order";
        int filesToGo = 0;
        for (const QString& pid : marked.mid(0, expectDeleted))
            filesToGo += int(withFile.count(pid));
        EXPECT_EQ(records.deletedFiles.size(), filesToGo);

        // The worker walked every row and ended normally.
        EXPECT_EQ(countOf(session.messages, "deleteAddCount"), expectDeleted);
        EXPECT_EQ(countOf(session.messages, "deleteValidity"), 1);
        EXPECT_EQ(countOf(session.messages, "deleteFinish"), 1);
        EXPECT_EQ(countOf(session.messages, "deleteCancel"), 0);
        EXPECT_EQ(session.messages.last(), QStringLiteral("deleteFinish"));

        // The rows iTunes kept are still there, still marked; no row is left for a deleted track.
        const QStringList kept = marked.mid(expectDeleted);
        QStringList stillMarked;
        for (const auto& r : session.rows()) {
            EXPECT_FALSE(records.deletedTracks.contains(r->pid)) << "a row for deleted " << r->pid.toStdString();
            if (r->checkbox)
                stillMarked << r->pid;
        }
        EXPECT_EQ(stillMarked, kept);
        for (const QString& pid : kept) {
            if (withFile.count(pid)) {
                EXPECT_TRUE(QFileInfo::exists(locationOf[pid])) << "the file of a kept track: " << pid.toStdString();
            }
        }

        // The windows: the sheet is closed, the status line counts what is left, the log names each
        // track iTunes kept.
        EXPECT_FALSE(session.outlets.progressWindow->isVisible());
        EXPECT_TRUE(session.outlets.searchButton->isEnabled());
        EXPECT_EQ(session.outlets.deleteButton->isEnabled(), !kept.isEmpty());
        if (session.rows().empty()) {
            EXPECT_TRUE(session.outlets.statusBottomLabel->isHidden());
        } else {
            const QString status = kept.isEmpty()
                ? QStringLiteral("%1 songs").arg(session.rows().size())
                : QStringLiteral("%1 of %2 marked").arg(kept.size()).arg(session.rows().size());
            EXPECT_EQ(session.outlets.statusBottomLabel->text().toStdString(), status.toStdString());
        }
        int couldNotDelete = 0;
        for (const QString& line : session.fake.log->lines())
            couldNotDelete += line.startsWith(QLatin1String("Could not delete track ")) ? 1 : 0;
        EXPECT_EQ(couldNotDelete, kept.size());

        // The library file as iTunes left it: every track but the deleted ones.
        session.host->setFault(HostFault::None);
        session.host->flush();
        {
            HostOptions options;
            options.libraryFile = session.demo.libraryFile;
            ItunesHost reread(options);
            ASSERT_TRUE(reread.libraryLoaded());
            EXPECT_EQ(reread.trackCount(), tracksBefore - expectDeleted);
        }

        // Once iTunes answers again, deleting the rows still marked takes exactly those.
        if (kept.isEmpty())
            continue;
        session.controller->messageObserver = [&](QStringView name) { session.messages << name.toString(); };
        session.host->clearRecords();
        ASSERT_TRUE(session.deleteMarked(true));
        EXPECT_EQ(session.host->records().deletedTracks, kept);
        EXPECT_EQ(session.controller->getCheckedCount(), 0);
        EXPECT_EQ(session.host->trackCount(), tracksBefore - int(marked.size()));
    }
}

} // namespace
} // namespace songsieve::testing
