// SPDX-License-Identifier: MIT
// A search of a library whose files are elsewhere: the bar above the table, its Choose… and Ignore,
// and the warning of the auto-mark window and the delete confirmation.
#include "support/controller_harness.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace songsieve::testing {
namespace {

// Plays searches of a library whose music folder does not exist on this computer and follows what
// the controller then offers. The fixture shares one library-files object with the controller: a
// test sets the tally of searched and missing files there, and the controller reads it when the
// build finishes. From the tally and the folder rules come the bar and the two warnings. Choosing
// a folder adds a rule, reports it through a callback and starts a new search. The last tests
// check which folder is offered when the library names none or its folder is already mapped.
const QString kBarText =
    QStringLiteral("The files of this library are not where it says. Where is its music folder on this computer?");
const QString kWarning = QStringLiteral("Most files of this library are missing — is it from another computer?\n"
                                        "If it is, choose where its music folder is with Choose… in the bar above the table.");

struct ElsewhereTest : ::testing::Test {
    ElsewhereTest()
    {
        files->setLibrary(QStringLiteral("/home/me/iTunes Library.xml"), QStringLiteral("/C:/Users/x/Music/iTunes/iTunes Media/"));
        // The controller and the test hold the same object, so tallies set by a test reach the
        // controller, and rules made by the controller can be read back.
        h.c().platform.libraryFiles = files;
        // Keeps every reported rule list, which lets a test check both the content and how often a
        // change was reported.
        h.c().folderRulesChanged = [this](const std::vector<FolderRule>& rules) { kept.push_back(rules); };
    }
    // A search whose readers found `missing` of `searched` files missing.
    void searchFinding(int searched, int missing)
    {
        h.search();
        // The tally goes in after the search has started, because a new search begins with its
        // counts at 0 and would wipe it. The finish message then makes the controller judge it.
        files->setSearchTally(searched, missing);
        h.deliver(msg::buildFinish);
    }
    ControllerHarness h;
    std::shared_ptr<LibraryFiles> files = std::make_shared<LibraryFiles>();
    std::vector<std::vector<FolderRule>> kept;
};

TEST_F(ElsewhereTest, BarAndWarningsFollowWhatTheSearchFound)
{
    QTemporaryDir here;
    // The warning needs more than half of the files missing and no rule: 6 of 10 warns, 5 of 10
    // does not. One half is still enough for the bar, which stays hidden when nothing is missing.
    const struct {
        int searched, missing;
        bool mapped;
        bool bar, warning;
    } cases[] = {
        {34, 34, false, true, true},
        {10, 6, false, true, true},
        {10, 5, false, true, false},  // the music folder is not here and files are missing
        {10, 0, false, false, false}, // every file found
        {10, 9, true, true, false},   // mapped, and still missing: the bar again, but no warning
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.searched << " " << c.missing << " " << c.mapped);
        // Set in every round, since the harness is shared by all cases. The rule is for E:/ while
        // the library is on C:, so it does not bring the music folder here and the bar returns.
        files->setRules(c.mapped ? std::vector<FolderRule>{*FolderRule::parse(QStringLiteral("E:/"), here.path())}
                                 : std::vector<FolderRule>{});
        searchFinding(c.searched, c.missing);
        EXPECT_EQ(h.outlets.filesBarLabel->isHidden(), !c.bar);
        if (c.bar)
            EXPECT_EQ(h.outlets.filesBarLabel->text(), kBarText);

        h.c().markButtonClick();
        EXPECT_EQ(h.outlets.markMissingLabel->isHidden(), !c.warning);
        h.c().deleteButtonClick();
        EXPECT_EQ(h.outlets.delConfMissingLabel->isHidden(), !c.warning);
        if (c.warning) {
            EXPECT_EQ(h.outlets.markMissingLabel->text(), kWarning);
            EXPECT_EQ(h.outlets.delConfMissingLabel->text(), kWarning);
        }
        // Closes the confirmation so that the next round can open it again and have its warning
        // decided anew.
        h.c().delConfCancelButtonClick();
    }
}

TEST_F(ElsewhereTest, ChooseMapsTheMusicFolderKeepsItAndSearchesAgain)
{
    QTemporaryDir here;
    searchFinding(20, 20);
    ASSERT_FALSE(h.outlets.filesBarLabel->isHidden());
    // Counted before choosing, so that exactly one further reader can be checked afterwards.
    const int readers = h.workers.count(StartedWorker::Kind::XmlReader);

    // Cancelled: nothing changes.
    h.c().filesBarChooseClick();
    EXPECT_EQ(h.outlets.openPanel->title, QStringLiteral("Where is /C:/Users/x/Music/iTunes/iTunes Media/ on this computer?"));
    EXPECT_FALSE(files->hasRules());
    EXPECT_TRUE(kept.empty());
    EXPECT_FALSE(h.outlets.filesBarLabel->isHidden());

    h.outlets.openPanel->answer = QStringList{here.path()};
    h.c().filesBarChooseClick();
    // The rule leads from the music folder as the library writes it to the chosen folder, with a
    // slash added at its end so that both sides are folder prefixes.
    const std::vector<FolderRule> expected = {
        FolderRule{QStringLiteral("/C:/Users/x/Music/iTunes/iTunes Media/"), here.path() + QStringLiteral("/")}};
    EXPECT_EQ(files->rules(), expected);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept.front(), expected);
    EXPECT_TRUE(h.outlets.filesBarLabel->isHidden());
    EXPECT_EQ(h.workers.count(StartedWorker::Kind::XmlReader), readers + 1);
    EXPECT_EQ(files->searchedCount(), 0); // the new search starts from nothing

    // Choosing again for the same folder replaces the rule.
    QTemporaryDir other;
    h.outlets.openPanel->answer = QStringList{other.path()};
    h.c().filesBarChooseClick();
    ASSERT_EQ(files->rules().size(), 1u);
    EXPECT_EQ(files->rules().front().to, other.path() + QStringLiteral("/"));
}

TEST_F(ElsewhereTest, IgnoreHidesTheBarUntilTheNextSearch)
{
    searchFinding(20, 20);
    h.c().filesBarIgnoreClick();
    EXPECT_TRUE(h.outlets.filesBarLabel->isHidden());
    EXPECT_TRUE(kept.empty());
    // The same result as before brings the bar back, so ignoring holds for one search and is not
    // kept as a rule.
    searchFinding(20, 20);
    EXPECT_FALSE(h.outlets.filesBarLabel->isHidden());
}

TEST_F(ElsewhereTest, WithoutAMusicFolderTheTracksSharedFolderIsOffered)
{
    // Without a folder from the library, the offer has to be worked out from the locations of the
    // listed tracks.
    files->setLibrary(QStringLiteral("/lib.xml"), QString());
    searchFinding(2, 2);
    for (const char* path : {"/C:/Users/x/Music/A/one.mp3", "/C:/Users/x/Music/B/two.mp3"}) {
        TrackRecord r = TrackRecord::scriptInitial();
        r.location = QString::fromLatin1(path);
        h.c().tableDataSource->push_back(makeTrack(r));
    }
    // The paths part at A/ and B/, so the shared part ends at Music/. With no rows there is
    // nothing to derive it from, and the result is empty.
    EXPECT_EQ(h.c().libraryMusicFolder(), QStringLiteral("/C:/Users/x/Music/"));
    h.c().tableDataSource->clear();
    EXPECT_EQ(h.c().libraryMusicFolder(), QString());
}

TEST_F(ElsewhereTest, OnceTheMusicFolderIsMappedTheMissingFilesOutsideItAreOffered)
{
    QTemporaryDir here;
    EXPECT_EQ(h.c().libraryMusicFolder(), QStringLiteral("/C:/Users/x/Music/iTunes/iTunes Media/"));
    files->setRules({*FolderRule::parse(QStringLiteral("C:/Users/x/Music/iTunes/iTunes Media/"), here.path())});
    // Only the first two rows count. The third is not missing, and the fourth, though missing, has
    // a library location inside the mapped folder; its current location does not show that.
    const struct {
        const char* location;
        const char* libraryLocation;
        bool dead;
    } rows[] = {
        {"/C:/Users/Public/Music/Sample Music/Kalimba.mp3", "", true},
        {"/C:/Users/x/Music/Jay-Z/Run/01.mp3", "", true},
        {"/C:/Users/x/Music/Found/02.mp3", "", false},
        {"/mapped/A/03.mp3", "/C:/Users/x/Music/iTunes/iTunes Media/A/03.mp3", true},
    };
    for (const auto& row : rows) {
        TrackRecord r = TrackRecord::scriptInitial();
        r.location = QString::fromLatin1(row.location);
        r.libraryLocation = QString::fromLatin1(row.libraryLocation);
        r.isdead = row.dead;
        h.c().tableDataSource->push_back(makeTrack(r));
    }
    // Public/ and x/ are the first folders to differ, which leaves /C:/Users/. The erasures below
    // take rows from the front, so they depend on the order of the list.
    EXPECT_EQ(h.c().libraryMusicFolder(), QStringLiteral("/C:/Users/"));
    h.c().tableDataSource->erase(h.c().tableDataSource->begin());
    // A single missing file is left and its own folder is offered. If the found track counted as
    // well, the answer would be /C:/Users/x/Music/.
    EXPECT_EQ(h.c().libraryMusicFolder(), QStringLiteral("/C:/Users/x/Music/Jay-Z/Run/"));
    h.c().tableDataSource->erase(h.c().tableDataSource->begin());
    // No missing file outside the mapped folders: the Music Folder again.
    EXPECT_EQ(h.c().libraryMusicFolder(), QStringLiteral("/C:/Users/x/Music/iTunes/iTunes Media/"));
}

} // namespace
} // namespace songsieve::testing
