// SPDX-License-Identifier: MIT
// The differences view: the kept copy of each group, and which cells differ from it.
#include "results/row_differences.h"

#include <gtest/gtest.h>

namespace songsieve {
namespace {

TrackRef copy(int gid, bool marked, const char* bitrate, const char* album, const char* location)
{
    TrackRecord r = TrackRecord::xmlInitial();
    r.gid = QString::number(gid);
    r.checkbox = marked;
    r.bitrate = QString::fromLatin1(bitrate);
    r.album = QString::fromLatin1(album);
    r.location = QString::fromLatin1(location);
    r.name = QStringLiteral("Song");
    return makeTrack(std::move(r));
}

TEST(RowDifferences, CellsDifferFromTheGroupsFirstUnmarkedCopy)
{
    TrackList rows;
    rows.push_back(copy(1, true, "128", "Album", "/M/a.mp3"));
    rows.push_back(copy(1, false, "256", "Album", "/M/b.MP3"));
    rows.push_back(copy(1, true, "256", "Live", "/M/c.m4a"));
    rows.push_back(copy(2, true, "128", "Album", "/M/d.mp3")); // every copy marked: the first is kept
    rows.push_back(copy(2, true, "320", "Album", "/M/d.mp3"));
    EXPECT_EQ(keptRowOfGroup(rows, 0), 1u);
    EXPECT_EQ(keptRowOfGroup(rows, 2), 1u);
    EXPECT_EQ(keptRowOfGroup(rows, 4), 3u);

    struct Case { size_t row; const char* column; bool differs; };
    const Case cases[] = {
        {0, "bitrate", true},  {0, "album", false},   {0, "name", false},    {0, "kind", false}, // MP3 both
        {0, "location", true}, {0, "checkbox", false}, {0, "pid", false},    {0, "gid", false},
        {1, "bitrate", false}, {1, "location", false}, // the kept copy itself
        {2, "bitrate", false}, {2, "album", true},     {2, "kind", true},
        {3, "bitrate", false}, {4, "bitrate", true},   {4, "location", false},
        {9, "bitrate", false}, // no such row
    };
    for (const Case& c : cases)
        EXPECT_EQ(differsFromKeptCopy(rows, c.row, QString::fromLatin1(c.column)), c.differs) << c.row << " " << c.column;

    rows[0]->checkbox = false; // now the first copy is kept
    EXPECT_TRUE(differsFromKeptCopy(rows, 1, QStringLiteral("bitrate")));
    EXPECT_FALSE(differsFromKeptCopy(rows, 0, QStringLiteral("bitrate")));
}

} // namespace
} // namespace songsieve
