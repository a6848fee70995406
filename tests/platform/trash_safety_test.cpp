// SPDX-License-Identifier: MIT
// What the Finder stand-in and the Trash may move: a user's own regular files (links as links) that no
// track still in the library names, each into the Trash of its own file system, under a free name.
#include "library_builder.h"
#include "support/fake_platform.h"

#include "platform/hfs_path.h"
#include "platform/itunes_host.h"
#include "platform/script_texts.h"
#include "platform/trash.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <map>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

using namespace songsieve;
using namespace songsieve::testing;

namespace {

// Moves real files into Trash folders and checks what went, what stayed and what was noted about
// it. SafetyTest goes the whole way: it writes a library, loads it in an ItunesHost, deletes a
// track by script and then asks for its file. That order matters, since a file is refused as long
// as a remaining track names it. The other tests call Trash directly, one group with a pretended
// second device, one for the choice of free names. Cases that need root or a mount are skipped
// where these are not to be had.
const QString kBoot = QStringLiteral("Macintosh HD");
// Part of the folder names below a mount: .Trash-<uid>, or <uid> inside a shared .Trash.
const QByteArray kUid = QByteArray::number(qulonglong(::getuid()));

// System calls need the name in the encoding that Qt itself uses for files.
QByteArray bytes(const QString& path) { return QFile::encodeName(path); }

// Looks at a link itself and not at what it points to. If the call fails, the test is marked as
// failed but goes on with a structure of zeros, not with random memory.
struct stat statOf(const QString& path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(bytes(path).constData(), &st), 0) << qPrintable(path);
    return st;
}

// Also true for a link whose target is gone, for which QFileInfo::exists() says false.
bool lexists(const QString& path)
{
    struct stat st;
    return ::lstat(bytes(path).constData(), &st) == 0;
}

// The mask drops the file type and keeps the permissions with the set-ID and sticky bits: 0100640
// becomes 0640.
unsigned modeOf(const QString& path) { return statOf(path).st_mode & 07777; }

// The Path line of an info file, percent-escapes decoded.
QByteArray infoPathOf(const QString& infoFile)
{
    // Skips the five characters of "Path=" and decodes the rest. A file without such a line, or
    // one that cannot be read, gives an empty result that equals no expected path.
    for (const QByteArray& line : readFile(infoFile).split('\n'))
        if (line.startsWith("Path="))
            return QByteArray::fromPercentEncoding(line.mid(5));
    return {};
}

// A tmpfs at `at`, mounted in a mount namespace of this process's own, so that no other process sees
// it. False where the system does not allow it (not root, no namespaces): the caller skips.
bool mountScratch(const QString& at, bool readOnly = false)
{
    // Static, so the process leaves the shared namespace once, at the first call, and later calls
    // reuse the answer. Making every mount below / private comes second and is needed too: a new
    // namespace may still pass its mounts on to the one it was copied from.
    static const bool ownNamespace = ::unshare(CLONE_NEWNS) == 0
                                     && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    if (!ownNamespace)
        return false;
    return ::mount("songsieve-test", bytes(at).constData(), "tmpfs", readOnly ? MS_RDONLY : 0, "mode=0755") == 0;
}

// A detached unmount works even while something on the mount is still in use, so a failed test
// does not leave it in the way of removing the folder.
void unmountScratch(const QString& at) { ::umount2(bytes(at).constData(), MNT_DETACH); }

// A host over a library whose tracks name the given paths, by persistent IDs "A0000000000000000"...
class SafetyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The temporary folder may be reached through a link. With the links resolved, the paths
        // expected here equal those built from the real location.
        root = QDir(dir.path()).canonicalPath();
        // Only the path is set. Neither the Trash nor the folder above it exists yet, so the first
        // move has to make them, and a test can put something in its place beforehand.
        trash = root + QStringLiteral("/data/Trash");
        QDir().mkpath(root + QStringLiteral("/Music"));
    }
    void TearDown() override
    {
        // The host goes before the mounts that its files may lie on, and the mounts go before the
        // temporary folder, which is removed later, when the fixture itself is destroyed.
        host.reset();
        for (const QString& mount : mounts)
            unmountScratch(mount);
    }

    // Track 0 gets an ID beginning with A, track 1 one with B, so a test can name a track by its
    // place in the list given to makeHost.
    static QString pid(int i) { return QStringLiteral("%1000000000000000").arg(QChar(u'A' + i)); }

    // Entry i of the list becomes the track numbered i + 1 with the ID pid(i). The files need not
    // exist, and a path may occur twice. Each call writes the library file anew and replaces the
    // host, so a loop gets fresh tracks and records for each case.
    void makeHost(const QStringList& locations)
    {
        std::vector<LibraryTrack> tracks;
        LibraryPlaylist library{QStringLiteral("Library"), true, false, {}};
        for (int i = 0; i < locations.size(); ++i) {
            tracks.push_back({i + 1, pid(i),
                              {{QStringLiteral("Track Type"), stringElement(QStringLiteral("File"))},
                               {QStringLiteral("Location"), stringElement(fileUrl(locations[i]))}}});
            library.items.push_back(i + 1);
        }
        const QString file = root + QStringLiteral("/Library.xml");
        ASSERT_TRUE(writeFile(file, libraryXml(tracks, {library})));
        HostOptions options;
        options.libraryFile = file;
        options.rewriteDelayMs = 0;
        options.trashFolder = trash;
        // The log is shared with the host, so a test can read the reason for a refusal there.
        options.log = log;
        host = std::make_unique<ItunesHost>(options);
        ASSERT_TRUE(host->libraryLoaded());
    }

    // As the deletion does it: the track first, then its file.
    bool deleteTrackAndFile(int track, const QString& path)
    {
        // The track has to be gone first: were it still there, it would itself name the file, and
        // the refusal would prove nothing. The result tells only whether the file was moved.
        EXPECT_TRUE(host->run(scripts::deleteTrack(pid(track))));
        return bool(host->run(scripts::deleteFile(hfsPathFromPosix(path, kBoot))));
    }

    // Makes the folders above the file as well, and returns the path so that a call can stand
    // inside a list of locations.
    QString makeFile(const QString& path, const QByteArray& content = "music")
    {
        QDir().mkpath(QFileInfo(path).path());
        EXPECT_TRUE(writeFile(path, content));
        return path;
    }

    // Declared first and so destroyed last, after the members that work with paths inside it.
    QTemporaryDir dir;
    QString root, trash;
    QStringList mounts;
    std::shared_ptr<RecordingLog> log = std::make_shared<RecordingLog>();
    std::unique_ptr<ItunesHost> host;
};

TEST_F(SafetyTest, OnlyRegularFilesTheUserOwnsAreMoved)
{
    // A case makes one thing that must not be moved and names the reason expected in the log.
    struct Case {
        const char* what;
        std::function<bool(const QString& path)> make; // false: cannot be made here, skipped
        QString reason;
    };
    const Case cases[] = {
        {"a folder holding a kept track's file",
         [this](const QString& path) { return !makeFile(path + QStringLiteral("/kept.mp3")).isEmpty(); },
         QStringLiteral("not a regular file")},
        // Never opened: a fifo would block whoever reads it.
        {"a fifo", [](const QString& path) { return ::mkfifo(bytes(path).constData(), 0644) == 0; },
         QStringLiteral("not a regular file")},
        {"a device node",
         [](const QString& path) { return ::mknod(bytes(path).constData(), S_IFCHR | 0644, makedev(1, 3)) == 0; },
         QStringLiteral("not a regular file")},
        {"a socket",
         [](const QString& path) {
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             const QByteArray name = bytes(path);
             // The address holds its path in an array of fixed size. A name that does not fit
             // there together with its closing zero cannot be bound, so the case is skipped.
             if (fd < 0 || size_t(name.size()) >= sizeof address.sun_path)
                 return false;
             std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
             // Binding creates the socket's entry in the folder, and the entry stays after the
             // descriptor is closed.
             const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
             ::close(fd);
             return ok;
         },
         QStringLiteral("not a regular file")},
        // Standing for a system file that a library names: as root, a file of another user.
        {"a file of another user",
         [this](const QString& path) {
             // Only root may give a file away. The user is checked first, so nothing is made when
             // the case is going to be skipped.
             return ::getuid() == 0 && !makeFile(path).isEmpty() && ::chown(bytes(path).constData(), 65534, 65534) == 0;
         },
         QStringLiteral("owned by another user")},
    };
    // Counts the cases that really ran, so that the test cannot pass by skipping them all.
    int tried = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a name of its own: "a fifo" becomes Music/a_fifo.
        const QString path = root + QStringLiteral("/Music/") + QString::fromLatin1(c.what).replace(u' ', u'_');
        if (!c.make(path))
            continue;
        ++tried;
        const struct stat before = statOf(path);
        // Track 0 names the thing itself and track 1 a file inside it. That file exists only in
        // the folder case, where moving the folder would take a kept track's file along.
        makeHost({path, path + QStringLiteral("/kept.mp3")});
        // Drops what was logged while the library was loaded, so the line found below belongs to
        // this request.
        log->clear();
        EXPECT_FALSE(deleteTrackAndFile(0, path));
        EXPECT_TRUE(log->contains(QStringLiteral("Finder stand-in: cannot move %1 to the Trash: %2").arg(path, c.reason)))
            << qPrintable(log->lines().join(u'\n'));
        const struct stat after = statOf(path);
        // The same inode means that it was not moved away and put back as a copy; the same mode
        // means that no permission was changed on the way.
        EXPECT_EQ(after.st_ino, before.st_ino) << "left where it was";
        EXPECT_EQ(after.st_mode, before.st_mode) << "and as it was";
        // A refusal must not be recorded as a deletion either.
        EXPECT_TRUE(host->records().deletedFiles.isEmpty());
        EXPECT_FALSE(lexists(trash + QStringLiteral("/files/") + QFileInfo(path).fileName()));
    }
    // The file inside the folder of the first case is still there; the name is that case's text
    // with underscores for spaces.
    EXPECT_TRUE(lexists(root + QStringLiteral("/Music/a_folder_holding_a_kept_track's_file/kept.mp3")));
    // The folder and the fifo need no special rights, so at least these two are expected to run.
    EXPECT_GE(tried, 2);
}

TEST_F(SafetyTest, ALinkIsMovedAsTheLinkItself)
{
    const QString target = makeFile(root + QStringLiteral("/Music/target.mp3"), "the target");
    const QString link = root + QStringLiteral("/Music/link.mp3");
    ASSERT_EQ(::symlink(bytes(target).constData(), bytes(link).constData()), 0);
    // The link may go although it leads to a file that a kept track names, for the kept track
    // names the target and not the link. If the check followed the marked link, this move would be
    // refused.
    makeHost({link, target}); // the target's own track is kept
    ASSERT_TRUE(deleteTrackAndFile(0, link));

    const QString inTrash = trash + QStringLiteral("/files/link.mp3");
    ASSERT_TRUE(S_ISLNK(statOf(inTrash).st_mode));
    // The link in the Trash still points to the same absolute path.
    EXPECT_EQ(QFile::symLinkTarget(inTrash), target);
    EXPECT_FALSE(lexists(link));
    EXPECT_EQ(readFile(target), "the target") << "what it points to stays";
    // The info file names the place of the link, not that of its target, so a restored link
    // returns to where it was.
    EXPECT_EQ(infoPathOf(trash + QStringLiteral("/info/link.mp3.trashinfo")), bytes(link));
}

TEST_F(SafetyTest, AFileAKeptTrackNamesStays)
{
    const QString file = makeFile(root + QStringLiteral("/Music/song.mp3"), "kept copy");
    const QString hardLink = root + QStringLiteral("/Music/other name.mp3");
    // A hard link is a second name for the same inode. Comparing paths as text would not find that
    // the kept track names this file.
    ASSERT_EQ(::link(bytes(file).constData(), bytes(hardLink).constData()), 0);
    const QString linkToIt = root + QStringLiteral("/Music/link to it.mp3");
    ASSERT_EQ(::symlink(bytes(file).constData(), bytes(linkToIt).constData()), 0);
    // In each row the marked path belongs to track 0 and the kept one to track 1. No row moves
    // anything, so all of them can use the same three names.
    const struct {
        const char* what;
        QString marked, kept;
    } cases[] = {
        {"the same path", file, file},
        {"another name of the same file", hardLink, file},
        {"the same path written otherwise", root + QStringLiteral("/Music/./song.mp3"), file},
        {"the file that the kept track's link points to", file, linkToIt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        makeHost({c.marked, c.kept});
        log->clear();
        EXPECT_FALSE(deleteTrackAndFile(0, c.marked));
        const QStringList lines = log->lines();
        // Exactly one line is expected. Only its start and its reason are compared; how the path
        // between them is written is left open.
        EXPECT_TRUE(lines.size() == 1 && lines[0].startsWith(QStringLiteral("Finder stand-in: cannot move "))
                    && lines[0].endsWith(QStringLiteral(" to the Trash: a track still in the library names it")))
            << qPrintable(lines.join(u'\n'));
        // Read through the kept track's own path, which in the last row is the link.
        EXPECT_EQ(readFile(c.kept), "kept copy");
        EXPECT_TRUE(host->records().deletedFiles.isEmpty());
    }
}

TEST_F(SafetyTest, TwoMarkedTracksOfOneFile)
{
    // The file goes with the last track that names it; the next request finds nothing there.
    const QString file = makeFile(root + QStringLiteral("/Music/song.mp3"));
    // Tracks 0 and 1 name song.mp3, track 2 another file. With track 0 gone, track 1 still holds
    // the file; with track 1 gone as well, nothing does, and it moves.
    makeHost({file, file, makeFile(root + QStringLiteral("/Music/other.mp3"))});
    ASSERT_TRUE(host->run(scripts::mute()));
    EXPECT_FALSE(deleteTrackAndFile(0, file)) << "the second track still names it";
    EXPECT_TRUE(lexists(file));
    EXPECT_TRUE(deleteTrackAndFile(1, file));
    EXPECT_FALSE(lexists(file));
    EXPECT_EQ(readFile(trash + QStringLiteral("/files/song.mp3")), "music");
    log->clear();
    // The track is not deleted again, only the file is asked for once more. This must fail with
    // its own message, not with one about a kept track.
    EXPECT_FALSE(host->run(scripts::deleteFile(hfsPathFromPosix(file, kBoot))));
    EXPECT_EQ(log->lines(), QStringList{QStringLiteral("Finder stand-in: no file at ") + file});
}

TEST_F(SafetyTest, AFailedMoveLeavesTheModeAsItWas)
{
    const struct {
        const char* what;
        // Read by the loop below, which must mount the folder before it puts the file there.
        bool ownMount; // for root: the folder is a mount of its own
        std::function<bool(const QString& folder)> block; // false: cannot be done here, skipped
    } cases[] = {
        {"a file where the Trash should be", false,
         [this](const QString&) { return QDir().mkpath(QFileInfo(trash).path()) && writeFile(trash, "in the way"); }},
        // Root may write a read-only folder: for root, a read-only mount.
        {"a folder no one may change", true,
         [this](const QString& folder) {
             // Moving a file out of a folder needs write permission on the folder, which 0555
             // takes away from everybody but root.
             if (::getuid() != 0)
                 return ::chmod(bytes(folder).constData(), 0555) == 0;
             // Only a folder mounted by this test is made read-only. Where mounting failed, the
             // case reports that it cannot be done and is skipped.
             return mounts.contains(folder)
                    && ::mount(nullptr, bytes(folder).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Six letters are enough to keep the folders apart: "Locked a file" and "Locked a fold".
        const QString folder = root + QStringLiteral("/Locked ") + QString::fromLatin1(c.what).left(6);
        QDir().mkpath(folder);
        // The mount has to come before the file, for a mount hides whatever was in the folder
        // before.
        if (c.ownMount && ::getuid() == 0 && mountScratch(folder))
            mounts << folder;
        const QString path = makeFile(folder + QStringLiteral("/locked.mp3"));
        // A file that is itself read-only, so a mode changed for the move and not put back would
        // be noticed.
        ASSERT_EQ(::chmod(bytes(path).constData(), 0444), 0);
        // The Trash may be left from the case before as a file or as a folder: the first call
        // removes the one, the second the other.
        QFile::remove(trash);
        QDir(trash).removeRecursively();
        // Blocking comes last, since no file can be put into the folder afterwards.
        if (!c.block(folder))
            continue;
        makeHost({path});
        EXPECT_FALSE(deleteTrackAndFile(0, path));
        EXPECT_EQ(modeOf(path), 0444u);
        EXPECT_EQ(readFile(path), "music");
        const auto inTrash = [this](const char* sub) {
            // The System filter also lists broken links and special files. A folder that does not
            // exist gives an empty list, so the check also holds where a file stands in the
            // Trash's place.
            return QDir(trash + QString::fromLatin1(sub)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
        };
        EXPECT_TRUE(inTrash("/files").isEmpty());
        // A failed move must not leave an info file behind for something that never arrived.
        EXPECT_TRUE(inTrash("/info").isEmpty());
        ::chmod(bytes(folder).constData(), 0755);
    }
}

TEST_F(SafetyTest, AFileOfAnotherMountGoesToThatMountsTrash)
{
    const QString mount = root + QStringLiteral("/Volume");
    QDir().mkpath(mount);
    if (!mountScratch(mount))
        GTEST_SKIP() << "no mount of our own here";
    // Noted only once the mount exists, so that TearDown unmounts just what was mounted.
    mounts << mount;
    const QString path = makeFile(mount + QStringLiteral("/Music/Album/song.mp3"), "on the volume");
    makeHost({path});
    ASSERT_TRUE(deleteTrackAndFile(0, path));

    // The mount starts out empty, with no .Trash of its own, so the user's own folder has to be
    // made at its top.
    const QString own = mount + QStringLiteral("/.Trash-") + QString::fromLatin1(kUid);
    EXPECT_EQ(host->records().trashedAs, QStringList{own + QStringLiteral("/files/song.mp3")});
    EXPECT_EQ(readFile(own + QStringLiteral("/files/song.mp3")), "on the volume");
    // The path is relative to the mount, so it stays right when the volume is mounted elsewhere.
    // In the home Trash it is absolute.
    EXPECT_EQ(infoPathOf(own + QStringLiteral("/info/song.mp3.trashinfo")), "Music/Album/song.mp3") << "from the top";
    // A rename cannot cross file systems, so the file has to be on the same device as the mount.
    EXPECT_EQ(statOf(own + QStringLiteral("/files/song.mp3")).st_dev, statOf(mount).st_dev) << "renamed, not copied";
    EXPECT_FALSE(lexists(trash + QStringLiteral("/files/song.mp3"))) << "not copied home";
    // The Trash and both folders in it are open to their owner only.
    for (const char* folder : {"", "/files", "/info"})
        EXPECT_EQ(modeOf(own + QString::fromLatin1(folder)), 0700u) << folder;
    EXPECT_EQ(modeOf(own + QStringLiteral("/info/song.mp3.trashinfo")), 0600u);
}

// A second file system stood for by a device number of its own, for whoever cannot mount one.
class OtherDeviceTest : public ::testing::Test {
protected:
    // The home Trash is only named here, not made. Both places lie in one temporary folder;
    // makeTrash is what sets them apart.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        root = QDir(dir.path()).canonicalPath();
        mount = root + QStringLiteral("/Volume");
        home = root + QStringLiteral("/home/Trash");
        QDir().mkpath(mount + QStringLiteral("/Music"));
    }

    // Builds a Trash that asks the given function for the device of a path. The folder and all
    // below it get an invented number, other paths their real one, so a move from there to the
    // home Trash looks like one between file systems.
    Trash makeTrash()
    {
        const QByteArray top = bytes(mount);
        // The bytes are captured by value, because the function is used after makeTrash has
        // returned.
        return Trash(home, [top](const QByteArray& path) -> std::optional<dev_t> {
            // The slash keeps out a neighbour such as Volume2, which merely begins with the same
            // letters. A link below the mount gets the invented number too, so its number does not
            // give away that it leads elsewhere.
            if (path == top || path.startsWith(top + '/'))
                return dev_t(0x4242);
            struct stat st;
            return ::stat(path.constData(), &st) == 0 ? std::optional<dev_t>(st.st_dev) : std::nullopt;
        });
    }

    QTemporaryDir dir;
    QString root, mount, home;
};

TEST_F(OtherDeviceTest, TheMountsOwnTrashOrElseACopyHome)
{
    const QString own = QStringLiteral("/.Trash-") + QString::fromLatin1(kUid);
    const QString shared = QStringLiteral("/.Trash/") + QString::fromLatin1(kUid);
    // The rows follow the order of choice. A real, sticky .Trash is used through the user's folder
    // in it; otherwise .Trash-<uid> is used, or made if it is not there; if a link or a file
    // stands in that place, the file is copied to the home Trash.
    const struct {
        const char* what;
        std::function<void(const QString& mount, const QString& elsewhere)> prepare;
        QString trashUnderMount; // empty: the home Trash, by a copy
    } cases[] = {
        {"none yet: our own is made", [](const QString&, const QString&) {}, own},
        {"a sticky .Trash: our folder in it",
         [](const QString& m, const QString&) { ::mkdir(bytes(m + QStringLiteral("/.Trash")).constData(), 01777); }, shared},
        {"a .Trash that is not sticky: not used",
         [](const QString& m, const QString&) { ::mkdir(bytes(m + QStringLiteral("/.Trash")).constData(), 0777); }, own},
        {"a .Trash that is a link to a sticky folder: not used",
         [](const QString& m, const QString& elsewhere) {
             ::mkdir(bytes(elsewhere).constData(), 01777);
             ::symlink(bytes(elsewhere).constData(), bytes(m + QStringLiteral("/.Trash")).constData());
         },
         own},
        {"our own is a link: refused, copied home",
         [own](const QString& m, const QString& elsewhere) {
             ::mkdir(bytes(elsewhere).constData(), 0700);
             ::symlink(bytes(elsewhere).constData(), bytes(m + own).constData());
         },
         QString()},
        {"our own is a file: copied home",
         [own](const QString& m, const QString&) { writeFile(m + own, "not a folder"); }, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The three folders are cleared before each row, for a .Trash left from one row would
        // change the choice in the next.
        QDir(mount).removeRecursively();
        QDir(home).removeRecursively();
        const QString elsewhere = root + QStringLiteral("/elsewhere");
        QDir(elsewhere).removeRecursively();
        QDir().mkpath(mount + QStringLiteral("/Music"));
        // Runs before the Trash object is made and before the song is written, so it sees an empty
        // mount with only a Music folder.
        c.prepare(mount, elsewhere);
        const QString path = mount + QStringLiteral("/Music/song.mp3");
        const QByteArray content(300000, 'x');
        ASSERT_TRUE(writeFile(path, content));
        ::chmod(bytes(path).constData(), 0640);

        Trash trash = makeTrash();
        // Collects each report of bytes done and bytes in total. It stays empty when the file is
        // renamed.
        std::vector<std::pair<qint64, qint64>> progress;
        QString error;
        const auto trashed = trash.moveToTrash(path, QDateTime::currentDateTime(), &error,
                                               [&](qint64 done, qint64 total) { progress.emplace_back(done, total); });
        ASSERT_TRUE(trashed) << qPrintable(error);
        EXPECT_FALSE(lexists(path));
        const QString folder = c.trashUnderMount.isEmpty() ? home : mount + c.trashUnderMount;
        EXPECT_EQ(trashed->trashedPath, folder + QStringLiteral("/files/song.mp3"));
        EXPECT_EQ(readFile(trashed->trashedPath), content);
        // A copy would get a default mode unless the mode is carried over; a rename keeps it
        // anyway.
        EXPECT_EQ(modeOf(trashed->trashedPath), 0640u) << "the mode goes along";
        // For the shared .Trash this is the user's folder inside it, not .Trash itself.
        EXPECT_EQ(modeOf(folder), 0700u);
        EXPECT_EQ(modeOf(trashed->infoPath), 0600u);
        if (c.trashUnderMount.isEmpty()) {
            EXPECT_EQ(infoPathOf(trashed->infoPath), bytes(path)) << "absolute in the home Trash";
            ASSERT_FALSE(progress.empty()) << "a copy tells how far it got";
            // The last report must say that the whole is done: 300000 of 300000 bytes.
            EXPECT_EQ(progress.back(), (std::pair<qint64, qint64>(300000, 300000)));
            EXPECT_TRUE(QDir(elsewhere).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty())
                << "nothing put where the link pointed";
        } else {
            EXPECT_EQ(infoPathOf(trashed->infoPath), "Music/song.mp3") << "from the mount's top";
            EXPECT_TRUE(progress.empty()) << "renamed";
        }
    }
}

TEST_F(OtherDeviceTest, ALinkCopiedHomeStaysALink)
{
    // The mount has no Trash we may use: the link goes home as a link, its target untouched.
    ASSERT_TRUE(writeFile(mount + QStringLiteral("/.Trash-") + QString::fromLatin1(kUid), "not a folder"));
    const QString target = root + QStringLiteral("/target.mp3");
    ASSERT_TRUE(writeFile(target, "the target"));
    const QString link = mount + QStringLiteral("/Music/link.mp3");
    ASSERT_EQ(::symlink(bytes(target).constData(), bytes(link).constData()), 0);

    Trash trash = makeTrash();
    QString error;
    // No progress function is passed here: it may be left out.
    const auto trashed = trash.moveToTrash(link, QDateTime::currentDateTime(), &error);
    ASSERT_TRUE(trashed) << qPrintable(error);
    EXPECT_EQ(trashed->trashedPath, home + QStringLiteral("/files/link.mp3"));
    // Copying by reading the link's content would have left a regular file here with the target's
    // bytes.
    EXPECT_TRUE(S_ISLNK(statOf(trashed->trashedPath).st_mode));
    EXPECT_EQ(QFile::symLinkTarget(trashed->trashedPath), target);
    EXPECT_FALSE(lexists(link));
    EXPECT_EQ(readFile(target), "the target");
}

TEST(TrashNames, TakenNamesGetFreeOnesAtOnce)
{
    QTemporaryDir dir;
    const QString root = QDir(dir.path()).canonicalPath();
    const QString home = root + QStringLiteral("/Trash");
    Trash trash(home);
    // Keyed by info file, so a name given out twice would leave fewer than ten entries.
    std::map<QString, QString> originalOf; // info file -> the path it must name
    // Ten files with the same name from ten folders. Each holds its own number, so a mixed-up or
    // overwritten file is noticed by its content.
    for (int i = 0; i < 10; ++i) {
        const QString path = root + QStringLiteral("/album %1/a.mp3").arg(i);
        QDir().mkpath(QFileInfo(path).path());
        ASSERT_TRUE(writeFile(path, QByteArray::number(i)));
        QString error;
        const auto trashed = trash.moveToTrash(path, QDateTime::currentDateTime(), &error);
        ASSERT_TRUE(trashed) << qPrintable(error);
        EXPECT_EQ(readFile(trashed->trashedPath), QByteArray::number(i));
        originalOf[trashed->infoPath] = path;
    }
    // The first file keeps its name and the next ones are numbered from 2, with the number before
    // the extension: a.2.mp3 up to a.10.mp3.
    QStringList expected{QStringLiteral("a.mp3.trashinfo")};
    for (int n = 2; n <= 10; ++n)
        expected << QStringLiteral("a.%1.mp3.trashinfo").arg(n);
    QStringList names = QDir(home + QStringLiteral("/info")).entryList(QDir::Files);
    // Both lists are sorted by the same plain comparison, which puts a.10 before a.2, so the order
    // in which the folder is listed does not matter.
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    ASSERT_EQ(originalOf.size(), 10u);
    // Each info file has to name the folder its own file came from, for only that tells the ten
    // apart when one is to be put back.
    for (const auto& [info, path] : originalOf)
        EXPECT_EQ(infoPathOf(info), bytes(path)) << qPrintable(info);
    for (const char* folder : {"", "/files", "/info"})
        EXPECT_EQ(modeOf(home + QString::fromLatin1(folder)), 0700u) << folder;
}

TEST(TrashNames, NothingInTheTrashIsReplaced)
{
    // A file left in files/ without its info, and numbers used before this run.
    QTemporaryDir dir;
    const QString root = QDir(dir.path()).canonicalPath();
    const QString home = root + QStringLiteral("/Trash");
    QDir().mkpath(home + QStringLiteral("/files"));
    QDir().mkpath(home + QStringLiteral("/info"));
    // No info file belongs to this one, yet its name has to count as taken, or the next b.mp3
    // would replace it.
    ASSERT_TRUE(writeFile(home + QStringLiteral("/files/b.mp3"), "left behind"));
    ASSERT_TRUE(writeFile(home + QStringLiteral("/files/a.mp3"), "earlier"));
    ASSERT_TRUE(writeFile(home + QStringLiteral("/info/a.mp3.trashinfo"), "[Trash Info]\nPath=/x/a.mp3\n"));
    // The highest number in the Trash before the run: new numbers start after it.
    ASSERT_TRUE(writeFile(home + QStringLiteral("/files/a.7.mp3"), "earlier"));
    ASSERT_TRUE(writeFile(home + QStringLiteral("/info/a.7.mp3.trashinfo"), "[Trash Info]\nPath=/y/a.mp3\n"));

    Trash trash(home);
    // The numbers are shared by all names. b.mp3 is taken and gets 8, one more than the 7 found in
    // a.7.mp3; a.mp3 is taken as well and gets the next one, 9. This needs one Trash object for
    // both rows, in this order.
    const struct {
        QString name, expected;
    } cases[] = {
        {QStringLiteral("b.mp3"), QStringLiteral("b.8.mp3")},
        {QStringLiteral("a.mp3"), QStringLiteral("a.9.mp3")},
    };
    for (const auto& c : cases) {
        const QString path = root + u'/' + c.name;
        ASSERT_TRUE(writeFile(path, "new"));
        const auto trashed = trash.moveToTrash(path, QDateTime::currentDateTime());
        ASSERT_TRUE(trashed);
        EXPECT_EQ(trashed->trashedPath, home + QStringLiteral("/files/") + c.expected);
        EXPECT_EQ(readFile(trashed->trashedPath), "new");
        // Removing ".mp3" leaves "b" or "a", so this looks for b.2.mp3.trashinfo or
        // a.2.mp3.trashinfo: no info file may remain under a number that was not used.
        EXPECT_FALSE(lexists(home + QStringLiteral("/info/") + c.name.chopped(4) + QStringLiteral(".2.mp3.trashinfo")));
    }
    // What was in the Trash before keeps its content, with or without an info file.
    EXPECT_EQ(readFile(home + QStringLiteral("/files/b.mp3")), "left behind");
    EXPECT_EQ(readFile(home + QStringLiteral("/files/a.7.mp3")), "earlier");
}

} // namespace
