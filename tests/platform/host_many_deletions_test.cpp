// SPDX-License-Identifier: MIT
// Many deletions in a row: every answer in between, and each rewritten file, must show exactly the
// tracks left, in their order, whatever order they are deleted in.
#include "library_builder.h"

#include "platform/itunes_host.h"
#include "platform/script_texts.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace songsieve;
using namespace songsieve::testing;

namespace {

QString pidOf(int id) { return QStringLiteral("BEEF0000%1").arg(id, 8, 10, QLatin1Char('0')); }

// What the host should answer: each playlist's track IDs in order.
struct Model {
    std::vector<std::vector<int>> playlists; // [0] is the library

    void remove(int id)
    {
        for (auto& p : playlists)
            std::erase(p, id);
    }
};

std::vector<QString> chunkPids(ItunesHost& host, int playlist, int count)
{
    std::vector<QString> pids;
    const auto result = host.run(scripts::trackChunk(playlist, 1, count));
    if (!result)
        return {QStringLiteral("<no answer>")};
    const ScriptValue records = result->item(1);
    for (int i = 1; i <= records.numberOfItems(); ++i)
        pids.push_back(records.item(i).item(9).stringValue());
    return pids;
}

std::vector<QString> pidsOf(const std::vector<int>& ids)
{
    std::vector<QString> pids;
    for (int id : ids)
        pids.push_back(pidOf(id));
    return pids;
}

// Compares every count, every playlist's tracks by index and the location lookups with the model.
void expectAnswers(ItunesHost& host, const Model& model, const std::vector<int>& deleted, const char* when)
{
    SCOPED_TRACE(when);
    EXPECT_EQ(host.trackCount(), int(model.playlists[0].size()));
    EXPECT_EQ(describe(host.run(scripts::tracksCount())), QString::number(model.playlists[0].size()));
    for (size_t p = 0; p < model.playlists.size(); ++p) {
        const int index = int(p) + 1;
        const int count = int(model.playlists[p].size());
        EXPECT_EQ(describe(host.run(scripts::playlistTrackCount(index))), QString::number(count)) << "playlist " << index;
        EXPECT_EQ(chunkPids(host, index, count), pidsOf(model.playlists[p])) << "playlist " << index;
        // One past the end is an error, as for any playlist.
        EXPECT_FALSE(host.run(scripts::trackChunk(index, 1, count + 1))) << "playlist " << index;
        if (count > 1) { // a chunk that starts further in sees the same order
            const auto rest = host.run(scripts::trackChunk(index, 2, count));
            ASSERT_TRUE(rest);
            EXPECT_EQ(rest->item(1).item(1).item(9).stringValue(), pidOf(model.playlists[p][1])) << "playlist " << index;
        }
    }
    for (int id : deleted)
        EXPECT_FALSE(host.run(scripts::locationByPersistentId(pidOf(id)))) << id;
    for (int id : model.playlists[0])
        EXPECT_TRUE(host.run(scripts::locationByPersistentId(pidOf(id)))) << id;
}

class ManyDeletions : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        std::vector<LibraryTrack> tracks;
        std::vector<int> all;
        for (int id = 1; id <= 40; ++id) {
            tracks.push_back({id, pidOf(id), {{QStringLiteral("Name"), stringElement(QStringLiteral("Song %1").arg(id))}}});
            all.push_back(id);
        }
        // A playlist holding a track twice and an item of no track, one in reverse order, one emptied.
        const std::vector<int> mixed = {7, 3, 7, 12, 999, 40, 1, 25, 26, 27};
        std::vector<int> reversed(all.rbegin(), all.rend());
        const std::vector<int> small = {5, 6};
        const std::vector<LibraryPlaylist> playlists = {
            {QStringLiteral("Library"), true, false, all},
            {QStringLiteral("Mixed"), false, false, mixed},
            {QStringLiteral("Reversed"), false, false, reversed},
            {QStringLiteral("Small"), false, false, small},
        };
        path = dir.filePath(QStringLiteral("Library.xml"));
        ASSERT_TRUE(writeFile(path, libraryXml(tracks, playlists)));
        std::vector<int> mixedTracks = mixed;
        std::erase(mixedTracks, 999);
        model.playlists = {all, mixedTracks, reversed, small};
    }

    std::unique_ptr<ItunesHost> makeHost(int rewriteDelayMs)
    {
        HostOptions options;
        options.libraryFile = path;
        options.rewriteDelayMs = rewriteDelayMs;
        options.trashFolder = dir.filePath(QStringLiteral("Trash"));
        return std::make_unique<ItunesHost>(options);
    }

    // The track IDs in the file's track section and in each playlist's items.
    std::pair<std::vector<int>, std::vector<std::vector<int>>> fileContent()
    {
        const auto top = readPlistFile(path);
        EXPECT_TRUE(top);
        if (!top)
            return {};
        std::vector<int> section;
        if (const PlistValue* tracks = top->value(QStringLiteral("Tracks")))
            for (const auto& [key, track] : tracks->entries)
                section.push_back(track.valueText(QStringLiteral("Track ID")).trimmed().toInt());
        std::vector<std::vector<int>> items;
        for (const PlistValue& playlist : top->value(QStringLiteral("Playlists"))->items) {
            items.emplace_back();
            for (const PlistValue& item : playlist.value(QStringLiteral("Playlist Items"))->items)
                items.back().push_back(item.valueText(QStringLiteral("Track ID")).trimmed().toInt());
        }
        return {section, items};
    }

    QTemporaryDir dir;
    QString path;
    Model model;
};

TEST_F(ManyDeletions, EveryAnswerAndEveryRewriteShowsExactlyTheTracksLeft)
{
    auto host = makeHost(600000); // written only when flushed
    std::vector<std::vector<int>> itemsInFile = {model.playlists[0],
                                                 {7, 3, 7, 12, 999, 40, 1, 25, 26, 27},
                                                 model.playlists[2],
                                                 model.playlists[3]};
    std::vector<int> deleted;
    const auto deleteTrack = [&](int id) {
        ASSERT_TRUE(host->run(scripts::deleteTrack(pidOf(id)))) << id;
        deleted.push_back(id);
        model.remove(id);
        for (auto& items : itemsInFile)
            std::erase(items, id);
    };

    // First round: answers checked after each deletion (the playlists' vectors are tidied between
    // deletions), including the track held twice, the first and the last tracks, a whole playlist.
    for (int id : {7, 1, 40, 20, 5, 6}) {
        deleteTrack(id);
        expectAnswers(*host, model, deleted, "between deletions");
    }
    EXPECT_FALSE(host->run(scripts::deleteTrack(pidOf(7)))) << "already deleted";
    EXPECT_EQ(host->records().deletedTracks.size(), 6);

    host->flush();
    auto [section, items] = fileContent();
    EXPECT_EQ(section, model.playlists[0]);
    EXPECT_EQ(items, itemsInFile) << "the item of no track stays";
    expectAnswers(*makeHost(600000), model, deleted, "a new host over the first rewrite");

    // Second round: many deletions before any lookup by index, then one rewrite.
    for (int id : {2, 39, 26, 25, 3, 30, 31, 32, 12, 33})
        deleteTrack(id);
    expectAnswers(*host, model, deleted, "after a burst of deletions");
    host->flush();
    std::tie(section, items) = fileContent();
    EXPECT_EQ(section, model.playlists[0]);
    EXPECT_EQ(items, itemsInFile);
    expectAnswers(*makeHost(600000), model, deleted, "a new host over the second rewrite");
}

TEST_F(ManyDeletions, DeletingEveryTrackLeavesAnEmptyLibrary)
{
    {
        auto host = makeHost(600000);
        std::vector<int> deleted = model.playlists[0];
        std::reverse(deleted.begin(), deleted.end());
        for (int id : deleted) {
            ASSERT_TRUE(host->run(scripts::deleteTrack(pidOf(id))));
            model.remove(id);
        }
        expectAnswers(*host, model, deleted, "all deleted");
        EXPECT_EQ(describe(host->run(scripts::trackChunk(1, 1, 0))), QStringLiteral("{{}}"));
    } // written at the end
    const auto [section, items] = fileContent();
    EXPECT_TRUE(section.empty());
    EXPECT_EQ(items, (std::vector<std::vector<int>>{{}, {999}, {}, {}}));
}

} // namespace
