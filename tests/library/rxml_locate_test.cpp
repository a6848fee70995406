// SPDX-License-Identifier: MIT
// Finding the library file through the shared preferences, and waiting for it to change after a
// deletion.

#include "library/reader_fixture.h"

#include <QUrl>

namespace songsieve::testing {
namespace {

// Runs the reader on a fake platform whose preferences, file dates and clock each test arranges,
// then judges the run by its log lines and recorded messages. The fixture starts from a library
// that reads successfully, so a failure comes from what the test changed. The table tests run many
// rows on one fixture object and therefore restore the shared fakes before each row. The two names
// below are the preferences domain and the key in it that holds the list of library file URLs.
const QString kIApps = QStringLiteral("com.apple.iApps");
const QString kDatabases = QStringLiteral("iTunesRecentDatabases");

class LocateTest : public ReaderTest {
protected:
    void SetUp() override
    {
        useLibrary(LibraryXml().track(1, QStringLiteral("One"), QStringLiteral("A")).playlist(QStringLiteral("Music"), {QStringLiteral("1")}));
        // Track 1's default location names this path, so the reader finds its file present.
        fake.files->addFile(QStringLiteral("/music/1.mp3"));
    }
};

TEST_F(LocateTest, FallsBackToThePreferencesFileInTheHomeFolder)
{
    // Removes the entry useLibrary() made, leaving the plist file as the one source that names the
    // library.
    fake.preferences->domains.clear();
    fake.preferences->home = QStringLiteral("/home/someone");
    const QString plist = QStringLiteral("/home/someone/Library/Preferences/com.apple.iApps.plist");
    // The preferences hold a URL, while the log line checked below shows the plain path it was
    // turned into.
    fake.preferences->plistFiles.insert(plist, QVariantMap{{kDatabases, QVariantList{QUrl::fromLocalFile(libraryPath).toString()}}});

    run(playlistParams(QStringLiteral("Music")), 1);

    EXPECT_TRUE(fake.log->contains(QStringLiteral("Home folder: ") + plist));
    EXPECT_TRUE(fake.log->contains(QStringLiteral("iTunes library file : ") + libraryPath));
    EXPECT_EQ(recorder.count(QStringLiteral("xmlModifiedDate")), 1);
    EXPECT_EQ(recorder.finals(), QStringList{QStringLiteral("addFinish")});
    EXPECT_EQ(names(), QStringList{QStringLiteral("One")});
}

// Each row spoils the preferences in one way; the run must end before parsing begins, with the log
// line telling which step gave up.
TEST_F(LocateTest, LocationFailuresEndWithParsingError)
{
    struct Case {
        const char* what;
        // Takes the fixture as an argument, because the table's lambdas capture nothing and some
        // need its libraryPath.
        std::function<void(LocateTest&)> arrange;
        QString logLine;
    };
    const std::vector<Case> cases = {
        {"no domain, no preferences file", [](LocateTest& t) { t.fake.preferences->domains.clear(); },
         QStringLiteral("RecentDatabases !> 0")},
        {"no databases key", [](LocateTest& t) { t.fake.preferences->domains[kIApps] = QVariantMap{{"other", 1}}; },
         QStringLiteral("RecentDatabases !> 0")},
        {"empty array", [](LocateTest& t) { t.fake.preferences->domains[kIApps] = QVariantMap{{kDatabases, QVariantList{}}}; },
         QStringLiteral("RecentDatabases !> 0")},
        {"first entry missing, second existing",
         [](LocateTest& t) {
             // The second entry names the real library and the run still fails, which pins down
             // that only the first entry is tried.
             t.fake.preferences->domains[kIApps] = QVariantMap{
                 {kDatabases, QVariantList{QStringLiteral("file://localhost/nowhere/Library.xml"),
                                           QUrl::fromLocalFile(t.libraryPath).toString()}}};
         },
         QStringLiteral("Cannot locate iTunes XML")},
        {"entry is no valid URL",
         [](LocateTest& t) { t.fake.preferences->domains[kIApps] = QVariantMap{{kDatabases, QVariantList{QStringLiteral("http://[::1")}}}; },
         QStringLiteral("Cannot locate iTunes XML")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Names the real library again, so that a row does not inherit what the row before it
        // broke.
        fake.preferences->setLibraryFile(libraryPath);
        // Log lines and messages pile up over runs; left in place, an earlier row's line could
        // satisfy this row's check.
        fake.log->clear();
        recorder.messages.clear();
        c.arrange(*this);
        run(playlistParams(QStringLiteral("Music")), 1);
        EXPECT_TRUE(fake.log->contains(c.logLine));
        EXPECT_FALSE(fake.log->contains(QStringLiteral("Begin Parse XML")));
        // Compares all messages, not just the final one: no xmlModifiedDate may be sent when the
        // file was not located.
        EXPECT_EQ(recorder.names(), QStringList{QStringLiteral("xmlErrorParsing")});
        EXPECT_EQ(fake.log->count(QStringLiteral("End XML Finally")), 1);
    }
}

TEST_F(LocateTest, FileThatCannotBeOpenedEndsWithParsingError)
{
    // Nothing is written at this path, so the real disk has no such file.
    const QString ghost = dir.filePath(QStringLiteral("ghost.xml"));
    fake.preferences->setLibraryFile(ghost);
    fake.files->addFile(ghost); // the file system says it is there, but it cannot be read
    run(playlistParams(QStringLiteral("Music")), 1);
    EXPECT_EQ(recorder.finals(), QStringList{QStringLiteral("xmlErrorParsing")});
    EXPECT_FALSE(fake.log->contains(QStringLiteral("Begin Parse XML")));
}

// The file's date compared with the date the controller kept, and the two waits.
TEST_F(LocateTest, FreshnessWaits)
{
    const QDateTime kept = libraryDate;
    const QDateTime newer = libraryDate.addSecs(60);
    struct Case {
        const char* what;
        bool hasDelete;
        // The date handed to the reader as the last one known; nullopt stands for none.
        std::optional<QDateTime> lastModified;
        // Compared with the number the fake clock passes to its sleep hook.
        int changesAfterSeconds; // -1: never
        int expectedSleep;
        QStringList expectedLogs;
        QStringList absentLogs;
        QStringList expectedMessages; // xmlModifiedDate and the final message
    };
    const QString delay = QStringLiteral("Xml enter delay"), sleep1 = QStringLiteral("Xml enter sleep"),
                  sleep2 = QStringLiteral("Xml enter sleep2");
    const QString modified = QStringLiteral("xmlModifiedDate"), finish = QStringLiteral("addFinish"),
                  error = QStringLiteral("xmlErrorParsing");
    // Without a deletion an unchanged date is accepted at once. After one, the reader waits only
    // while the file's date equals the kept one: a kept date 5 s older, or none, means no sleep. A
    // change at 3 s is noticed at 5 s, and one at 7 s misses that look and is noticed at 11 s.
    // With no change by then, the run ends in an error.
    const std::vector<Case> cases = {
        {"no deletion, same date: no wait", false, kept, -1, 0, {}, {delay}, {modified, finish}},
        {"deletion, date already moved on", true, kept.addSecs(-5), -1, 0, {delay}, {sleep1}, {modified, finish}},
        {"deletion, no date kept", true, std::nullopt, -1, 0, {delay}, {sleep1}, {modified, finish}},
        {"deletion, change after 3 s seen after 5 s", true, kept, 3, 5, {delay, sleep1}, {sleep2}, {modified, finish}},
        {"deletion, change after 7 s seen after 11 s", true, kept, 7, 11, {delay, sleep1, sleep2}, {}, {modified, finish}},
        {"deletion, never changes", true, kept, -1, 11, {delay, sleep1, sleep2}, {}, {error}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new clock starts its count of slept seconds at zero, so expectedSleep holds for this
        // row alone.
        fake.clock = std::make_shared<FakeClock>();
        // Takes back the newer date that an earlier row's hook may have set.
        fake.files->setModified(libraryPath, kept);
        fake.log->clear();
        recorder.messages.clear();
        list->clear();
        // Moves the file's date in the middle of the wait, as if iTunes had rewritten the library
        // then.
        fake.clock->onSleep = [&](int slept) {
            if (c.changesAfterSeconds >= 0 && slept == c.changesAfterSeconds)
                fake.files->setModified(libraryPath, newer);
        };
        run(playlistParams(QStringLiteral("Music")), 1, c.lastModified, c.hasDelete);

        EXPECT_EQ(fake.clock->sleptSeconds(), c.expectedSleep);
        for (const auto& l : c.expectedLogs)
            EXPECT_TRUE(fake.log->contains(l)) << qPrintable(l);
        for (const auto& l : c.absentLogs)
            EXPECT_FALSE(fake.log->contains(l)) << qPrintable(l);
        // Keeps the order of the three messages of interest and drops the rest, such as progress,
        // so the date must be reported before the finish.
        QStringList seen;
        for (const auto& m : recorder.messages)
            if (m.name == modified || m.name == finish || m.name == error)
                seen << m.name;
        EXPECT_EQ(seen, c.expectedMessages);
        for (const auto& m : recorder.messages)
            if (m.name == modified) {
                // Stops the test here instead of reading an empty optional on the next line.
                ASSERT_TRUE(m.attributes.has_value());
                // The date reported is the file's own after the wait: 60 s later than kept in the
                // rows that change it, and kept itself even where the reader was given an older
                // date. The row that never changes sends no such message and skips this check.
                EXPECT_EQ(m.attributes->modificationDate, c.changesAfterSeconds >= 0 ? newer : kept);
            }
    }
}

} // namespace
} // namespace songsieve::testing
