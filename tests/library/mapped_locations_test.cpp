// SPDX-License-Identifier: MIT
// The XML reader with a folder of the library's computer mapped to one here: each candidate's file is
// looked for where the mapping puts it, in whatever letter case this disk has, and the library's own
// path stays with the record; the search's tally of missing files.
#include "library/reader_fixture.h"

#include <QDir>
#include <QFile>

namespace songsieve::testing {
namespace {

class MappedLocationsTest : public ReaderTest {};

TEST_F(MappedLocationsTest, FilesAreLookedForInTheMappedFolder)
{
    const QString here = dir.filePath(QStringLiteral("copied"));
    ASSERT_TRUE(QDir().mkpath(here + QStringLiteral("/Artist")));
    QFile inAnotherCase(here + QStringLiteral("/Artist/TWO.MP3")); // the disk names it in capitals
    ASSERT_TRUE(inAnotherCase.open(QIODevice::WriteOnly));
    inAnotherCase.close();
    fake.files->addFile(here + QStringLiteral("/Artist/one.mp3"));

    LibraryXml xml;
    for (int id : {1, 2, 3}) {
        const QString file = QStringList{QString(), QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}[id];
        xml.track(id, file, QStringLiteral("A"),
                  {{QStringLiteral("Location"), LibraryXml::str(QStringLiteral("file://localhost/C:/Music/Artist/%1.mp3").arg(file))},
                   {QStringLiteral("Persistent ID"), LibraryXml::str(QStringLiteral("P%1").arg(id))}});
    }
    xml.playlist(QStringLiteral("Library"), {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
    useLibrary(xml);

    struct Expected {
        QString location, libraryLocation;
        bool dead, caseDiffered;
    };
    const struct {
        bool mapped;
        std::vector<Expected> records;
        int missing;
        const char* unmappedMissingFolder;
    } cases[] = {
        {true,
         {{here + "/Artist/one.mp3", "/C:/Music/Artist/one.mp3", false, false},
          {here + "/Artist/TWO.MP3", "/C:/Music/Artist/two.mp3", false, true},
          {here + "/Artist/three.mp3", "/C:/Music/Artist/three.mp3", true, false}},
         1, ""},
        {false,
         {{"/C:/Music/Artist/one.mp3", "", true, false},
          {"/C:/Music/Artist/two.mp3", "", true, false},
          {"/C:/Music/Artist/three.mp3", "", true, false}},
         3, "/C:/Music/Artist/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mapped ? "mapped" : "not mapped");
        auto files = std::make_shared<LibraryFiles>();
        files->setLibrary(libraryPath, QStringLiteral("/c:/music/"));
        if (c.mapped)
            files->setRules({*FolderRule::parse(QStringLiteral("C:\\Music"), here)});
        fake.libraryFiles = files;
        list->clear();
        recorder.messages.clear();
        run(playlistParams(QStringLiteral("Library")), 3);
        ASSERT_EQ(recorder.finals(), QStringList{"addFinish"});
        ASSERT_EQ(list->size(), c.records.size());
        for (size_t i = 0; i < c.records.size(); ++i) {
            const TrackRecord& r = *(*list)[i];
            SCOPED_TRACE(r.name.toStdString());
            EXPECT_EQ(r.location, c.records[i].location);
            EXPECT_EQ(r.libraryLocation, c.records[i].libraryLocation);
            EXPECT_EQ(r.isdead, c.records[i].dead);
            EXPECT_EQ(r.locationCaseDiffered, c.records[i].caseDiffered);
        }
        EXPECT_EQ(files->searchedCount(), 3);
        EXPECT_EQ(files->missingCount(), c.missing);
        EXPECT_EQ(files->unmappedMissingFolder(), QString::fromLatin1(c.unmappedMissingFolder));
        // Every missing file lies in the Music Folder, which is not here unless mapped.
        EXPECT_EQ(files->musicFolderMissing(), !c.mapped);
        EXPECT_EQ(files->filesNotWhereItSays(), !c.mapped);
    }
}

// A library whose Music Folder is not here but whose files mostly are: it is said to be elsewhere
// only when a missing file is one the library places in its Music Folder.
TEST_F(MappedLocationsTest, AMissingMusicFolderCountsWhenItsFilesAreMissing)
{
    LibraryXml xml;
    for (int id : {1, 2, 3})
        xml.track(id, QStringLiteral("t%1").arg(id), QStringLiteral("A"),
                  {{QStringLiteral("Location"), LibraryXml::str(QStringLiteral("file://localhost/C:/Music/t%1.mp3").arg(id))},
                   {QStringLiteral("Persistent ID"), LibraryXml::str(QStringLiteral("P%1").arg(id))}});
    xml.playlist(QStringLiteral("Library"), {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
    useLibrary(xml);
    fake.files->addFile(QStringLiteral("/C:/Music/t1.mp3"));
    fake.files->addFile(QStringLiteral("/C:/Music/t2.mp3"));
    const struct {
        const char* musicFolder;
        bool elsewhere;
    } cases[] = {{"/c:/music/", true}, {"/D:/Other/", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.musicFolder);
        auto files = std::make_shared<LibraryFiles>();
        files->setLibrary(libraryPath, QString::fromLatin1(c.musicFolder));
        fake.libraryFiles = files;
        list->clear();
        recorder.messages.clear();
        run(playlistParams(QStringLiteral("Library")), 3);
        ASSERT_EQ(recorder.finals(), QStringList{"addFinish"});
        EXPECT_EQ(files->missingCount(), 1);
        EXPECT_TRUE(files->musicFolderMissing());
        EXPECT_EQ(files->filesNotWhereItSays(), c.elsewhere);
    }
}

} // namespace
} // namespace songsieve::testing
