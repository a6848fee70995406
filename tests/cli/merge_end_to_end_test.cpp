// SPDX-License-Identifier: MIT
// songsieve-cli delete --merge on a real library: the kept copy of each group takes over the play
// counts (added), the highest rating, the earliest date added and the removed copies' playlist
// places. The library file is read back with libplist, and compared line for line with the same
// deletion made without --merge: only the changed values and the added items differ.
#include "cli/cli_run.h"
#include "cli/plist_library.h"
#include "deletion/plist_equal.h"

#include <QDir>
#include <gtest/gtest.h>

#include <algorithm>

namespace songsieve::testing {
namespace {

// The persistent IDs the deletion removes (bitrate-highest, except one), worked out from the fixture.
const std::set<std::string> kGone = {
    "43B30F66110E2CB6", "15BD448FF26149ED", "00D935344387EE7B", "BE437C7BA6CAF4A3",
    "0FD630F1F29D0DA9", "95E761D17731AF10", "CDBDE74758D50F1B", "E647CB8F74E69A5D",
    "F4998D7C4093F6DE", "842E7FC229540A6E", "0FCF31CA8E752FDF", "072235C28FCD7F40"};

// What each kept copy holds afterwards, added up by hand from the fixture; a date is the one of the
// removed copy it came from ("" where the kept copy's own stays).
struct KeptCopy {
    const char* pid;
    uint64_t playCount;
    uint64_t rating;
    const char* dateFrom;
};
const KeptCopy kKept[] = {
    {"2E44158BAE97BA94", 126, 60, ""},                 // 1 + 120 + 5
    {"298CB3A570CCEC31", 130, 80, ""},                 // none + 120 + 5 + 5; 4 stars
    {"D5AB8B4D15B40AEB", 6, 80, ""},                   // 1 + 5
    {"E040015CE064A114", 17, 60, "0FCF31CA8E752FDF"},  // 0 + 17 + none; 2014 before 2020
    {"7E9EE51D9212824C", 34, 0, "43B30F66110E2CB6"},   // 17 + 17; 2016 before 2018
    {"A81100A16EA330A1", 240, 60, "CDBDE74758D50F1B"}, // 120 + 120; no rating, 3 stars
    {"348922D7C1A624DC", 121, 100, ""},                // 1 + 120 + 0
};

// Each track's dict as libplist has it, by persistent ID.
std::map<std::string, PlistPtr> trackDicts(const QString& file)
{
    std::map<std::string, PlistPtr> out;
    const QByteArray xml = readFile(file);
    plist_t root = nullptr;
    plist_from_xml(xml.constData(), uint32_t(xml.size()), &root);
    const PlistPtr owner(root);
    const plist_t tracks = root ? plist_dict_get_item(root, "Tracks") : nullptr;
    if (!tracks)
        return out;
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(tracks, &it);
    for (;;) {
        char* key = nullptr;
        plist_t track = nullptr;
        plist_dict_next_item(tracks, it, &key, &track);
        if (!key)
            break;
        out[stringOf(track, "Persistent ID")] = PlistPtr(plist_copy(track));
        std::free(key);
    }
    std::free(it);
    return out;
}

QList<QByteArray> linesOf(const QString& file) { return readFile(file).split('\n'); }

class MergeEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override { home.setSetting(QStringLiteral("host/rewriteDelayMs"), 50); }

    // The fixture copied under `name`, deleted from with the rule (and --merge when asked).
    QString deleteFrom(const QString& name, bool merge)
    {
        const QString fixture = home.copyFixtureWithFiles(QStringLiteral("mark-delete-library.xml"));
        const QString library = home.path() + QLatin1Char('/') + name;
        EXPECT_TRUE(QFile::copy(fixture, library));
        QStringList args{"delete", "--library", library, "--rule", "bitrate-highest", "--except-one", "--yes"};
        if (merge)
            args << QStringLiteral("--merge");
        const CliResult r = home.run(args);
        EXPECT_TRUE(r.finished);
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("12 deleted."))) << r.err.toStdString();
        return library;
    }

    CliHome home;
};

TEST_F(MergeEndToEndTest, KeptCopiesTakeTheHistoryOverAndNothingElseChanges)
{
    const QString fixture = home.copyFixtureWithFiles(QStringLiteral("mark-delete-library.xml"));
    const LibraryText before = readLibrary(fixture);
    const auto beforeDicts = trackDicts(fixture);
    const QString merged = deleteFrom(QStringLiteral("merged.xml"), true);
    const QString plain = deleteFrom(QStringLiteral("plain.xml"), false);
    const LibraryText after = readLibrary(merged);
    ASSERT_TRUE(before.read);
    ASSERT_TRUE(after.read);

    // Tracks: the gone ones gone, the kept copies with their new values, every other one as it was.
    EXPECT_EQ(after.top, before.top);
    std::map<std::string, std::string> expected = before.tracks;
    for (const std::string& pid : kGone)
        ASSERT_EQ(expected.erase(pid), 1u) << pid;
    for (const KeptCopy& k : kKept) {
        PlistPtr dict(plist_copy(beforeDicts.at(k.pid).get()));
        plist_dict_set_item(dict.get(), "Play Count", plist_new_uint(k.playCount));
        plist_dict_set_item(dict.get(), "Rating", plist_new_uint(k.rating));
        if (*k.dateFrom)
            plist_dict_set_item(dict.get(), "Date Added",
                                plist_copy(plist_dict_get_item(beforeDicts.at(k.dateFrom).get(), "Date Added")));
        expected[k.pid] = nodeText(dict.get());
    }
    EXPECT_EQ(after.tracks, expected);

    // Playlists: the gone tracks' items gone; in "Road Trip" the kept copy 1004 takes the place of
    // the removed 1006. "Music" is iTunes' own and the library holds every track anyway.
    std::set<uint64_t> goneIds;
    for (const std::string& pid : kGone)
        goneIds.insert(before.idOf.at(pid));
    ASSERT_EQ(after.playlists.size(), before.playlists.size());
    for (size_t i = 0; i < before.playlists.size(); ++i) {
        SCOPED_TRACE(before.playlists[i].rest);
        EXPECT_EQ(after.playlists[i].rest, before.playlists[i].rest);
        std::vector<uint64_t> ids;
        for (uint64_t id : before.playlists[i].itemIds)
            if (!goneIds.count(id))
                ids.push_back(id);
        if (before.playlists[i].rest.find("Road Trip") != std::string::npos) {
            EXPECT_EQ(before.playlists[i].itemIds, (std::vector<uint64_t>{1006, 1010, 1048}));
            ids = {1004, 1010, 1048};
        }
        EXPECT_EQ(after.playlists[i].itemIds, ids);
    }

    // Byte for byte: the merged file is the plain deletion's file with these lines changed and these
    // added, and not one byte more.
    const QList<QByteArray> on = linesOf(merged), off = linesOf(plain);
    std::vector<std::string> replaced, added;
    qsizetype a = 0, b = 0;
    // A changed value keeps its line and key; an added item or key is lines of its own.
    auto keyOf = [](const QByteArray& line) {
        for (const char* key : {"\t\t\t<key>Play Count</key>", "\t\t\t<key>Rating</key>", "\t\t\t<key>Date Added</key>"})
            if (line.startsWith(key))
                return QByteArray(key);
        return QByteArray();
    };
    while (a < on.size()) {
        if (b < off.size() && on[a] == off[b]) {
            ++a, ++b;
        } else if (b < off.size() && !keyOf(on[a]).isEmpty() && keyOf(on[a]) == keyOf(off[b])) {
            replaced.push_back(off[b].toStdString() + " -> " + on[a].toStdString());
            ++a, ++b;
        } else {
            added.push_back(on[a].toStdString());
            ++a;
        }
    }
    EXPECT_EQ(b, off.size());
    auto line = [](const char* key, const char* value) {
        return std::string("\t\t\t<key>") + key + "</key>" + value;
    };
    auto change = [&](const char* key, const char* from, const char* to) { return line(key, from) + " -> " + line(key, to); };
    std::vector<std::string> wantReplaced = {
        change("Play Count", "<integer>1</integer>", "<integer>126</integer>"),
        change("Rating", "<integer>0</integer>", "<integer>80</integer>"),
        change("Play Count", "<integer>1</integer>", "<integer>6</integer>"),
        change("Date Added", "<date>2020-02-18T09:56:32Z</date>", "<date>2014-05-29T14:48:14Z</date>"),
        change("Play Count", "<integer>0</integer>", "<integer>17</integer>"),
        change("Date Added", "<date>2018-11-27T11:19:41Z</date>", "<date>2016-06-07T00:18:50Z</date>"),
        change("Play Count", "<integer>17</integer>", "<integer>34</integer>"),
        change("Date Added", "<date>2019-08-09T21:45:23Z</date>", "<date>2019-08-01T09:38:39Z</date>"),
        change("Play Count", "<integer>120</integer>", "<integer>240</integer>"),
        change("Play Count", "<integer>1</integer>", "<integer>121</integer>"),
    };
    std::vector<std::string> wantAdded = {
        line("Play Count", "<integer>130</integer>"), line("Rating", "<integer>60</integer>"),
        "\t\t\t\t<dict>", "\t\t\t\t\t<key>Track ID</key><integer>1004</integer>", "\t\t\t\t</dict>"};
    std::sort(replaced.begin(), replaced.end());
    std::sort(wantReplaced.begin(), wantReplaced.end());
    std::sort(added.begin(), added.end());
    std::sort(wantAdded.begin(), wantAdded.end());
    EXPECT_EQ(replaced, wantReplaced);
    EXPECT_EQ(added, wantAdded);
}

// Replaces `from` by `to` in the entry of the track of that persistent ID.
void replaceInTrack(QByteArray& bytes, const char* pid, const QByteArray& from, const QByteArray& to)
{
    const qsizetype at = bytes.indexOf(QByteArray("<string>") + pid + "</string>");
    ASSERT_GE(at, 0) << pid;
    const qsizetype begin = bytes.lastIndexOf("<dict>", at);
    const qsizetype found = bytes.indexOf(from, begin);
    ASSERT_GE(found, begin) << pid;
    ASSERT_LT(found, bytes.indexOf("</dict>", at)) << pid;
    bytes.replace(found, from.size(), to);
}

// The undo of a merged deletion gives back the file as it was, as a property list: the copies, their
// playlist places, and the kept copies' play counts, ratings and dates added, a key the merge added
// taken out again. A kept copy played or rated since the deletion keeps what it got since.
TEST_F(MergeEndToEndTest, UndoTakesTheHistoryBack)
{
    struct Change {
        const char* pid;
        const char* merged;  // the value the merge left
        const char* since;   // the value written into the file after the deletion
        const char* before;  // the value before the deletion
        const char* undone;  // the value the undo leaves
        const char* said;    // what the undo's report says of it
    };
    struct Case {
        const char* name;
        std::vector<Change> changes;
    };
    const Case cases[] = {
        {"untouched", {}},
        // 1 before, 126 after the merge, 4 plays since: 130 - 125.
        {"played since",
         {{"2E44158BAE97BA94", "<key>Play Count</key><integer>126</integer>", "<key>Play Count</key><integer>130</integer>",
           "<key>Play Count</key><integer>1</integer>", "<key>Play Count</key><integer>5</integer>",
           "(2E44158BAE97BA94) was played since the deletion: the 125 plays it took over were subtracted, its play "
           "count is now 5"}}},
        // 0 before, 4 stars from the merge, 5 stars since.
        {"rated since",
         {{"298CB3A570CCEC31", "<key>Rating</key><integer>80</integer>", "<key>Rating</key><integer>100</integer>",
           "<key>Rating</key><integer>0</integer>", "<key>Rating</key><integer>100</integer>",
           "The rating of track Shadow Summer (298CB3A570CCEC31) was changed since the deletion: it was left as it "
           "is"}}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString fixture = home.copyFixtureWithFiles(QStringLiteral("mark-delete-library.xml"));
        QByteArray expected = readFile(fixture);
        const QString library = deleteFrom(QStringLiteral("undone-%1.xml").arg(n++), true);
        if (!c.changes.empty()) {
            QByteArray bytes = readFile(library);
            for (const Change& change : c.changes)
                replaceInTrack(bytes, change.pid, change.merged, change.since);
            QFile out(library);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(bytes);
        }
        const CliResult r = home.run({"undo", "--library", library});
        EXPECT_TRUE(r.finished);
        EXPECT_EQ(r.exitCode == 0, c.changes.empty()) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("12 tracks put back into"))) << r.err.toStdString();
        for (const Change& change : c.changes) {
            EXPECT_TRUE(r.err.contains(QString::fromUtf8(change.said))) << r.err.toStdString();
            replaceInTrack(expected, change.pid, change.before, change.undone);
        }
        std::string where;
        EXPECT_TRUE(samePlistText(readFile(library), expected, &where)) << where;
    }
}

TEST_F(MergeEndToEndTest, AMusicFolderTakesNoHistory)
{
    QDir().mkpath(home.path() + QStringLiteral("/music"));
    const CliResult r = home.run({"delete", "--folder", home.path() + QStringLiteral("/music"), "--merge", "--rule",
                                  "bitrate-highest", "--yes"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.contains(QStringLiteral("--merge carries the history over within an iTunes library; a music folder "
                                              "(--folder) cannot take play counts, ratings or playlists")))
        << r.err.toStdString();
}

TEST_F(MergeEndToEndTest, WithoutMergeOnlyTheDeletedTracksLeave)
{
    const QString fixture = home.copyFixtureWithFiles(QStringLiteral("mark-delete-library.xml"));
    const LibraryText before = readLibrary(fixture);
    const LibraryText after = readLibrary(deleteFrom(QStringLiteral("plain.xml"), false));
    ASSERT_TRUE(after.read);
    std::map<std::string, std::string> expected = before.tracks;
    std::set<uint64_t> goneIds;
    for (const std::string& pid : kGone) {
        goneIds.insert(before.idOf.at(pid));
        expected.erase(pid);
    }
    EXPECT_EQ(after.tracks, expected);
    for (size_t i = 0; i < before.playlists.size() && i < after.playlists.size(); ++i) {
        std::vector<std::string> items;
        for (size_t j = 0; j < before.playlists[i].items.size(); ++j)
            if (!goneIds.count(before.playlists[i].itemIds[j]))
                items.push_back(before.playlists[i].items[j]);
        EXPECT_EQ(after.playlists[i].items, items);
    }
}

} // namespace
} // namespace songsieve::testing
