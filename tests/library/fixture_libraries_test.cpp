// SPDX-License-Identifier: MIT
// Libraries as iTunes wrote them: the record count each holds, and the groups a name and artist search
// finds in them.

#include "library/reader_fixture.h"

#include "grouping/build_result_proc.h"

#include <QFile>

namespace songsieve::testing {
namespace {

class FixtureLibrariesTest : public ReaderTest {};

TEST_F(FixtureLibrariesTest, RecordCountsAndGroups)
{
    struct Case {
        QString file;
        QString playlist;
        int tracks;
        int candidates;
        int idsLeft;
        QStringList groups; // "gid name / artist" of each handed record
    };
    const QString zakas = "Nicholas C. Zakas/Scalable JavaScript Application Architecture / Eric Miraglia";
    const QString desai = "Satyen Desai/YUI 3: Design Goals and Architecture / Eric Miraglia";
    const std::vector<Case> cases = {
        {"mac-itunes10-library.xml", "Library", 55, 55, 0, {"1 " + zakas, "1 " + zakas, "2 " + desai, "2 " + desai}},
        {"mac-itunes10-library.xml", "90’s music", 55, 2, 0, {}},
        {"windows-itunes10-small.xml", "Library", 6, 6, 0, {}},
        {"windows-itunes10-sample.xml", "Thelonious Monk", 25, 14, 158, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(c.file + " " + c.playlist));
        fake = FakePlatform();
        recorder.messages.clear();
        list->clear();
        QFile file(fixturePath(c.file));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        useLibrary(file.readAll(), c.file);

        run(playlistParams(c.playlist), c.tracks);
        EXPECT_EQ(recorder.finals(), QStringList{"addFinish"});
        EXPECT_EQ(recorder.count("xmlDoneParsing"), 1);
        EXPECT_EQ(int(list->size()), c.candidates);
        EXPECT_TRUE(fake.log->contains(QStringLiteral("Songs count in Music playlist End: %1").arg(c.idsLeft)));
        for (const auto& r : *list) {
            EXPECT_TRUE(r->isdead); // no file of these libraries is on this machine
            EXPECT_FALSE(r->pid.isEmpty());
        }

        // One more track reported by iTunes than the file holds: the script reader takes over.
        recorder.messages.clear();
        run(playlistParams(c.playlist), c.tracks + 1);
        EXPECT_EQ(recorder.finals(), QStringList{"xmlErrorParsing"});
        EXPECT_TRUE(list->empty());

        list->clear();
        run(playlistParams(c.playlist), c.tracks);
        recorder.messages.clear();
        BuildResultProc(WorkerContext{fake.platform(), recorder.channel}, list, playlistParams(c.playlist)).main();
        QStringList groups;
        for (const auto& m : recorder.messages)
            if (m.name == "step2")
                groups << m.gidWhenPosted + " " + m.record->name + " / " + m.record->artist;
        EXPECT_EQ(groups, c.groups);
        EXPECT_EQ(recorder.finals(), QStringList{"buildFinish"});
    }
}

// A library written without its playlists holds no answer for the playlist searched: the script reader
// takes over, and the file's records do not stay.
TEST_F(FixtureLibrariesTest, LibraryWithoutPlaylistsFallsBack)
{
    QFile file(fixturePath("itunes12-no-playlists.xml"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    useLibrary(file.readAll(), "itunes12-no-playlists.xml");
    run(playlistParams("Library"), 8);
    EXPECT_EQ(recorder.names(), (QStringList{"xmlModifiedDate", "xmlErrorParsing"}));
    EXPECT_TRUE(list->empty());
    EXPECT_TRUE(fake.log->contains("Parse XML exception [reason] : The library file holds no playlist named \"Library\""));
}

} // namespace
} // namespace songsieve::testing
