// SPDX-License-Identifier: MIT
// The Location column shows a file name's bytes that are no UTF-8 as U+FFFD; the row keeps the bytes.
#include "session_fixture.h"

#include <gtest/gtest.h>

using namespace songsieve;
using namespace songsieve::uitest;

namespace {

TEST(LocationColumn, BytesThatAreNoUtf8ShowAsReplacementCharacters)
{
    SessionOptions options;
    options.demoLibrary = false;
    UiSession s(options);
    const QString held = QStringLiteral("/music/caf") + QChar(char16_t(0xDCE9)) + QStringLiteral(".mp3");
    TrackList rows;
    for (const QString& location : {held, QStringLiteral("/music/caf\u00e9.mp3")}) {
        TrackRecord r = TrackRecord::scriptInitial();
        r.name = QStringLiteral("Song");
        r.gid = QStringLiteral("1");
        r.location = location;
        rows.push_back(makeTrack(r));
    }
    s.setRows(rows);
    ui::ResultsModel* model = s.windows().model();
    const int column = model->columnOf(QStringLiteral("location"));
    EXPECT_EQ(model->index(0, column).data().toString(), QStringLiteral("/music/caf\uFFFD.mp3"));
    EXPECT_EQ(model->index(1, column).data().toString(), QStringLiteral("/music/caf\u00e9.mp3"));
    EXPECT_EQ((*s.controller().tableDataSource)[0]->location, held) << "the row keeps the file's bytes";
}

} // namespace
