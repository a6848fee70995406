// SPDX-License-Identifier: MIT
// Quitting in the middle of a deletion, and a desktop without a program to open files, through the
// controller and its outlets, over the iTunes stand-in answering from the demo library.
#include "app/app_controller.h"
#include "app/demo_library.h"
#include "platform/itunes_host.h"
#include "platform/system_services.h"
#include "support/fake_platform.h"
#include "support/memory_outlets.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <set>

namespace songsieve::testing {
namespace {

// The Persistent IDs in a library file.
std::set<QString> persistentIdsIn(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(path);
    const QString text = QString::fromUtf8(file.readAll());
    static const QRegularExpression pid(QStringLiteral("<key>Persistent ID</key>\\s*<string>([^<]*)</string>"));
    std::set<QString> pids;
    for (auto it = pid.globalMatch(text); it.hasNext();)
        pids.insert(it.next().captured(1));
    return pids;
}

// The stand-in writes its library file only long after a deletion, unless told to write it now.
class StandInSession {
public:
    StandInSession()
    {
        EXPECT_TRUE(root.isValid());
        QString error;
        const auto made = ensureDemoLibrary(root.filePath(QStringLiteral("data")), &error);
        EXPECT_TRUE(made.has_value()) << qPrintable(error);
        if (made)
            demo = *made;
        HostOptions options;
        options.libraryFile = demo.libraryFile;
        options.rewriteDelayMs = 600000;
        options.slowDelayMs = 0;
        options.trashFolder = root.filePath(QStringLiteral("Trash"));
        options.workspace = fake.workspace;
        host = std::make_shared<ItunesHost>(options);
        fake.preferences->setLibraryFile(demo.libraryFile);

        Platform platform = fake.platform();
        platform.scripts = host;
        platform.libraryWriter = host;
        platform.files = std::make_shared<SystemFileSystem>();
        controller = std::make_unique<AppController>(platform, AppEnvironment{});
        outlets.connect(*controller);
        controller->awakeFromNib(false);
        controller->messageObserver = [this](QStringView name) { messages << name.toString(); };
    }

    ~StandInSession()
    {
        controller->queue.cancelAllOperations();
        controller->queue.waitUntilAllOperationsAreFinished();
        controller.reset();
    }

    bool search()
    {
        controller->startButtonClick();
        controller->paramOkButtonClick();
        return runEventLoopUntil([&] { return messages.contains(QStringLiteral("buildFinish")); });
    }

    // Every copy but the first of each group; their persistent IDs.
    std::set<QString> markAllButFirst()
    {
        std::set<QString> marked;
        TrackList& rows = *controller->tableDataSource;
        for (size_t i = 0; i < rows.size(); ++i) {
            rows[i]->checkbox = i > 0 && rows[i]->gid == rows[i - 1]->gid;
            if (rows[i]->checkbox)
                marked.insert(rows[i]->pid);
        }
        controller->setStatusLabel();
        return marked;
    }

    QTemporaryDir root;
    DemoLibrary demo;
    FakePlatform fake;
    MemoryOutlets outlets;
    std::shared_ptr<ItunesHost> host;
    std::unique_ptr<AppController> controller;
    QStringList messages;
};

// Quit while the progress sheet is up: the deletion stops between two tracks, at once, and the
// library file loses exactly the tracks deleted so far, though the stand-in's own rewrite was not due.
TEST(QuitDuringDeletion, TheDeletionStopsAndTheLibraryFileHoldsItsDonePart)
{
    StandInSession s;
    ASSERT_TRUE(s.search());
    const std::set<QString> before = persistentIdsIn(s.demo.libraryFile);
    const std::set<QString> marked = s.markAllButFirst();
    ASSERT_GT(marked.size(), 6u);

    s.host->setFault(HostFault::Slow, ScriptKind::Version, 40);
    int deleted = 0;
    s.controller->messageObserver = [&](QStringView name) {
        if (name == u"deleteAddCount")
            ++deleted;
    };
    s.controller->deleteButtonClick();
    s.controller->delConfOkButtonClick();
    ASSERT_TRUE(runEventLoopUntil([&] { return deleted >= 3; }));
    ASSERT_TRUE(s.outlets.progressWindow->isVisible());

    s.controller->applicationWillTerminate(std::chrono::milliseconds(5000));
    EXPECT_EQ(s.controller->queue.operationCount(), 0) << "the deletion did not stop";

    std::set<QString> left;
    for (const TrackRef& row : *s.controller->tableDataSource)
        left.insert(row->pid);
    std::set<QString> gone;
    for (const QString& pid : marked)
        if (!left.count(pid))
            gone.insert(pid);
    EXPECT_GE(gone.size(), 3u);
    EXPECT_LT(gone.size(), marked.size()) << "the deletion ran to its end instead of stopping";

    // The file has lost the tracks whose rows went, and at most one more: the track iTunes was
    // deleting when the quit came, whose row the quit left in the table. Nothing unmarked is lost.
    const std::set<QString> after = persistentIdsIn(s.demo.libraryFile);
    size_t lost = 0;
    for (const QString& pid : before) {
        if (after.count(pid))
            continue;
        ++lost;
        EXPECT_TRUE(marked.count(pid)) << "an unmarked track was lost: " << qPrintable(pid);
    }
    for (const QString& pid : gone)
        EXPECT_FALSE(after.count(pid)) << "a deleted track is still in the file: " << qPrintable(pid);
    EXPECT_GE(lost, gone.size());
    EXPECT_LE(lost, gone.size() + 1);
    for (const QString& pid : after)
        EXPECT_TRUE(before.count(pid)) << qPrintable(pid);
}

// Quitting with no deletion under way writes nothing and waits for nothing.
TEST(QuitDuringDeletion, QuittingIdleLeavesTheLibraryFileAsItWas)
{
    StandInSession s;
    ASSERT_TRUE(s.search());
    const std::set<QString> before = persistentIdsIn(s.demo.libraryFile);
    const auto start = std::chrono::steady_clock::now();
    s.controller->applicationWillTerminate(std::chrono::milliseconds(5000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4)); // a bound, not a timing
    EXPECT_EQ(persistentIdsIn(s.demo.libraryFile), before);
}

// No program to open files: Play and Show in File Manager say so, with the file's path.
TEST(Openers, NoOpenerIsToldWithTheFilesPath)
{
    StandInSession s;
    ASSERT_TRUE(s.search());
    TrackList& rows = *s.controller->tableDataSource;
    int withFile = -1;
    for (size_t i = 0; i < rows.size() && withFile < 0; ++i)
        if (fileExistsAt(rows[i]->location))
            withFile = int(i);
    ASSERT_GE(withFile, 0);
    const QString path = rows[size_t(withFile)]->location;
    s.outlets.tableview->select({withFile});
    s.fake.workspace->openerMissing = QStringLiteral("no program to open files is installed");

    s.controller->playMenuClick();
    ASSERT_EQ(s.outlets.alerts->modals.size(), 1);
    EXPECT_EQ(s.outlets.alerts->modals.back(),
              QStringLiteral("The file could not be opened: no program to open files is installed.\nIt is at: ") + path);
    s.controller->showinFinderMenuClick();
    ASSERT_EQ(s.outlets.alerts->modals.size(), 2);
    EXPECT_EQ(s.outlets.alerts->modals.back(),
              QStringLiteral("The file manager could not show the file: no program to open files is installed.\n"
                             "It is at: ") + path);
    EXPECT_TRUE(s.fake.log->lines().contains(s.outlets.alerts->modals.back()));

    // With an opener, nothing is said.
    s.fake.workspace->openerMissing.reset();
    s.controller->playMenuClick();
    s.controller->showinFinderMenuClick();
    EXPECT_EQ(s.outlets.alerts->modals.size(), 2);
}

// The desktop's workspace itself: an opener that is not installed, and one that fails, reach the
// handler with the file; a web address is never told.
TEST(Openers, TheDesktopWorkspaceTellsAMissingOrFailingOpener)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("song.mp3"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QString failing = dir.filePath(QStringLiteral("failing-opener"));
    {
        QFile f(failing);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\nexit 4\n");
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    struct Case {
        const char* what;
        QString opener;
        bool started;
        QString reason;
    };
    const Case cases[] = {
        {"not installed", dir.filePath(QStringLiteral("no-such-opener")), false,
         QStringLiteral("no program to open files is installed (xdg-open was not found)")},
        {"fails", failing, true, QStringLiteral("the desktop's opener failed (status 4)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DesktopWorkspace workspace(c.opener);
        std::vector<OpenerFailure> told;
        workspace.setOpenerFailureHandler([&](const OpenerFailure& failure) { told.push_back(failure); });
        EXPECT_EQ(workspace.playFile(file), c.started);
        ASSERT_TRUE(runEventLoopUntil([&] { return !told.empty(); }, 10000));
        EXPECT_EQ(told.front().task, OpenerFailure::Task::Play);
        EXPECT_EQ(told.front().path, file);
        EXPECT_EQ(told.front().reason, c.reason);

        told.clear();
        (void)workspace.openUrl(QStringLiteral("https://songsieve.example.org"));
        runEventLoopUntil([] { return false; }, 300);
        EXPECT_TRUE(told.empty());
    }
}

} // namespace
} // namespace songsieve::testing
