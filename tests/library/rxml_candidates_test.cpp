// SPDX-License-Identifier: MIT
// The candidate list: the playlist's file tracks, their files looked up, iTunes asked for a track whose
// file is not where the library says; and cancelling in every phase.

#include "library/reader_fixture.h"

#include "platform/script_texts.h"

#include <map>

namespace songsieve::testing {
namespace {

const QString kMusic = QStringLiteral("Music");
const QString kPid = QStringLiteral("ABCDEF0123456789");

class CandidatesTest : public ReaderTest {};

TEST_F(CandidatesTest, MissingFiles)
{
    enum class Answer { None, Missing, NewExisting, NewMissing };
    struct Case {
        const char* what;
        bool ignoreDead;
        bool existsAtLibraryPath;
        Answer answer;
        bool stays;
        bool isdead;
        QString location;
        int scriptCalls;
        bool locationLogged;
    };
    const QString libPath = "/music/1.mp3", newPath = "/moved/1.mp3";
    const std::vector<Case> cases = {
        {"file where the library says", false, true, Answer::None, true, false, libPath, 0, false},
        {"missing, iTunes says msng", false, false, Answer::Missing, true, true, libPath, 1, true},
        {"missing, iTunes says msng, ignored", true, false, Answer::Missing, false, false, {}, 1, false},
        {"missing, iTunes does not answer", false, false, Answer::None, true, true, libPath, 1, true},
        {"found by iTunes at a new path", false, false, Answer::NewExisting, true, false, newPath, 1, true},
        {"found by iTunes at a new path, ignoring", true, false, Answer::NewExisting, true, false, newPath, 1, false},
        {"iTunes' new path is missing too, ignored", true, false, Answer::NewMissing, false, false, {}, 1, false},
        {"iTunes' new path is missing too", false, false, Answer::NewMissing, true, true, "/gone/1.mp3", 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake = FakePlatform();
        recorder.messages.clear();
        list->clear();
        useLibrary(LibraryXml()
                       .track(1, "T1", "A", {{"Persistent ID", LibraryXml::str(kPid)}})
                       .playlist(kMusic, {"1"}));
        if (c.existsAtLibraryPath)
            fake.files->addFile(libPath);
        fake.files->addFile(newPath);
        const QString script = scripts::locationByPersistentId(kPid);
        switch (c.answer) {
        case Answer::None: break;
        case Answer::Missing: fake.scripts->answer(script, ScriptValue::list({ScriptValue::missing()})); break;
        case Answer::NewExisting: fake.scripts->answer(script, ScriptValue::list({ScriptValue::text(newPath)})); break;
        case Answer::NewMissing: fake.scripts->answer(script, ScriptValue::list({ScriptValue::text("/gone/1.mp3")})); break;
        }
        run(playlistParams(kMusic, c.ignoreDead), 1);

        EXPECT_EQ(recorder.finals(), QStringList{"addFinish"});
        EXPECT_EQ(fake.scripts->countReceived(script), c.scriptCalls);
        ASSERT_EQ(list->size(), c.stays ? 1u : 0u);
        if (c.stays) {
            EXPECT_EQ(list->front()->isdead, c.isdead);
            EXPECT_EQ(list->front()->location, c.location);
        }
        const QStringList logged = fake.log->lines();
        EXPECT_EQ(logged.contains(libPath) || logged.contains(newPath) || logged.contains("/gone/1.mp3"), c.locationLogged);
    }
}

TEST_F(CandidatesTest, KeptRecordsKeepTheFileOrder)
{
    LibraryXml xml;
    for (int i = 1; i <= 6; ++i)
        xml.track(i, QStringLiteral("T%1").arg(i), "A");
    xml.playlist(kMusic, {"5", "1", "3", "6"});
    useLibrary(xml);
    for (int i : {1, 3, 5})
        fake.files->addFile(QStringLiteral("/music/%1.mp3").arg(i));
    run(playlistParams(kMusic, true), 6);
    EXPECT_EQ(names(), (QStringList{"T1", "T3", "T5"}));
}

// A location names its file by the bytes of its path: escapes that are no UTF-8 name those bytes, and a
// location the strict URL parse refuses (a space as it is) names the path a tolerant reading gives.
TEST_F(CandidatesTest, LocationsNameTheirFilesByTheirBytes)
{
    auto held = [](const char* ascii, char16_t byte) { return QString::fromLatin1(ascii) + QChar(char16_t(0xDC00 + byte)); };
    const struct {
        const char* what;
        QString location;
        QString path; // the file that exists
    } cases[] = {
        {"a Latin-1 name", "file://localhost/music/caf%E9.mp3", held("/music/caf", 0xE9) + ".mp3"},
        {"a space as it is", "file://localhost/music/with space.mp3", "/music/with space.mp3"},
        {"a space and a Latin-1 byte", "file://localhost/music/a b%E9", held("/music/a b", 0xE9)},
        {"characters outside URLs", "file://localhost/music/a|b{c}.mp3", "/music/a|b{c}.mp3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fake = FakePlatform();
        recorder.messages.clear();
        list->clear();
        useLibrary(LibraryXml()
                       .track(1, "T1", "A", {{"Persistent ID", LibraryXml::str(kPid)}, {"Location", LibraryXml::str(c.location)}})
                       .playlist(kMusic, {"1"}));
        fake.files->addFile(c.path);
        run(playlistParams(kMusic), 1);
        EXPECT_EQ(recorder.finals(), QStringList{"addFinish"});
        ASSERT_EQ(list->size(), 1u);
        EXPECT_EQ(list->front()->location, c.path);
        EXPECT_FALSE(list->front()->isdead);
        EXPECT_EQ(fake.scripts->countReceived(scripts::locationByPersistentId(kPid)), 0);
    }
}

// A location written under two keys (in either letter case) is one text, read as a path once the
// track is whole.
TEST_F(CandidatesTest, ALocationInTwoKeysIsReadWhole)
{
    useLibrary(LibraryXml()
                   .track(1, "T1", "A",
                          {{"Persistent ID", LibraryXml::str(kPid)},
                           {"Location", LibraryXml::str("file://localhost/music/")},
                           {"location", LibraryXml::str("two%20parts.mp3")}})
                   .playlist(kMusic, {"1"}));
    fake.files->addFile("/music/two parts.mp3");
    run(playlistParams(kMusic), 1);
    EXPECT_EQ(recorder.finals(), QStringList{"addFinish"});
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ(list->front()->location, "/music/two parts.mp3");
    EXPECT_FALSE(list->front()->isdead);
}

TEST_F(CandidatesTest, LocationThatIsNoURLFailsTheBuilding)
{
    useLibrary(LibraryXml()
                   .track(1, "T1", "A")
                   .track(2, "T2", "A", {{"Location", LibraryXml::str("file://local host/music/2.mp3")}})
                   .playlist(kMusic, {"1", "2"}));
    fake.files->addFile("/music/1.mp3");
    fake.files->addFile("/music/2.mp3");
    run(playlistParams(kMusic), 2);
    EXPECT_TRUE(list->empty());
    EXPECT_EQ(recorder.names(), (QStringList{"xmlModifiedDate", "xmlDoneParsing", "xmlErrorProcessing"}));
    EXPECT_TRUE(fake.log->contains("Exception occured"));
    EXPECT_FALSE(fake.log->contains("End Processing List"));
}

// A long list is checked in runs of candidates: a failure deep in it still comes after every candidate
// before it (from the back of the file) was checked, iTunes asked and progress sent, and before any after it.
TEST_F(CandidatesTest, ALongListFailsWhereOneByOneWould)
{
    constexpr int kTracks = 9000, kBadUrl = 2500;
    LibraryXml xml;
    QStringList ids;
    auto pid = [](int i) { return QStringLiteral("%1").arg(i, 16, 16, QLatin1Char('0')).toUpper(); };
    for (int i = 1; i <= kTracks; ++i) {
        LibraryXml::Fields fields = {{"Persistent ID", LibraryXml::str(pid(i))}};
        if (i == kBadUrl)
            fields.push_back({"Location", LibraryXml::str("file://local host/music/x.mp3")});
        xml.track(i, QStringLiteral("T%1").arg(i), "A", fields);
        ids << QString::number(i);
        if (i % 1000 != 0)
            fake.files->addFile(QStringLiteral("/music/%1.mp3").arg(i));
    }
    useLibrary(xml.playlist(kMusic, ids));
    run(playlistParams(kMusic), kTracks);

    EXPECT_TRUE(list->empty());
    EXPECT_EQ(recorder.finals(), QStringList{"xmlErrorProcessing"});
    // The walk's 18, then one for every 500 candidates checked before the failure.
    EXPECT_EQ(recorder.prgs(), std::vector<int>(18 + (kTracks - kBadUrl) / 500, 500));
    for (int i = 1000; i <= kTracks; i += 1000) {
        SCOPED_TRACE(i);
        const bool checked = i > kBadUrl;
        EXPECT_EQ(fake.scripts->countReceived(scripts::locationByPersistentId(pid(i))), checked ? 1 : 0);
        EXPECT_EQ(fake.log->contains(QStringLiteral("/music/%1.mp3").arg(i)), checked);
    }
}

// A cancel in any phase ends the run with "addCancel" alone and an empty list.
// Persistent IDs that more than one track of the library holds, letter case ignored: tracks outside the
// searched playlist count too. Each candidate holding one is flagged with the number of tracks, and each
// such ID is logged once.
TEST_F(CandidatesTest, PersistentIdsSharedByTracksAreFlaggedAndLoggedOnce)
{
    const struct {
        int id;
        const char* pid;
        bool inPlaylist;
        int shared; // the flag expected on a candidate
    } tracks[] = {
        {1, "AAAA000000000001", true, 3},   // shared with two tracks outside the playlist
        {2, "AAAA000000000001", false, 0},
        {3, "bbbb00000000000b", true, 2},   // differs from 4 only in case
        {4, "BBBB00000000000B", true, 2},
        {5, "CCCC000000000005", true, 0},   // its own
        {6, "odd-id", true, 2},             // not sixteen hex digits
        {7, "ODD-ID", true, 2},
        {8, "DDDD000000000008", false, 0},  // shared, but by no candidate
        {9, "dddd000000000008", false, 0},
        {10, "aaaa000000000001", false, 0},
        {11, "CCCC00000000005", true, 0},   // a digit fewer than 5's
    };
    LibraryXml xml;
    QStringList items;
    for (const auto& t : tracks) {
        xml.track(t.id, QStringLiteral("T%1").arg(t.id), "A", {{"Persistent ID", LibraryXml::str(QLatin1String(t.pid))}});
        fake.files->addFile(QStringLiteral("/music/%1.mp3").arg(t.id));
        if (t.inPlaylist)
            items << QString::number(t.id);
    }
    xml.playlist(kMusic, items);
    useLibrary(xml);
    run(playlistParams(kMusic), 11);

    EXPECT_EQ(recorder.finals(), QStringList{"addFinish"});
    std::map<std::string, int> flags;
    for (const auto& r : *list)
        flags[r->name.toStdString()] = r->pidShared;
    const std::map<std::string, int> expected = {{"T1", 3}, {"T3", 2}, {"T4", 2}, {"T5", 0}, {"T6", 2}, {"T7", 2}, {"T11", 0}};
    EXPECT_EQ(flags, expected);

    std::vector<std::string> shared;
    for (const QString& line : fake.log->lines())
        if (line.startsWith(QLatin1String("Persistent ID")))
            shared.push_back(line.toStdString());
    EXPECT_EQ(shared, (std::vector<std::string>{"Persistent ID AAAA000000000001 is shared by 3 tracks",
                                   "Persistent ID bbbb00000000000b is shared by 2 tracks",
                                   "Persistent ID odd-id is shared by 2 tracks"}));
}

TEST_F(CandidatesTest, CancelInEveryPhase)
{
    struct Case {
        const char* what;
        bool hasDelete;
        QString cancelOnMessage; // empty: cancel during the wait
        bool buildingRanToItsEnd;
    };
    const std::vector<Case> cases = {
        {"while waiting for the file", true, {}, false},
        {"before the walk", false, "xmlModifiedDate", false},
        {"during the walk", false, "progressx", false},
        {"while the candidates are built", false, "xmlDoneParsing", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake = FakePlatform();
        recorder.messages.clear();
        list->clear();
        LibraryXml xml;
        QStringList ids;
        for (int i = 1; i <= 600; ++i) {
            xml.track(i, QStringLiteral("T%1").arg(i), "A");
            ids << QString::number(i);
        }
        useLibrary(xml.playlist(kMusic, ids));
        auto worker = reader(playlistParams(kMusic), 600, libraryDate, c.hasDelete);
        bool cancelled = false;
        recorder.onMessage = [&](const RecordedMessage& m) {
            if (!cancelled && m.name == c.cancelOnMessage) {
                worker->cancel();
                cancelled = true;
            }
        };
        fake.clock->onSleep = [&](int) { worker->cancel(); };
        worker->main();
        recorder.onMessage = nullptr;

        EXPECT_EQ(recorder.finals(), QStringList{"addCancel"});
        EXPECT_EQ(recorder.names().last(), "addCancel");
        EXPECT_TRUE(list->empty());
        EXPECT_EQ(fake.log->count("Begin XML Finally"), 1);
        EXPECT_EQ(fake.log->count("End XML Finally"), 1);
        EXPECT_EQ(fake.log->contains("End Processing List"), c.buildingRanToItsEnd);
        if (c.cancelOnMessage == "progressx") {
            EXPECT_EQ(recorder.count("progressx"), 1); // the walk stopped at the next node
        }
    }
}

} // namespace
} // namespace songsieve::testing
