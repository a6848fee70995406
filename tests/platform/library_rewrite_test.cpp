// SPDX-License-Identifier: MIT
// After a deletion the stand-in rewrites the library file, atomically, later, and never loses it.
#include "library_builder.h"

#include "platform/itunes_host.h"
#include "platform/quit_signals.h"
#include "platform/script_texts.h"
#include "support/fake_platform.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/mount.h>
#include <thread>
#include <unistd.h>

using namespace songsieve;
using namespace songsieve::testing;

namespace {

// The track ids of the track section and of every playlist item of a file.
struct FileContent {
    QStringList trackIds;
    QStringList itemIds;
};

FileContent contentOf(const PlistValue& top)
{
    FileContent content;
    if (const PlistValue* tracks = top.value(QStringLiteral("Tracks")))
        for (const auto& [key, track] : tracks->entries)
            if (track.kind == u"dict")
                content.trackIds << track.valueText(QStringLiteral("Track ID"));
    if (const PlistValue* playlists = top.value(QStringLiteral("Playlists")))
        for (const PlistValue& playlist : playlists->items)
            if (const PlistValue* items = playlist.value(QStringLiteral("Playlist Items")))
                for (const PlistValue& item : items->items)
                    content.itemIds << item.valueText(QStringLiteral("Track ID"));
    return content;
}

class RewriteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("iTunes Music Library.xml"));
        ASSERT_TRUE(QFile::copy(fixturePath(QStringLiteral("mac-itunes10-library.xml")), path));
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    std::unique_ptr<ItunesHost> makeHost(int delayMs)
    {
        HostOptions options;
        options.libraryFile = path;
        options.rewriteDelayMs = delayMs;
        return std::make_unique<ItunesHost>(options);
    }

    QTemporaryDir dir;
    QString path;
};

// Track 107 ("3 A.M. [Explicit]") is in the library and in playlists.
constexpr auto kPid107 = "5A57A1ED3D4BA2B4";

TEST_F(RewriteTest, ADeletionIsInTheFileTheNextReaderSees)
{
    const QDateTime before = QFileInfo(path).lastModified();
    const auto original = readPlistFile(path);
    ASSERT_TRUE(original);
    const FileContent was = contentOf(*original);
    ASSERT_TRUE(was.trackIds.contains(QStringLiteral("107")));
    const qsizetype items107 = was.itemIds.count(QStringLiteral("107"));
    ASSERT_GT(items107, 0);

    auto host = makeHost(0);
    ASSERT_TRUE(host->run(scripts::deleteTrack(QString::fromLatin1(kPid107))));
    EXPECT_EQ(host->rewritesDone(), 1);

    // The modification date moves on although the rewrite falls in the second of the copy.
    const QDateTime after = QFileInfo(path).lastModified();
    EXPECT_GT(after.toSecsSinceEpoch(), before.toSecsSinceEpoch());

    const auto rewritten = readPlistFile(path);
    ASSERT_TRUE(rewritten);
    const FileContent now = contentOf(*rewritten);
    EXPECT_FALSE(now.trackIds.contains(QStringLiteral("107")));
    EXPECT_EQ(now.itemIds.count(QStringLiteral("107")), 0);
    EXPECT_EQ(now.trackIds.size(), was.trackIds.size() - 1);
    EXPECT_EQ(now.itemIds.size(), was.itemIds.size() - items107);
    EXPECT_EQ(rewritten->valueText(QStringLiteral("Music Folder")), original->valueText(QStringLiteral("Music Folder")));

    // A new host reading the new file agrees with the one that deleted.
    auto reread = makeHost(0);
    EXPECT_EQ(describe(reread->run(scripts::tracksCount())), QStringLiteral("54"));
    EXPECT_EQ(describe(reread->run(scripts::trackChunk(1, 1, 54))), describe(host->run(scripts::trackChunk(1, 1, 54))));
    EXPECT_EQ(describe(reread->run(scripts::nonSmartUserPlaylistNames())),
              describe(host->run(scripts::nonSmartUserPlaylistNames())));

    // Every later rewrite moves the date on again.
    ASSERT_TRUE(reread->run(scripts::deleteTrack(QStringLiteral("A70B1550F848E643"))));
    EXPECT_GT(QFileInfo(path).lastModified().toSecsSinceEpoch(), after.toSecsSinceEpoch());
}

TEST_F(RewriteTest, TheRewriteComesLater)
{
    const QByteArray original = readFile(path);
    auto host = makeHost(50);
    ASSERT_TRUE(host->run(scripts::deleteTrack(QString::fromLatin1(kPid107))));
    EXPECT_TRUE(host->rewritePending());
    EXPECT_TRUE(runEventLoopUntil([&] { return host->rewritesDone() == 1; }));
    EXPECT_FALSE(host->rewritePending());
    EXPECT_NE(readFile(path), original);
}

TEST_F(RewriteTest, APendingRewriteIsWrittenByFlushAndAtTheEnd)
{
    const QByteArray original = readFile(path);
    {
        auto host = makeHost(600000);
        ASSERT_TRUE(host->run(scripts::deleteTrack(QString::fromLatin1(kPid107))));
        EXPECT_EQ(readFile(path), original) << "not yet";
        host->flush();
        EXPECT_FALSE(host->rewritePending());
        EXPECT_FALSE(contentOf(*readPlistFile(path)).trackIds.contains(QStringLiteral("107")));

        ASSERT_TRUE(host->run(scripts::deleteTrack(QStringLiteral("A70B1550F848E643"))));
        EXPECT_TRUE(host->rewritePending());
    } // the host ends with a rewrite pending
    EXPECT_FALSE(contentOf(*readPlistFile(path)).trackIds.contains(QStringLiteral("109")));
}

// The child side of the next test: deletes track after track, each deletion rewriting the file,
// until it is killed.
TEST(RewriteChild, DeletesUntilKilled)
{
    const QString path = qEnvironmentVariable("SONGSIEVE_REWRITE_CHILD");
    if (path.isEmpty())
        GTEST_SKIP() << "run by RewriteTest.AKilledWriterLeavesAWholeFile";
    HostOptions options;
    options.libraryFile = path;
    options.rewriteDelayMs = 0;
    ItunesHost host(options);
    for (int id = 1; id <= 100000; ++id) {
        host.run(scripts::deleteTrack(QStringLiteral("%1").arg(id, 16, 16, QLatin1Char('0')).toUpper()));
        std::fputs("w\n", stdout);
        std::fflush(stdout);
    }
}

TEST_F(RewriteTest, AKilledWriterLeavesAWholeFile)
{
    // A library big enough that each rewrite takes a while.
    constexpr int kTracks = 4000;
    std::vector<LibraryTrack> tracks;
    LibraryPlaylist library{QStringLiteral("Library"), true, false, {}};
    for (int id = 1; id <= kTracks; ++id) {
        tracks.push_back({id, QStringLiteral("%1").arg(id, 16, 16, QLatin1Char('0')).toUpper(),
                          {{QStringLiteral("Name"), stringElement(QStringLiteral("Track number %1 of a long test").arg(id))},
                           {QStringLiteral("Artist"), stringElement(QStringLiteral("Someone"))},
                           {QStringLiteral("Total Time"), integerElement(200000 + id)}}});
        library.items.push_back(id);
    }
    ASSERT_TRUE(writeFile(path, libraryXml(tracks, {library})));

    for (int round = 0; round < 6; ++round) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("SONGSIEVE_REWRITE_CHILD"), path);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=RewriteChild.DeletesUntilKilled")});
        ASSERT_TRUE(child.waitForStarted(20000));
        // Past the test runner's own lines, to the first rewrite.
        QByteArray output;
        while (!output.contains("\nw\n") && child.waitForReadyRead(60000))
            output += child.readAllStandardOutput();
        ASSERT_TRUE(output.contains("\nw\n")) << "the child wrote nothing";
        QThread::msleep(QRandomGenerator::global()->bounded(1, 40));
        child.kill();
        ASSERT_TRUE(child.waitForFinished(20000));

        const auto doc = readPlistFile(path);
        ASSERT_TRUE(doc) << "round " << round << ": the file is not whole";
        const FileContent content = contentOf(*doc);
        // Whole: the same tracks in the track section and in the library's items.
        EXPECT_EQ(content.trackIds, content.itemIds) << "round " << round;
        EXPECT_GT(content.trackIds.size(), 0);
        EXPECT_LT(content.trackIds.size(), kTracks);
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The rewrite keeps what it did not delete, and what others changed

namespace {

QString pidOf(int id) { return QStringLiteral("%1").arg(id, 16, 16, QLatin1Char('0')).toUpper(); }

// A library of `count` tracks, every one in the master playlist and the odd ones in "Odd".
std::vector<LibraryTrack> numberedTracks(int count, const std::function<bool(int)>& keep = {})
{
    std::vector<LibraryTrack> tracks;
    for (int id = 1; id <= count; ++id)
        if (!keep || keep(id))
            tracks.push_back({id, pidOf(id), {{QStringLiteral("Name"), stringElement(QStringLiteral("Track %1").arg(id))}}});
    return tracks;
}

std::vector<LibraryPlaylist> numberedPlaylists(int count, const std::function<bool(int)>& keep = {})
{
    LibraryPlaylist master{QStringLiteral("Library"), true, false, {}};
    LibraryPlaylist odd{QStringLiteral("Odd"), false, false, {}};
    for (int id = 1; id <= count; ++id) {
        if (keep && !keep(id))
            continue;
        master.items.push_back(id);
        if (id % 2)
            odd.items.push_back(id);
    }
    return {master, odd};
}

QByteArray numberedLibrary(int count, const std::function<bool(int)>& keep = {})
{
    return libraryXml(numberedTracks(count, keep), numberedPlaylists(count, keep));
}

} // namespace

TEST_F(RewriteTest, AnOutsideChangeIsKeptAndSeenByTheNextSearch)
{
    ASSERT_TRUE(writeFile(path, numberedLibrary(20)));
    auto mine = makeHost(600000);
    ASSERT_EQ(describe(mine->run(scripts::tracksCount())), QStringLiteral("20"));
    ASSERT_TRUE(mine->run(scripts::deleteTrack(pidOf(3)))); // pending: not yet written

    // Another of our programs deletes tracks 5 and 6 and writes the file.
    {
        auto other = makeHost(0);
        ASSERT_TRUE(other->run(scripts::deleteTrack(pidOf(5))));
        ASSERT_TRUE(other->run(scripts::deleteTrack(pidOf(6))));
    }
    // A search sees the file as it is now, with this host's own deletion still made.
    EXPECT_EQ(describe(mine->run(scripts::tracksCount())), QStringLiteral("17"));
    const QString names = describe(mine->run(scripts::trackChunk(1, 1, 17)));
    EXPECT_FALSE(names.contains(QStringLiteral("\"Track 5\"")));
    EXPECT_FALSE(names.contains(QStringLiteral("\"Track 3\"")));
    EXPECT_EQ(mine->reloads(), 1);

    // Then this host deletes another and writes: nothing the other deleted comes back.
    ASSERT_TRUE(mine->run(scripts::deleteTrack(pidOf(8))));
    EXPECT_EQ(mine->flushNow(), std::nullopt);
    EXPECT_EQ(readFile(path), numberedLibrary(20, [](int id) { return id != 3 && id != 5 && id != 6 && id != 8; }));

    // An outside change after this host's own write is kept too.
    {
        auto other = makeHost(0);
        ASSERT_TRUE(other->run(scripts::deleteTrack(pidOf(1))));
    }
    ASSERT_TRUE(mine->run(scripts::deleteTrack(pidOf(2))));
    mine->flush();
    EXPECT_EQ(readFile(path), numberedLibrary(20, [](int id) { return id > 8 || id == 4 || id == 7; }));
}

// A search holds only the library's texts; the first change reads the file again, whole, as it is
// then: an outside change made after the search is kept, and a file that cannot be read any more
// stops the deletion before anything is deleted.
TEST_F(RewriteTest, TheFirstChangeReadsTheFileAgain)
{
    ASSERT_TRUE(writeFile(path, numberedLibrary(20)));
    auto mine = makeHost(600000);
    ASSERT_EQ(describe(mine->run(scripts::tracksCount())), QStringLiteral("20"));

    // Not well-formed now: nothing can be deleted, and the deletion's check says why.
    const QByteArray broken = numberedLibrary(20).left(900);
    ASSERT_TRUE(writeFile(path, broken));
    const auto reason = mine->cannotRewriteReason();
    ASSERT_TRUE(reason);
    EXPECT_TRUE(reason->startsWith(QStringLiteral("the library file %1 could not be read again: ").arg(path)))
        << reason->toStdString();
    EXPECT_FALSE(mine->run(scripts::deleteTrack(pidOf(3))));
    EXPECT_FALSE(mine->run(scripts::setPlayedCount(pidOf(4), 9)));
    EXPECT_FALSE(mine->rewritePending());
    EXPECT_EQ(readFile(path), broken);

    // Whole again, after another program took track 5 out: both deletions are in the file.
    ASSERT_TRUE(writeFile(path, numberedLibrary(20, [](int id) { return id != 5; })));
    EXPECT_EQ(mine->cannotRewriteReason(), std::nullopt);
    ASSERT_TRUE(mine->run(scripts::deleteTrack(pidOf(3))));
    EXPECT_EQ(mine->flushNow(), std::nullopt);
    EXPECT_EQ(readFile(path), numberedLibrary(20, [](int id) { return id != 3 && id != 5; }));
}

TEST_F(RewriteTest, APendingDeletionNamingSeveralTracksNowIsNotWritten)
{
    ASSERT_TRUE(writeFile(path, numberedLibrary(6)));
    auto mine = makeHost(600000);
    ASSERT_TRUE(mine->run(scripts::deleteTrack(pidOf(2))));
    // Meanwhile another program gives track 4 the persistent ID of track 2.
    QByteArray changed = numberedLibrary(6);
    changed.replace(pidOf(4).toUtf8(), pidOf(2).toLower().toUtf8());
    ASSERT_TRUE(writeFile(path, changed));
    const auto error = mine->flushNow();
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, QStringLiteral("the library file %1 could not be rewritten: the persistent ID %2 names 2 tracks "
                                     "of the library file now; nothing written")
                          .arg(path, pidOf(2)));
    EXPECT_EQ(readFile(path), changed);
    EXPECT_TRUE(mine->rewritePending());
}

// The round trip through the host: the file loses exactly the deleted tracks' entries and their
// playlist items, byte for byte, whatever else it holds.
TEST(RewriteRoundTrip, OnlyTheDeletedEntriesLeaveTheFile)
{
    QStringList files;
    for (const char* name : {"mac-itunes10-library.xml", "windows-itunes10-small.xml", "windows-itunes10-sample.xml",
                             "itunes12-no-playlists.xml", "large-sizes-library.xml", "mark-delete-library.xml",
                             "master-only-library.xml"})
        files << fixturePath(QString::fromLatin1(name));
    for (const QString& fixture : files) {
        SCOPED_TRACE(fixture.toStdString());
        const QByteArray original = readFile(fixture);
        ASSERT_FALSE(original.isEmpty());
        // The fixtures' own layout: a track entry from the line end before its key to its dict's
        // end tag at the same indent; an item a dict four tabs in holding only its Track ID.
        const QRegularExpression entry(QStringLiteral(
            "\\r?\\n\\t\\t<key>(\\d+)</key>\\r?\\n\\t\\t<dict>.*?<key>Persistent ID</key><string>([0-9A-F]+)</string>.*?\\r?\\n\\t\\t</dict>"),
                                       QRegularExpression::DotMatchesEverythingOption);
        QByteArray expected = original;
        QStringList pids;
        auto it = entry.globalMatch(QString::fromUtf8(original));
        while (it.hasNext() && pids.size() < 3) {
            const auto m = it.next();
            const QString pid = m.captured(2);
            if (original.count(pid.toUtf8()) != 1 || m.captured(0).count(QStringLiteral("<dict>")) != 1)
                continue; // shared IDs are refused; nested dicts are not this pattern's
            pids << pid;
            expected.replace(m.captured(0).toUtf8(), QByteArray());
            const QRegularExpression item(QStringLiteral(
                "\\r?\\n\\t\\t\\t\\t<dict>\\s*<key>Track ID</key><integer>%1</integer>\\s*</dict>")
                                              .arg(m.captured(1)));
            auto items = item.globalMatch(QString::fromUtf8(original));
            while (items.hasNext())
                expected.replace(items.next().captured(0).toUtf8(), QByteArray());
        }
        ASSERT_FALSE(pids.isEmpty());
        QTemporaryDir dir;
        const QString copy = dir.filePath(QStringLiteral("library.xml"));
        ASSERT_TRUE(writeFile(copy, original));
        HostOptions options;
        options.libraryFile = copy;
        options.rewriteDelayMs = 600000;
        ItunesHost host(options);
        for (const QString& pid : pids)
            ASSERT_TRUE(host.run(scripts::deleteTrack(pid))) << pid.toStdString();
        ASSERT_EQ(host.flushNow(), std::nullopt);
        const QByteArray now = readFile(copy);
        qsizetype differ = 0;
        while (differ < now.size() && differ < expected.size() && now[differ] == expected[differ])
            ++differ;
        EXPECT_EQ(now, expected) << "first difference at byte " << differ << ": "
                                 << now.mid(differ - 40, 120).toStdString();
    }
}

// The child side of the next test: deletes the tracks it is given, one rewrite each.
TEST(RewriteChild, DeletesTheTracksItIsGiven)
{
    const QString path = qEnvironmentVariable("SONGSIEVE_DELETE_CHILD");
    if (path.isEmpty())
        GTEST_SKIP() << "run by RewriteTest.TwoProcessesDeletingAtOnceLoseNothing";
    HostOptions options;
    options.libraryFile = path;
    options.rewriteDelayMs = 0;
    options.lockWaitMs = 20000;
    ItunesHost host(options);
    const QStringList pids = qEnvironmentVariable("SONGSIEVE_DELETE_PIDS").split(u',');
    int failures = 0;
    for (const QString& pid : pids) {
        if (!host.run(scripts::deleteTrack(pid)))
            ++failures;
        if (host.lastRewriteError())
            ++failures;
    }
    EXPECT_EQ(failures, 0);
}

TEST_F(RewriteTest, TwoProcessesDeletingAtOnceLoseNothing)
{
    constexpr int kTracks = 600;
    ASSERT_TRUE(writeFile(path, numberedLibrary(kTracks)));
    // One deletes the first 100 odd tracks, the other the first 100 even ones, at the same time.
    std::vector<std::unique_ptr<QProcess>> children;
    for (int parity : {1, 0}) {
        QStringList pids;
        for (int id = 1; id <= 200; ++id)
            if (id % 2 == parity)
                pids << pidOf(id);
        auto child = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("SONGSIEVE_DELETE_CHILD"), path);
        env.insert(QStringLiteral("SONGSIEVE_DELETE_PIDS"), pids.join(u','));
        child->setProcessEnvironment(env);
        child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=RewriteChild.DeletesTheTracksItIsGiven")});
        ASSERT_TRUE(child->waitForStarted(20000));
        children.push_back(std::move(child));
    }
    for (auto& child : children) {
        ASSERT_TRUE(child->waitForFinished(120000));
        const QByteArray out = child->readAllStandardOutput();
        EXPECT_EQ(child->exitCode(), 0) << out.toStdString();
        EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
    }
    EXPECT_EQ(readFile(path), numberedLibrary(kTracks, [](int id) { return id > 200; }));
}

// A rewrite that fails says why, in the system's words, and leaves the file as it was.
TEST_F(RewriteTest, AFailedRewriteIsReportedWithItsCause)
{
    ASSERT_TRUE(writeFile(path, numberedLibrary(10)));
    const QByteArray original = readFile(path);
    HostOptions options;
    options.libraryFile = path;
    options.rewriteDelayMs = 600000;
    options.writeStep = [](int, const char*, size_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
    };
    ItunesHost host(options);
    ASSERT_TRUE(host.run(scripts::deleteTrack(pidOf(4))));
    const QString expected = QStringLiteral("the library file %1 could not be rewritten: No space left on device").arg(path);
    EXPECT_EQ(host.flushNow(), expected);
    EXPECT_EQ(host.lastRewriteError(), expected);
    EXPECT_TRUE(host.rewritePending());
    EXPECT_EQ(readFile(path), original);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no temporary file is left";
}

// The same on real file systems: a read-only one and a full one (small tmpfs mounts).
TEST(RewriteOnMounts, AReadOnlyOrFullFileSystemIsReported)
{
    struct Case {
        const char* what;
        const char* size;  // of the mount
        bool readOnly;
        const char* cause;
    };
    const Case cases[] = {
        // Nothing can be created there, not even the lock beside the file.
        {"read-only", "size=1m", true, "cannot create the lock file %1.lock: Read-only file system"},
        {"full", "size=48k", false, "No space left on device"},
    };
    const QByteArray library = numberedLibrary(120); // about 30 KB: no room for a second copy in 48 KB
    ASSERT_GT(library.size(), 25 * 1024);
    ASSERT_LT(library.size(), 40 * 1024);
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.what);
        QTemporaryDir dir;
        const QByteArray mountPoint = QFile::encodeName(dir.path());
        if (::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, tc.size) != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
        const QString path = dir.filePath(QStringLiteral("library.xml"));
        EXPECT_TRUE(writeFile(path, library));
        if (tc.readOnly) {
            EXPECT_EQ(::mount("tmpfs", mountPoint.constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, tc.size), 0);
        }
        {
            HostOptions options;
            options.libraryFile = path;
            options.rewriteDelayMs = 600000;
            ItunesHost host(options);
            EXPECT_TRUE(host.run(scripts::deleteTrack(pidOf(7))));
            const auto error = host.flushNow();
            EXPECT_EQ(error, QStringLiteral("the library file %1 could not be rewritten: %2").arg(path, QString::fromLatin1(tc.cause).arg(path)))
                << error.value_or(QString()).toStdString();
            EXPECT_EQ(readFile(path), library);
        }
        EXPECT_EQ(::umount2(mountPoint.constData(), MNT_DETACH), 0);
    }
}

// While another process rewrites the library file, this one waits a little, then says who has it.
TEST_F(RewriteTest, ALockHeldElsewhereIsNamed)
{
    ASSERT_TRUE(writeFile(path, numberedLibrary(5)));
    const QByteArray original = readFile(path);
    HostOptions options;
    options.libraryFile = path;
    options.rewriteDelayMs = 600000;
    options.lockWaitMs = 100;
    ItunesHost host(options);
    EXPECT_EQ(host.cannotRewriteReason(), std::nullopt);

    LibraryLock held(path);
    ASSERT_EQ(held.tryLock(0), std::nullopt);
    const QString who = QStringLiteral("the library file is being rewritten by %1 (process %2 on ")
                            .arg(QCoreApplication::applicationName())
                            .arg(QCoreApplication::applicationPid());
    const auto reason = host.cannotRewriteReason();
    ASSERT_TRUE(reason);
    EXPECT_TRUE(reason->startsWith(who)) << reason->toStdString();

    ASSERT_TRUE(host.run(scripts::deleteTrack(pidOf(2))));
    const auto error = host.flushNow();
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->startsWith(QStringLiteral("the library file %1 could not be rewritten: ").arg(path) + who))
        << error->toStdString();
    EXPECT_EQ(readFile(path), original);

    held.unlock();
    EXPECT_EQ(host.cannotRewriteReason(), std::nullopt);
    EXPECT_EQ(host.flushNow(), std::nullopt);
    EXPECT_EQ(readFile(path), numberedLibrary(5, [](int id) { return id != 2; }));
}

// Quit signals while the stand-in's own delayed writer is writing the file: the first is the quit,
// and a second one, which would end the program at once, waits for the write instead. The file is
// whole and without the deleted track. Run in a child process (a signal that is not held ends it),
// which exits with 0 when all went so.
void quitSignalsDuringTheDelayedWrite(const QString& path, const QByteArray& expected)
{
    if (installQuitSignalPipe() < 0)
        std::_Exit(2);
    std::atomic<bool> writing{false};
    std::atomic<bool> release{false};
    HostOptions options;
    options.libraryFile = path;
    options.rewriteDelayMs = 1;
    options.writeStep = [&](int fd, const char* data, size_t size) -> ssize_t {
        writing = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return ::write(fd, data, size);
    };
    ItunesHost host(options);
    if (!host.run(scripts::deleteTrack(pidOf(4))))
        std::_Exit(3);
    while (!writing)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ::raise(SIGINT);
    ::raise(SIGTERM);
    release = true;
    for (int i = 0; i < 10000 && host.rewritesDone() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::_Exit(readFile(path) == expected ? 0 : 4);
}

TEST_F(RewriteTest, QuitSignalsDuringTheDelayedWriteWaitForIt)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_TRUE(writeFile(path, numberedLibrary(10)));
    const QByteArray expected = numberedLibrary(10, [](int id) { return id != 4; });
    EXPECT_EXIT(quitSignalsDuringTheDelayedWrite(path, expected), ::testing::ExitedWithCode(0), "");
}
