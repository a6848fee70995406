// SPDX-License-Identifier: MIT
// The iTunes stand-in over a library from another computer whose folder is mapped here: it answers
// the files here, keeps every file that a remaining track names here (whatever letter case the
// library writes it in), moves the others to the Trash, and leaves the library's own locations in
// its file.
#include "library_builder.h"
#include "support/fake_platform.h"

#include "platform/hfs_path.h"
#include "platform/itunes_host.h"
#include "platform/script_texts.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace songsieve;
using namespace songsieve::testing;

namespace {

const QString kBoot = QStringLiteral("Macintosh HD");

QString pid(int i) { return QStringLiteral("%1000000000000000").arg(QChar(u'A' + i)); }

TEST(MappedHost, FilesHereAreAnsweredKeptAndTrashed)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = QDir(dir.path()).canonicalPath();
    const QString one = root + QStringLiteral("/Music/Artist/One.mp3");
    const QString two = root + QStringLiteral("/Music/Artist/Two.mp3");
    for (const QString& path : {one, two}) {
        QDir().mkpath(QFileInfo(path).path());
        ASSERT_TRUE(writeFile(path, "music"));
    }
    // Tracks 0 and 1 name the same file, in two letter cases, as a Windows library may.
    const QStringList locations = {QStringLiteral("file://localhost/C:/Music/Artist/One.mp3"),
                                   QStringLiteral("file://localhost/C:/Music/artist/one.MP3"),
                                   QStringLiteral("file://localhost/C:/Music/Artist/Two.mp3")};

    for (const bool mapped : {true, false}) {
        SCOPED_TRACE(mapped ? "mapped" : "not mapped");
        std::vector<LibraryTrack> tracks;
        LibraryPlaylist library{QStringLiteral("Library"), true, false, {}};
        for (int i = 0; i < locations.size(); ++i) {
            tracks.push_back({i + 1, pid(i),
                              {{QStringLiteral("Track Type"), stringElement(QStringLiteral("File"))},
                               {QStringLiteral("Location"), stringElement(locations[i])}}});
            library.items.push_back(i + 1);
        }
        const QString file = root + QStringLiteral("/Library.xml");
        ASSERT_TRUE(writeFile(file, libraryXml(tracks, {library})));
        HostOptions options;
        options.libraryFile = file;
        options.rewriteDelayMs = 0;
        options.trashFolder = root + QStringLiteral("/Trash");
        if (mapped) {
            options.libraryFiles = std::make_shared<LibraryFiles>();
            options.libraryFiles->setRules({*FolderRule::parse(QStringLiteral("C:/Music/"), root + QStringLiteral("/Music"))});
        }
        ItunesHost host(options);
        ASSERT_TRUE(host.libraryLoaded());

        const auto answer = host.run(scripts::locationByPersistentId(pid(1)));
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->stringValue(), mapped ? one : QStringLiteral("msng")); // missing value when not mapped

        if (!mapped)
            continue;
        // Track 0 goes; its file stays, for track 1 still names it.
        EXPECT_TRUE(host.run(scripts::deleteTrack(pid(0))));
        EXPECT_FALSE(host.run(scripts::deleteFile(hfsPathFromPosix(one, kBoot))));
        EXPECT_TRUE(QFileInfo::exists(one));
        // Track 2 goes with its file.
        EXPECT_TRUE(host.run(scripts::deleteTrack(pid(2))));
        EXPECT_TRUE(host.run(scripts::deleteFile(hfsPathFromPosix(two, kBoot))));
        EXPECT_FALSE(QFileInfo::exists(two));
        EXPECT_FALSE(host.flushNow());

        // The file keeps track 1 as the library wrote it.
        const QString text = QString::fromUtf8(readFile(file));
        EXPECT_TRUE(text.contains(QStringLiteral("<string>file://localhost/C:/Music/artist/one.MP3</string>")));
        EXPECT_FALSE(text.contains(QStringLiteral("Artist/One.mp3")));
        EXPECT_FALSE(text.contains(QStringLiteral("Two.mp3")));
        EXPECT_FALSE(text.contains(root));
    }
}

} // namespace
