// SPDX-License-Identifier: MIT
#pragma once
// A whole program for the reliability tests: the controller with in-memory outlets and its real
// workers, the iTunes stand-in answering from the demo library (real track files in a temporary
// folder), the real file system, and a clock whose sleep does not wait.

#include "app/app_controller.h"
#include "app/demo_library.h"
#include "platform/itunes_host.h"
#include "platform/system_services.h"
#include "support/fake_platform.h"
#include "support/memory_outlets.h"

#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <set>

namespace songsieve::testing {

class Session {
public:
    explicit Session(HostFault fault = HostFault::None)
    {
        EXPECT_TRUE(root.isValid());
        QString error;
        const auto made = ensureDemoLibrary(root.filePath(QStringLiteral("data")), &error);
        EXPECT_TRUE(made.has_value()) << qPrintable(error);
        if (made)
            demo = *made;
        HostOptions options;
        options.libraryFile = demo.libraryFile;
        options.rewriteDelayMs = 0;
        options.fault = fault;
        options.slowDelayMs = 0;
        options.trashFolder = root.filePath(QStringLiteral("Trash"));
        options.workspace = fake.workspace;
        host = std::make_shared<ItunesHost>(options);
        fake.preferences->setLibraryFile(demo.libraryFile);

        Platform platform = fake.platform();
        platform.scripts = host;
        platform.files = std::make_shared<SystemFileSystem>();
        controller = std::make_unique<AppController>(platform, AppEnvironment{});
        outlets.connect(*controller);
        controller->awakeFromNib(false);
        controller->messageObserver = [this](QStringView name) { messages << name.toString(); };
    }

    ~Session()
    {
        controller->queue.cancelAllOperations();
        controller->queue.waitUntilAllOperationsAreFinished();
        controller.reset();
    }

    // Points the shared preferences at another library file (the host keeps answering from its own).
    void readerUses(const QString& path) { fake.preferences->setLibraryFile(path); }

    // Search over the playlist at `playlistIndex` of the parameters window; true once the search has
    // ended (the table is shown, or an alert is up, or it was cancelled).
    bool search(int playlistIndex = 0)
    {
        messages.clear();
        controller->startButtonClick();
        if (outlets.paramLocationCB->count() > playlistIndex)
            outlets.paramLocationCB->selectItem(playlistIndex);
        controller->paramOkButtonClick();
        return runEventLoopUntil([&] {
            return messages.contains(QStringLiteral("buildFinish")) || messages.contains(QStringLiteral("addCancel"))
                || !outlets.alerts->sheets.isEmpty();
        }) && waitIdle();
    }

    // Deletes the marked rows, with or without their files; true once the deletion has ended.
    bool deleteMarked(bool withFiles)
    {
        messages.clear();
        outlets.delConfFileCK->setChecked(withFiles);
        controller->deleteButtonClick();
        controller->delConfOkButtonClick();
        return runEventLoopUntil([&] {
            return !controller->myTimer
                && (messages.contains(QStringLiteral("deleteFinish")) || messages.contains(QStringLiteral("deleteCancel"))
                    || controller->getCheckedCount() == 0);
        }) && waitIdle();
    }

    bool waitIdle()
    {
        return runEventLoopUntil([&] { return controller->queue.operationCount() == 0 && !controller->myTimer; });
    }

    TrackList& rows() { return *controller->tableDataSource; }

    // The groups of the table as sets of persistent IDs, keyed by nothing but their content.
    std::set<std::set<QString>> groups()
    {
        std::map<QString, std::set<QString>> byGid;
        for (const auto& r : rows())
            byGid[r->gid].insert(r->pid);
        std::set<std::set<QString>> out;
        for (auto& [gid, pids] : byGid)
            out.insert(pids);
        return out;
    }

    // The groups as text, for a failure message.
    static std::string describe(const std::set<std::set<QString>>& groups)
    {
        std::string out = std::to_string(groups.size()) + " groups:";
        for (const auto& g : groups) {
            out += " {";
            for (const auto& pid : g)
                out += " " + pid.toStdString();
            out += " }";
        }
        return out;
    }

    QTemporaryDir root;
    DemoLibrary demo;
    FakePlatform fake;
    MemoryOutlets outlets;
    std::shared_ptr<ItunesHost> host;
    std::unique_ptr<AppController> controller;
    QStringList messages;
};

} // namespace songsieve::testing
