// SPDX-License-Identifier: MIT
// The Location column shows a file name's bytes that are no UTF-8 as U+FFFD; the row keeps the bytes.
// A location mapped from the library's own computer shows the file here, the library's own in its tip;
// the bar above the table that says the files are elsewhere.
#include "session_fixture.h"

#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace songsieve;
using namespace songsieve::uitest;

namespace {

// Sets two rows straight into the table, one with a malformed name and one with a sound one, and
// compares what the model shows with what the row holds.
TEST(LocationColumn, BytesThatAreNoUtf8ShowAsReplacementCharacters)
{
    SessionOptions options;
    options.demoLibrary = false;
    UiSession s(options);
    // A lone low surrogate occurs in no well-formed UTF-16, so it can carry a raw byte: 0xDC00 +
    // 0xE9 = 0xDCE9 stands for the byte E9, which is no UTF-8 before ".mp3".
    const QString held = QStringLiteral("/music/caf") + QChar(char16_t(0xDCE9)) + QStringLiteral(".mp3");
    TrackList rows;
    // The second location is the control: its é is well formed and has to come through unchanged,
    // so replacing every character outside ASCII would fail here.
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
    // Asks the row and not the model, since U+FFFD no longer tells which byte it replaced.
    EXPECT_EQ((*s.controller().tableDataSource)[0]->location, held) << "the row keeps the file's bytes";
}

TEST(LocationColumn, AMappedLocationShowsTheLibrarysOwnInItsTip)
{
    SessionOptions options;
    options.demoLibrary = false;
    UiSession s(options);
    // Three cases: a mapped path, a mapped path whose letter case differs (the tip gains a second
    // line), and a path with an empty libraryLocation, whose tip is the location itself.
    const struct {
        const char16_t* location;
        const char16_t* libraryLocation;
        bool caseDiffered;
        const char16_t* tip;
    } cases[] = {
        {u"/mnt/old/A/b.mp3", u"/C:/Users/x/Music/A/b.mp3", false, u"In the library: /C:/Users/x/Music/A/b.mp3"},
        {u"/mnt/old/A/C.MP3", u"/C:/Users/x/Music/a/c.mp3", true,
         u"In the library: /C:/Users/x/Music/a/c.mp3\nThe file's name on this computer differs in letter case."},
        {u"/music/d.mp3", u"", false, u"/music/d.mp3"},
    };
    TrackList rows;
    for (const auto& c : cases) {
        TrackRecord r = TrackRecord::scriptInitial();
        r.name = QStringLiteral("Song");
        r.gid = QStringLiteral("1");
        r.location = QString::fromUtf16(c.location);
        r.libraryLocation = QString::fromUtf16(c.libraryLocation);
        r.locationCaseDiffered = c.caseDiffered;
        rows.push_back(makeTrack(r));
    }
    s.setRows(rows);
    ui::ResultsModel* model = s.windows().model();
    const int column = model->columnOf(QStringLiteral("location"));
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        // The cell shows this computer's path in each case; the library's path turns up in the tip
        // alone.
        EXPECT_EQ(model->index(row, column).data().toString(), QString::fromUtf16(cases[row].location));
        EXPECT_EQ(model->index(row, column).data(Qt::ToolTipRole).toString(), QString::fromUtf16(cases[row].tip));
    }
}

TEST(FilesBar, HiddenUntilASearchSaysSoAndIgnoreHidesIt)
{
    SessionOptions options;
    options.demoLibrary = false;
    UiSession s(options);
    auto* bar = s.mainChild<QWidget>("filesBar");
    auto* label = s.mainChild<QLabel>("filesBarLabel");
    auto* ignore = s.mainChild<QPushButton>("filesBarIgnoreButton");
    ASSERT_TRUE(bar && label && ignore && s.mainChild<QPushButton>("filesBarChooseButton"));
    // isHidden() asks for the widget's own hidden flag, so the answer does not depend on whether
    // its parents are on screen.
    EXPECT_TRUE(bar->isHidden());
    auto files = std::make_shared<LibraryFiles>();
    files->setLibrary(QStringLiteral("/lib.xml"), QStringLiteral("/C:/Users/x/Music/"));
    // Library and tally are filled in before the controller gets the object, because
    // tellWhereFilesAre() below works from what is there when it is called.
    files->setSearchTally(4, 4);
    s.controller().platform.libraryFiles = files;
    s.controller().tellWhereFilesAre();
    EXPECT_FALSE(bar->isHidden());
    EXPECT_EQ(label->text(),
              QStringLiteral("The files of this library are not where it says. Where is its music folder on this computer?"));
    ignore->click();
    EXPECT_TRUE(bar->isHidden());
}

} // namespace
