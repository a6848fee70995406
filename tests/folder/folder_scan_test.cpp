// SPDX-License-Identifier: MIT
// Scanning a music folder: which files are tracks, the cache that spares a second scan from opening
// any unchanged file (counted by the kernel's own open events), cancelling, and unreadable files.
#include "folder/folder_scan.h"
#include "folder/folder_platform.h"
#include "support/music_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <map>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace songsieve {
namespace {

// Counts the files opened in some folders, as inotify reports them.
class OpenCounter {
public:
    // The non-blocking flag lets opened() drain the queue and return once it is empty, where a
    // blocking read would hang the test. Counting starts here: opens made before the counter
    // exists are not seen.
    explicit OpenCounter(const QStringList& folders) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        // An event carries only a watch number and a bare file name, so the map from number to
        // folder is what lets opened() rebuild a full path. Watches do not reach into subfolders;
        // each folder of interest must be listed and must already exist.
        for (const QString& folder : folders)
            watches_[::inotify_add_watch(fd_, QFile::encodeName(folder).constData(), IN_OPEN)] = folder;
    }
    ~OpenCounter() { ::close(fd_); }
    // The files opened since the last call (each once, however often).
    QStringList opened()
    {
        QStringList files;
        // The kernel writes inotify_event structures into these bytes, so the buffer needs their
        // alignment for the cast below to be valid.
        alignas(inotify_event) char buffer[65536];
        ssize_t n;
        // A read hands over whole events only, and fails at once when none are queued, which ends
        // the loop.
        while ((n = ::read(fd_, buffer, sizeof buffer)) > 0) {
            for (char* p = buffer; p < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(p);
                // An event about the watched folder itself has no name, and one about a subfolder
                // has IN_ISDIR set. A scan opens folders to list them, so both are left out to
                // count files alone.
                if (event->len > 0 && !(event->mask & IN_ISDIR)) {
                    const QString file = watches_[event->wd] + QLatin1Char('/') + QString::fromUtf8(event->name);
                    if (!files.contains(file))
                        files << file;
                }
                // The kernel pads the name with NULs and len includes that padding, so the next
                // event starts len bytes after the header, not at the end of the text.
                p += sizeof(inotify_event) + event->len;
            }
        }
        // Files may be opened in another order than that of their paths; sorting lets a test
        // compare with a fixed list.
        files.sort();
        return files;
    }

private:
    int fd_;
    std::map<int, QString> watches_;
};

class FolderScanTest : public ::testing::Test {
protected:
    // Skipping here keeps the test body from running. Neither folder is created: make() creates
    // the music folder with its first file, and the cache's folder is left for the scan to make.
    void SetUp() override
    {
        if (!testing::ffmpegAvailable())
            GTEST_SKIP() << "ffmpeg is not installed";
        root = dir.filePath(QStringLiteral("music"));
        cache = dir.filePath(QStringLiteral("cache/scan.sqlite"));
    }
    // Makes a playable file under the music folder, with its parent folders, and returns its full
    // path. Failures are reported with EXPECT because ASSERT cannot be used in a function that
    // returns a value.
    QString make(const QString& relative, const testing::TagEdit& edit = {}, int seconds = 1)
    {
        const QString path = root + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        EXPECT_TRUE(testing::makeAudioFile(path, seconds)) << relative.toStdString();
        // Without a title, artist or album in the edit the file stays as it was made, which gives
        // the untagged tracks.
        if (edit.title || edit.artist || edit.album) {
            EXPECT_TRUE(testing::writeTags(path, edit)) << relative.toStdString();
        }
        return path;
    }
    // Every call uses the same music folder and cache file, so a second scan within one test meets
    // what the first one stored.
    ScanResult scan(const std::function<void(ScanPhase, int, int)>& progress = {}, const std::atomic<bool>* cancel = nullptr,
                    int threads = 0)
    {
        ScanOptions options;
        options.cacheFile = cache;
        options.progress = progress;
        options.cancel = cancel;
        options.threads = threads;
        return scanMusicFolder(QFile::encodeName(root), options);
    }
    static QStringList pathsOf(const ScanResult& r)
    {
        QStringList paths;
        for (const FolderTrack& t : r.tracks)
            paths << QString::fromUtf8(t.path);
        return paths;
    }

    // Removed with its contents when the fixture goes. Each test has a fixture of its own, so no
    // cache carries over from one test to the next.
    QTemporaryDir dir;
    QString root;
    QString cache;
};

TEST_F(FolderScanTest, TakesTheMusicFilesAndLeavesTheRest)
{
    const QString a = make(QStringLiteral("b/Song.MP3"), {.title = QStringLiteral("Song")});
    const QString b = make(QStringLiteral("a/x/deep.flac"));
    const QString c = make(QStringLiteral("a/top.ogg"));
    // Files beside a folder whose name they begin with: '-' and '.' sort before the '/' of the
    // folder's files, '0' after it.
    const QString beforeDash = make(QStringLiteral("a/x-y.mp3"));
    const QString beforeDot = make(QStringLiteral("a/x.mp3"));
    const QString after = make(QStringLiteral("a/x0.mp3"));
    make(QStringLiteral(".hidden/secret.mp3"));
    make(QStringLiteral("a/.dotfile.mp3"));
    QFile notes(root + QStringLiteral("/a/notes.txt"));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.close();
    ASSERT_TRUE(QFile::link(a, root + QStringLiteral("/a/link.mp3")));

    const ScanResult r = scan();
    EXPECT_FALSE(r.cancelled);
    EXPECT_TRUE(r.problems.isEmpty()) << r.problems.join(QLatin1Char('\n')).toStdString();
    // In path order, hidden files and folders, other files and links left out.
    EXPECT_EQ(pathsOf(r), (QStringList{c, beforeDash, beforeDot, b, after, a}));
    EXPECT_EQ(r.tracks[5].tags.title, QStringLiteral("Song"));
    EXPECT_TRUE(r.tracks[0].tags.title.isEmpty());
    EXPECT_EQ(nameFromFileName(r.tracks[3].path), QStringLiteral("deep"));
    EXPECT_EQ(r.tracks[5].stamp.size, QFileInfo(a).size());

    ScanOptions none;
    EXPECT_TRUE(scanMusicFolder(QFile::encodeName(dir.filePath(QStringLiteral("nothing"))), none).folderMissing);
}

// Enough files for the listing's threads to bring many runs together and the cache's rows to be
// matched in shares: the tracks come in path order (names that sort close to the folder separator
// among them) with their own tags, whatever the number of threads.
TEST_F(FolderScanTest, ManyFilesOnManyThreadsKeepPathOrderAndTheirTags)
{
    const QString seed = make(QStringLiteral("seed/seed.mp3"), {.title = QStringLiteral("Seed")});
    const QStringList folders{QStringLiteral("a"), QStringLiteral("a b"), QStringLiteral("a-b"), QStringLiteral("a/b"),
                              QStringLiteral("a/b/c"), QStringLiteral("ab"), QStringLiteral("b"), QStringLiteral("b/a")};
    QFile seedFile(seed);
    ASSERT_TRUE(seedFile.open(QIODevice::ReadOnly));
    const QByteArray bytes = seedFile.readAll();
    QStringList expected{seed};
    for (int n = 0; n < 17000; ++n) {
        const QString folder = folders[n % folders.size()] + QStringLiteral("/%1").arg(n / 1000);
        const QString path = root + QLatin1Char('/') + folder + QStringLiteral("/%1.mp3").arg(n, 5, 10, QLatin1Char('0'));
        if (n % 1000 < folders.size()) {
            ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        }
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << path.toStdString();
        ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
        ::close(fd);
        expected << path;
    }
    // A few with tags of their own, spread over the list.
    std::map<QString, QString> titles;
    for (int k = 1; k < expected.size(); k += 1733) {
        titles[expected[k]] = QStringLiteral("Own %1").arg(k);
        ASSERT_TRUE(testing::writeTags(expected[k], {.title = titles[expected[k]]}));
    }
    std::sort(expected.begin(), expected.end(),
              [](const QString& a, const QString& b) { return a.toUtf8() < b.toUtf8(); });
    auto check = [&](const ScanResult& r) {
        ASSERT_EQ(pathsOf(r), expected);
        for (const FolderTrack& t : r.tracks) {
            const auto own = titles.find(QString::fromUtf8(t.path));
            EXPECT_EQ(t.tags.title, own == titles.end() ? QStringLiteral("Seed") : own->second) << t.path.toStdString();
        }
    };

    const ScanResult first = scan({}, nullptr, 5);
    EXPECT_EQ(first.filesRead, expected.size());
    check(first);
    for (int threads : {3, 8}) {
        SCOPED_TRACE(threads);
        const ScanResult again = scan({}, nullptr, threads);
        EXPECT_EQ(again.filesRead, 0);
        EXPECT_EQ(again.cacheHits, expected.size());
        check(again);
    }
}

TEST_F(FolderScanTest, ASecondScanOpensNoUnchangedFile)
{
    // Artists and albums shared among the files, as the cache's rows share their texts.
    const QString one = make(QStringLiteral("a/one.mp3"),
                             {.title = QStringLiteral("One"), .artist = QStringLiteral("Band"), .album = QStringLiteral("Same")});
    const QString two = make(QStringLiteral("a/two.flac"),
                             {.title = QStringLiteral("Two"), .artist = QStringLiteral("Band"), .album = QStringLiteral("Other")});
    const QString three = make(QStringLiteral("b/three.m4a"),
                               {.title = QStringLiteral("Three"), .artist = QStringLiteral("Solo"), .album = QStringLiteral("Same")});
    OpenCounter opens({root + QStringLiteral("/a"), root + QStringLiteral("/b")});

    const ScanResult first = scan();
    EXPECT_EQ(first.filesRead, 3);
    EXPECT_EQ(first.cacheHits, 0);
    EXPECT_EQ(opens.opened(), (QStringList{one, two, three}));

    const ScanResult second = scan();
    EXPECT_EQ(second.filesRead, 0);
    EXPECT_EQ(second.cacheHits, 3);
    EXPECT_EQ(opens.opened(), QStringList());
    ASSERT_EQ(second.tracks.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(second.tracks[i].tags, first.tracks[i].tags) << i;
        EXPECT_EQ(second.tracks[i].stamp, first.tracks[i].stamp) << i;
    }
    EXPECT_EQ(second.tracks[1].tags.artist, QStringLiteral("Band"));
    EXPECT_EQ(second.tracks[1].tags.album, QStringLiteral("Other"));
    EXPECT_EQ(second.tracks[2].tags.artist, QStringLiteral("Solo"));
    EXPECT_EQ(second.tracks[2].tags.album, QStringLiteral("Same"));

    // A file whose tags changed is read again, and only that one.
    ASSERT_TRUE(testing::writeTags(two, {.title = QStringLiteral("Two, retitled")}));
    opens.opened();
    const ScanResult third = scan();
    EXPECT_EQ(third.filesRead, 1);
    EXPECT_EQ(third.cacheHits, 2);
    EXPECT_EQ(opens.opened(), QStringList{two});
    EXPECT_EQ(third.tracks[1].tags.title, QStringLiteral("Two, retitled"));

    // More files than the cache has rows: a second name for one file (one row for both), and a file
    // new to the cache; one gone.
    const QString oneAgain = root + QStringLiteral("/a/one again.mp3");
    ASSERT_EQ(::link(QFile::encodeName(one).constData(), QFile::encodeName(oneAgain).constData()), 0);
    ASSERT_TRUE(QFile::remove(three));
    const QString four = make(QStringLiteral("c/four.flac"), {.title = QStringLiteral("Four"), .artist = QStringLiteral("Band")});
    OpenCounter moreOpens({root + QStringLiteral("/a"), root + QStringLiteral("/c")});
    const ScanResult fourth = scan();
    EXPECT_EQ(pathsOf(fourth), (QStringList{oneAgain, one, two, four}));
    EXPECT_EQ(fourth.filesRead, 1);
    EXPECT_EQ(fourth.cacheHits, 3);
    EXPECT_EQ(moreOpens.opened(), QStringList{four});
    ASSERT_EQ(fourth.tracks.size(), 4u);
    for (size_t i : {0, 1}) {
        EXPECT_EQ(fourth.tracks[i].tags, first.tracks[0].tags) << i;
        EXPECT_EQ(fourth.tracks[i].stamp.inode, first.tracks[0].stamp.inode) << i;
    }
    EXPECT_EQ(fourth.tracks[2].tags.title, QStringLiteral("Two, retitled"));
    EXPECT_EQ(fourth.tracks[3].tags.title, QStringLiteral("Four"));
    EXPECT_EQ(fourth.tracks[3].tags.artist, QStringLiteral("Band"));

    // Fewer files than rows.
    ASSERT_TRUE(QFile::remove(two));
    ASSERT_TRUE(QFile::remove(four));
    const ScanResult fifth = scan();
    EXPECT_EQ(pathsOf(fifth), (QStringList{oneAgain, one}));
    EXPECT_EQ(fifth.filesRead, 0);
    for (const FolderTrack& t : fifth.tracks)
        EXPECT_EQ(t.tags.title, QStringLiteral("One"));
}

TEST_F(FolderScanTest, ACancelledScanGivesNoTracksAndKeepsWhatItRead)
{
    for (int i = 0; i < 60; ++i)
        make(QStringLiteral("f/%1.mp3").arg(i, 3, 10, QLatin1Char('0')));

    // Cancelled at the first count: nothing is read.
    std::atomic<bool> cancel{false};
    int calls = 0;
    const ScanResult atOnce = scan(
        [&](ScanPhase phase, int, int total) {
            if (phase == ScanPhase::Reading) {
                EXPECT_EQ(total, 60);
                ++calls;
                cancel = true;
            }
        },
        &cancel, 1);
    EXPECT_TRUE(atOnce.cancelled);
    EXPECT_TRUE(atOnce.tracks.empty());
    EXPECT_GE(calls, 1);
    EXPECT_EQ(atOnce.filesRead, 0);

    // Cancelled once a file has been read (how many more are read by then is the threads' affair):
    // whatever was read is in the cache for the next scan.
    cancel = false;
    const ScanResult cancelled = scan(
        [&](ScanPhase phase, int done, int) {
            if (phase == ScanPhase::Reading && done > 0)
                cancel = true;
        },
        &cancel, 1);
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_TRUE(cancelled.tracks.empty());
    EXPECT_GE(cancelled.filesRead, 1);

    int last = -1;
    const ScanResult again = scan([&](ScanPhase phase, int done, int) {
        if (phase == ScanPhase::Reading) {
            EXPECT_GE(done, last);
            last = done;
        }
    });
    EXPECT_FALSE(again.cancelled);
    EXPECT_EQ(again.tracks.size(), 60u);
    EXPECT_EQ(again.cacheHits, cancelled.filesRead);
    EXPECT_EQ(again.filesRead, 60 - cancelled.filesRead);
    EXPECT_EQ(last, 60);
}

TEST_F(FolderScanTest, AnUnreadableFileIsNamedAndTheScanGoesOn)
{
    make(QStringLiteral("good.mp3"), {.title = QStringLiteral("Good")});
    make(QStringLiteral("fine.ogg"), {.title = QStringLiteral("Fine")});
    // The suffix makes it a candidate while its content is no audio. Its name sorts before "fine"
    // and "good", so it is track 0 below.
    const QString junk = root + QStringLiteral("/broken download.mp3");
    QFile f(junk);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4000, 'x'));
    f.close();

    const ScanResult r = scan();
    EXPECT_EQ(r.problems, QStringList{junk + QStringLiteral(" cannot be read: no audio stream can be found in it")});
    // The file is still a track, named from its file name; the others are read.
    ASSERT_EQ(r.tracks.size(), 3u);
    EXPECT_FALSE(r.tracks[0].tagsRead);
    EXPECT_EQ(nameFromFileName(r.tracks[0].path), QStringLiteral("broken download"));
    EXPECT_EQ(r.tracks[1].tags.title, QStringLiteral("Fine"));
    EXPECT_EQ(r.tracks[2].tags.title, QStringLiteral("Good"));
    // It is not cached: the next scan tries it again.
    const ScanResult again = scan();
    // The two good files come from the cache; the count of 1 shows that a failed attempt also
    // counts as a file read.
    EXPECT_EQ(again.filesRead, 1);
    EXPECT_EQ(again.problems.size(), 1);

    // Root may open a file whatever its permission bits say, so the refusal can only be tested as
    // another user.
    if (::geteuid() != 0) {
        const QString locked = make(QStringLiteral("locked.flac"));
        QFile::setPermissions(locked, QFileDevice::Permissions());
        const ScanResult denied = scan();
        // The junk file is still reported in this scan, so the list is searched for the new
        // message, not compared whole.
        EXPECT_TRUE(denied.problems.contains(locked + QStringLiteral(" cannot be read: Permission denied")))
            << denied.problems.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(denied.tracks.size(), 4u);
    }
}

TEST_F(FolderScanTest, ACacheThatCannotBeMadeIsSaidAndTheScanGoesOn)
{
    make(QStringLiteral("one.mp3"), {.title = QStringLiteral("One")});
    // The cache's folder would have to be where a file is.
    QFile blocker(dir.filePath(QStringLiteral("cache")));
    // An empty file now bears the name the cache's folder needs, so that folder cannot be created.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const ScanResult r = scan();
    EXPECT_EQ(r.problems,
              QStringList{QStringLiteral("the scan cache %1 cannot be used: its folder cannot be made").arg(cache)});
    ASSERT_EQ(r.tracks.size(), 1u);
    EXPECT_EQ(r.tracks[0].tags.title, QStringLiteral("One"));
    EXPECT_EQ(r.filesRead, 1);
}

// Runs SQL on the cache file as another program would (the test's own statements, not the cache's).
void runSql(const QString& file, const char* sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(db);
}

TEST_F(FolderScanTest, ACacheOfTheEarlierLayoutIsKeptAndABadRowOnlyReadsItsFileAgain)
{
    const QString one = make(QStringLiteral("a/one.mp3"), {.title = QStringLiteral("One"), .artist = QStringLiteral("Band")});
    const QString two = make(QStringLiteral("a/two.flac"), {.title = QStringLiteral("Two")});
    struct stat a, b;
    ASSERT_EQ(::stat(QFile::encodeName(one).constData(), &a), 0);
    ASSERT_EQ(::stat(QFile::encodeName(two).constData(), &b), 0);
    auto ns = [](const struct stat& st) { return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec; };

    // A cache an earlier version wrote: a column for each value. The first file's row holds values
    // of its own, so that a scan that takes them is seen to; the second's size is not the file's.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(cache).absolutePath()));
    const QByteArray earlier = QStringLiteral(
        "CREATE TABLE files (device INTEGER NOT NULL, inode INTEGER NOT NULL, size INTEGER NOT NULL,"
        " modified_ns INTEGER NOT NULL, title TEXT, artist TEXT, album TEXT, duration_ms INTEGER,"
        " bit_rate INTEGER, rating INTEGER, play_count INTEGER, artwork INTEGER,"
        " PRIMARY KEY (device, inode)) WITHOUT ROWID;"
        "INSERT INTO files VALUES (%1, %2, %3, %4, 'Kept from before', 'Old band', 'Pièces', 61000, 128, 80, 7, 1);"
        "INSERT INTO files VALUES (%5, %6, %7, %8, 'Stale', NULL, NULL, 1000, 64, 0, 0, 0);"
        "PRAGMA user_version=1;")
        .arg(qint64(a.st_dev)).arg(qint64(a.st_ino)).arg(qint64(a.st_size)).arg(ns(a))
        .arg(qint64(b.st_dev)).arg(qint64(b.st_ino)).arg(qint64(b.st_size) + 1).arg(ns(b)).toUtf8();
    runSql(cache, earlier.constData());
    AudioFileTags kept;
    kept.title = QStringLiteral("Kept from before");
    kept.artist = QStringLiteral("Old band");
    kept.album = QStringLiteral("Pièces");
    kept.durationMs = 61000;
    kept.bitRate = 128;
    kept.rating = 80;
    kept.playCount = 7;
    kept.hasArtwork = true;

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const ScanResult r = scan();
        EXPECT_TRUE(r.problems.isEmpty()) << r.problems.join(QLatin1Char('\n')).toStdString();
        ASSERT_EQ(r.tracks.size(), 2u);
        EXPECT_EQ(r.tracks[0].tags, kept);
        EXPECT_EQ(r.tracks[1].tags.title, QStringLiteral("Two"));
        EXPECT_EQ(r.filesRead, round == 0 ? 1 : 0); // the stale row's file, once
        EXPECT_EQ(r.cacheHits, round == 0 ? 1 : 2);
    }

    // A row written by hand as the layout says (seven numbers, zigzagged, seven bits a byte, the
    // lowest first; then three texts, each its length and its bytes) is taken as it stands; one
    // that is not of the layout (another program's, a damaged file's) only has its file read again.
    auto number = [](qint64 v) {
        quint64 z = (quint64(v) << 1) ^ quint64(v >> 63);
        QByteArray out;
        while (z >= 0x80) {
            out += char(z | 0x80);
            z >>= 7;
        }
        return out + char(z);
    };
    auto text = [&](const QByteArray& t) { return number(t.size()) + t; };
    const QByteArray stamp = number(qint64(a.st_size)) + number(ns(a));
    const QByteArray values = number(95000) + number(3) + number(320) + number(60) + number(0);
    const QByteArray texts = text("Hand made") + text("Band") + text("Caf\xc3\xa9");
    struct Damage {
        const char* what;
        QByteArray data;
        bool taken;
    };
    const Damage damages[] = {
        {"as the layout says", stamp + values + texts, true},
        {"a byte after the album", stamp + values + texts + '\0', false},
        {"a title longer than the blob", stamp + values + number(200) + "Hand made", false},
        {"a rating of 101", stamp + number(95000) + number(3) + number(320) + number(101) + number(0) + texts, false},
        {"cut after the stamp", stamp, false},
        {"a number without its last byte", stamp + QByteArray(1, char(0x80)), false},
        {"nothing", QByteArray(), false},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        runSql(cache, QByteArray("UPDATE files SET data = x'" + d.data.toHex() + "' WHERE inode = "
                                 + QByteArray::number(qint64(a.st_ino)))
                          .constData());
        const ScanResult r = scan();
        ASSERT_EQ(r.tracks.size(), 2u);
        EXPECT_EQ(r.filesRead, d.taken ? 0 : 1);
        if (d.taken) {
            EXPECT_EQ(r.tracks[0].tags.title, QStringLiteral("Hand made"));
            EXPECT_EQ(r.tracks[0].tags.album, QStringLiteral("Café"));
            EXPECT_EQ(r.tracks[0].tags.durationMs, 95000);
            EXPECT_EQ(r.tracks[0].tags.playCount, 3);
            EXPECT_EQ(r.tracks[0].tags.bitRate, 320);
            EXPECT_EQ(r.tracks[0].tags.rating, 60);
            EXPECT_FALSE(r.tracks[0].tags.hasArtwork);
        } else {
            EXPECT_EQ(r.tracks[0].tags.title, QStringLiteral("One"));
            EXPECT_EQ(r.tracks[0].tags.artist, QStringLiteral("Band"));
        }
        EXPECT_EQ(scan().filesRead, 0);
    }

    // A layout this version does not know is emptied.
    runSql(cache, "PRAGMA user_version=99");
    EXPECT_EQ(scan().filesRead, 2);
    EXPECT_EQ(scan().filesRead, 0);
}

// Scans that open a cache of the earlier layout at the same time (a console and a desktop program):
// one carries it over, the others wait for it and find it done, and every row is there once.
TEST(ScanCacheSetUp, ScansOpeningACacheOfTheEarlierLayoutAtOnceAllFindItsRows)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("cache.sqlite"));
    QByteArray sql = "CREATE TABLE files (device INTEGER NOT NULL, inode INTEGER NOT NULL, size INTEGER NOT NULL,"
                     " modified_ns INTEGER NOT NULL, title TEXT, artist TEXT, album TEXT, duration_ms INTEGER,"
                     " bit_rate INTEGER, rating INTEGER, play_count INTEGER, artwork INTEGER,"
                     " PRIMARY KEY (device, inode)) WITHOUT ROWID; BEGIN;";
    constexpr int kRows = 3000;
    for (int i = 1; i <= kRows; ++i)
        sql += "INSERT INTO files VALUES (7, " + QByteArray::number(i) + ", " + QByteArray::number(i * 10) + ", "
            + QByteArray::number(i * 1000) + ", 'Title " + QByteArray::number(i) + "', 'Artist', 'Album', 1000, 128, 20, 1, 0);";
    sql += "COMMIT; PRAGMA user_version=1;";
    runSql(file, sql.constData());

    constexpr int kScans = 8;
    std::vector<int> found(kScans, -1);
    std::vector<QString> errors(kScans);
    std::vector<std::thread> scans;
    for (int k = 0; k < kScans; ++k)
        scans.emplace_back([&, k] {
            const std::unique_ptr<ScanCache> cache = ScanCache::open(file, &errors[k]);
            ScanCache::Rows rows;
            if (!cache || !cache->loadAll(rows, &errors[k]))
                return;
            int n = 0;
            for (int i = 1; i <= kRows; ++i) {
                const ScanCache::Rows::Row* row = rows.find(7, std::uint64_t(i));
                if (row && row->stamp.size == i * 10 && row->stamp.modifiedNs == i * 1000
                    && rows.tags(*row).title == QStringLiteral("Title %1").arg(i))
                    ++n;
            }
            found[k] = n;
        });
    for (std::thread& t : scans)
        t.join();
    for (int k = 0; k < kScans; ++k)
        EXPECT_EQ(found[k], kRows) << k << ": " << errors[k].toStdString();
}

// What the scan tells the user, with a folder whose name holds what looks like a place to fill in.
TEST(FolderScanSummary, SaysWhatWasScannedAndTakesTheFolderNameAsItIs)
{
    // Filling a text with chained arg() calls would take the %1 or %3 inside an inserted folder
    // name for a place still open and put a number there. The expected texts keep both as they
    // are.
    const QString folder = QStringLiteral("/music/100%3 %1");
    struct Case {
        const char* what;
        ScanResult result;
        QString text;
    };
    // The total in the text is the sum of the two counts: 2 read and 5 cached make 7.
    ScanResult scanned;
    scanned.filesRead = 2;
    scanned.cacheHits = 5;
    ScanResult missing;
    missing.folderMissing = true;
    ScanResult cancelled;
    cancelled.cancelled = true;
    const Case cases[] = {
        {"scanned", scanned, QStringLiteral("Scanned 7 music files in /music/100%3 %1 (2 read, 5 from the cache).")},
        {"missing", missing, QStringLiteral("There is no music folder at /music/100%3 %1.")},
        {"cancelled", cancelled, QStringLiteral("The scan of /music/100%3 %1 was cancelled.")},
    };
    for (const Case& test : cases)
        EXPECT_EQ(scanSummaryText(test.result, folder), test.text) << test.what;
}

} // namespace
} // namespace songsieve
