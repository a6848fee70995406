// SPDX-License-Identifier: MIT
// Whole sessions through the real widgets: a search over the demo library, its groups in alternating
// colours, auto-mark, a deletion and the pruned table; a cancelled search; iTunes not answering.
#include "session_fixture.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTest>
#include <gtest/gtest.h>

using namespace songsieve;
using namespace songsieve::uitest;

namespace {

// Colours are compared exactly, so a change to the table's shading has to be repeated here.
const QColor kShade(237, 243, 254);
const QColor kWhite(255, 255, 255);

// The first row of each group, in table order.
std::vector<int> groupStarts(const TrackList& rows)
{
    std::vector<int> starts;
    // A group starts wherever the gid differs from the row above: gids 1, 1, 2, 3, 3 give 0, 2, 3.
    // This relies on a group's rows being adjacent; a gid that came back further down would count
    // as a new group.
    for (size_t i = 0; i < rows.size(); ++i)
        if (i == 0 || rows[i]->gid != rows[i - 1]->gid)
            starts.push_back(int(i));
    return starts;
}

// Rows of every other group are shaded, starting with the first; the star and dead-track cells
// carry the row's colour too, white included.
void expectAlternatingGroups(UiSession& s, int groups)
{
    const TrackList& rows = *s.controller().tableDataSource;
    const std::vector<int> starts = groupStarts(rows);
    // A failed ASSERT leaves only this helper; the calling test carries on with its next line.
    ASSERT_GE(int(starts.size()), groups);
    // Selected rows are painted in the selection's colour, which would hide the shade being
    // checked.
    s.table()->clearSelection();
    for (int g = 0; g < groups; ++g) {
        const QColor expected = g % 2 == 0 ? kShade : kWhite;
        // The last row is the one before the next group's start, or the table's last row for the
        // final group. With starts 0, 2, 3 and five rows, the groups end at rows 1, 2 and 4. Only
        // a group's first and last rows are checked, where a shade one row off would show.
        const int last = g + 1 < int(starts.size()) ? starts[size_t(g) + 1] - 1 : int(rows.size()) - 1;
        for (int row : {starts[size_t(g)], last}) {
            for (const char* column : {"name", "rating", "dtrack", "checkbox"})
                EXPECT_EQ(s.cellColourAt(row, QString::fromLatin1(column)), expected)
                    << "group " << g << " row " << row << " column " << column;
        }
    }
}

// Asks for at least two rows, not exactly two. Starts 0, 2, 3 in five rows give sizes 2, 1, 2, so
// the answer is false; an empty list passes.
bool everyGroupHasTwoRows(const TrackList& rows)
{
    const std::vector<int> starts = groupStarts(rows);
    for (size_t g = 0; g < starts.size(); ++g) {
        const int end = g + 1 < starts.size() ? starts[g + 1] : int(rows.size());
        if (end - starts[g] < 2)
            return false;
    }
    return true;
}

} // namespace

// One session carried through its stages, each building on the one before: the marks set by
// auto-mark are the tracks deleted, and the counts taken before the deletion are what the pruned
// table is measured against.
TEST(DesktopSession, SearchShowsGroupsThenAutoMarkAndDeletePruneTheTable)
{
    UiSession s;
    AppController& c = s.controller();
    ASSERT_TRUE(s.runSearch());

    const int rows = c.numberOfRowsInTableView();
    // Enough rows for the three groups of two or more that the shading check below asks for.
    ASSERT_GT(rows, 6);
    EXPECT_EQ(s.windows().model()->rowCount(), rows);
    EXPECT_TRUE(s.mainChild<QLabel>("performLabel")->isHidden());
    EXPECT_EQ(s.mainChild<QLabel>("statusBottomLabel")->text(), QStringLiteral("%1 songs").arg(rows));
    EXPECT_TRUE(s.mainChild<QPushButton>("autoMarkButton")->isEnabled());
    // Nothing is marked yet; the button is expected to wake up only once auto-mark has marked
    // something.
    EXPECT_FALSE(s.mainChild<QPushButton>("deleteButton")->isEnabled());
    EXPECT_TRUE(s.mainWindow()->findChild<QAction*>(QStringLiteral("autoMarkMenuitem"))->isEnabled());
    expectAlternatingGroups(s, 3);

    // Auto-mark: keep the highest bit rate of each group.
    s.autoMark(0, 0, false);
    const int marked = c.getCheckedCount();
    ASSERT_GT(marked, 0);
    EXPECT_TRUE(s.windows().markWindow()->isVisible()) << "applying a rule leaves the window open";
    EXPECT_EQ(s.mainChild<QLabel>("statusBottomLabel")->text(), QStringLiteral("%1 of %2 marked").arg(marked).arg(rows));
    EXPECT_TRUE(s.mainChild<QPushButton>("deleteButton")->isEnabled());
    auto* kinds = child<QComboBox>(s.windows().markWindow(), "markKindCMB");
    EXPECT_GT(kinds->count(), 0);
    EXPECT_EQ(kinds->currentText(), QStringLiteral("MP3"));
    // Cancel closes the window but does not take back the rule already applied: the marks are
    // still there to be deleted below.
    click(child<QPushButton>(s.windows().markWindow(), "markCancelButton"));
    EXPECT_FALSE(s.windows().markWindow()->isVisible());

    // Collected before the deletion, since the marked rows are gone from the table afterwards.
    // Both sets are upper-cased, so the letter case of an ID does not matter, and being sets they
    // ignore the order of deletion.
    QSet<QString> markedPids;
    for (const TrackRef& row : *c.tableDataSource)
        if (row->checkbox)
            markedPids.insert(row->pid.toUpper());

    ASSERT_TRUE(s.deleteMarked());

    QSet<QString> deleted;
    for (const QString& pid : s.host()->records().deletedTracks)
        deleted.insert(pid.toUpper());
    EXPECT_EQ(deleted, markedPids);

    const TrackList& left = *c.tableDataSource;
    // The same as at most rows - marked. With 10 rows and 4 marked, up to 6 may stay; fewer is
    // fine too, because a group left with a single row has no duplicate any more and goes as well.
    EXPECT_LT(int(left.size()), rows - marked + 1);
    EXPECT_EQ(s.windows().model()->rowCount(), int(left.size()));
    EXPECT_TRUE(everyGroupHasTwoRows(left));
    for (const TrackRef& row : left) {
        EXPECT_FALSE(markedPids.contains(row->pid.toUpper())) << qPrintable(row->name);
        EXPECT_FALSE(row->checkbox);
    }
    EXPECT_EQ(s.mainChild<QLabel>("statusBottomLabel")->text(), QStringLiteral("%1 songs").arg(left.size()));
    EXPECT_FALSE(s.mainChild<QPushButton>("deleteButton")->isEnabled());
    // The library may leave fewer than three groups, and then the helper's own size check would
    // fail for no good reason.
    if (groupStarts(left).size() >= 3)
        expectAlternatingGroups(s, 3);
}

TEST(DesktopSession, CancelledSearchShowsThePlaceholderAndEnablesSearchAtOnce)
{
    SessionOptions options;
    options.itunesVersion = QStringLiteral("9.2.1"); // the script reader: one slow script per 50 tracks
    // Slow answers keep the search going long enough for Cancel to be clicked while it is still
    // running.
    options.fault = HostFault::Slow;
    options.slowDelayMs = 40;
    UiSession s(options);
    auto* search = s.mainChild<QPushButton>("searchButton");
    auto* cancel = s.mainChild<QPushButton>("formprogressCancelButton");
    auto* bar = s.mainChild<QProgressBar>("formprogress");
    auto* phase = s.mainChild<QLabel>("progressInfoLabel");

    click(search);
    click(child<QPushButton>(s.windows().paramWindow(), "paramSearchButton"));
    // Checked straight after the click with no waiting, so the window has to change within the
    // click itself.
    EXPECT_FALSE(bar->isHidden());
    EXPECT_EQ(phase->text(), QStringLiteral("Searching..."));
    EXPECT_FALSE(search->isEnabled());
    EXPECT_FALSE(s.mainWindow()->findChild<QAction*>(QStringLiteral("searchMenuitem"))->isEnabled());

    // Again nothing is waited for: the controls must be back at once, although the cancelled
    // operation may still be winding down in the queue.
    click(cancel);
    EXPECT_TRUE(search->isEnabled());
    EXPECT_TRUE(bar->isHidden());
    EXPECT_TRUE(cancel->isHidden());
    EXPECT_TRUE(phase->isHidden());
    EXPECT_TRUE(s.mainWindow()->findChild<QAction*>(QStringLiteral("searchMenuitem"))->isEnabled());

    auto* placeholder = s.mainChild<QLabel>("performLabel");
    // The cancel message arrives later, through the event loop, so the placeholder is looked at
    // only after the log shows it was handled.
    ASSERT_TRUE(waitFor([&] { return s.log().contains(QStringLiteral("Handler : addCancel")); }));
    EXPECT_FALSE(placeholder->isHidden());
    EXPECT_TRUE(s.mainChild<QFrame>("tableviewContainer")->isHidden());
    // Giving back the controls is not enough: the cancelled operation must also leave the queue in
    // the end.
    EXPECT_TRUE(waitFor([&] { return s.controller().queue.operationCount() == 0; }));
}

TEST(DesktopSession, CantAccessITunesIsAWarningSheetWhoseHelpOpensTheFaq)
{
    struct Case {
        const char* button;
        QString website;
        QStringList opened;
        bool manual; // the manual shown at its section on iTunes not answering
    };
    // Help depends on the website option: without one it opens the built-in manual, with one it
    // opens that site's FAQ and no manual. OK opens neither.
    const Case cases[] = {
        {"OK", {}, {}, false},
        {"Help", {}, {}, true},
        {"Help", QStringLiteral("https://songs.test"), {QStringLiteral("https://songs.test/faq.php#cant-access-itunes")}, false},
    };
    for (const Case& test : cases) {
        // Names the case in a failure message. Each case gets a session of its own, so a manual
        // opened in one cannot show up in the next.
        SCOPED_TRACE(std::string(test.button) + " " + test.website.toStdString());
        SessionOptions options;
        options.website = test.website;
        UiSession s(options);
        click(s.mainChild<QPushButton>("searchButton"));
        // iTunes stops answering once the playlists are listed (silent from the start, it leaves
        // nothing to search in: see the next test).
        s.host()->setFault(HostFault::Silent);
        click(child<QPushButton>(s.windows().paramWindow(), "paramSearchButton"));

        auto* sheet = s.mainWindow()->findChild<QMessageBox*>(QStringLiteral("warningSheet"));
        ASSERT_TRUE(sheet);
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
        EXPECT_EQ(sheet->icon(), QMessageBox::Warning);
        EXPECT_EQ(sheet->text(), QStringLiteral("Can't access iTunes. If there is a dialog window (eg. update "
                                                "notification, song info, preferences) showing on iTunes, please "
                                                "close it first."));
        QStringList titles;
        QAbstractButton* chosen = nullptr;
        for (QAbstractButton* button : sheet->buttons()) {
            titles << button->text();
            if (button->text() == QLatin1String(test.button))
                chosen = button;
        }
        // The order of a message box's buttons follows the platform's style, so the titles are
        // sorted before they are compared.
        titles.sort();
        EXPECT_EQ(titles, (QStringList{QStringLiteral("Help"), QStringLiteral("OK")}));
        // Without a default button this compares an empty string and fails the check, where using
        // the null pointer would crash the test.
        EXPECT_EQ(sheet->defaultButton() ? sheet->defaultButton()->text() : QString(), QStringLiteral("OK"));
        ASSERT_TRUE(chosen);
        click(chosen);
        // Waits until the sheet is destroyed and not merely hidden: findChild would still find a
        // hidden one.
        EXPECT_TRUE(waitFor([&] { return !s.mainWindow()->findChild<QMessageBox*>(QStringLiteral("warningSheet")); }));
        EXPECT_EQ(s.workspace().opened, test.opened);
        QDialog* manual = s.windows().manualWindow();
        // The manual's window may not exist when Help did not open it, so a null pointer counts as
        // not shown.
        EXPECT_EQ(manual && manual->isVisible(), test.manual);
        if (test.manual && manual) {
            EXPECT_EQ(manual->findChild<QTextBrowser*>(QStringLiteral("manualBrowser"))->source(),
                      QUrl(QStringLiteral("qrc:/manual/songsieve-help.html#itunes-does-not-answer")));
        }
        EXPECT_EQ(s.controller().queue.operationCount(), 0) << "no search starts";
        EXPECT_TRUE(s.mainChild<QFrame>("tableviewContainer")->isHidden());
    }
}

TEST(DesktopSession, ASilentITunesLeavesTheParametersWindowSayingWhyThereIsNoPlaylist)
{
    SessionOptions options;
    options.fault = HostFault::Silent;
    UiSession s(options);
    click(s.mainChild<QPushButton>("searchButton"));
    QDialog* window = s.windows().paramWindow();
    // The window must come up even without an answer from iTunes; otherwise there would be nowhere
    // to say why the list is empty.
    ASSERT_TRUE(waitFor([&] { return window->isVisible(); }));
    auto* list = child<QComboBox>(window, "paramLocationCB");
    auto* note = child<QLabel>(window, "paramLocationNoteLabel");
    auto* search = child<QPushButton>(window, "paramSearchButton");
    EXPECT_EQ(list->count(), 0);
    EXPECT_EQ(list->placeholderText(), QStringLiteral("No playlists"));
    EXPECT_TRUE(note->isVisible());
    EXPECT_TRUE(note->text().startsWith(QLatin1String("There is no playlist to search in: iTunes did not answer.")));
    EXPECT_FALSE(search->isEnabled());
    search->click(); // a disabled button takes no click, Return included
    // Return in the window would normally press its default button, a second way to start the
    // search that has to stay shut too.
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_EQ(s.controller().queue.operationCount(), 0) << "no search starts";
    EXPECT_TRUE(window->isVisible());

    // iTunes answers again: Cancel, then Search fills the list, and the window is as usual.
    click(child<QPushButton>(window, "paramCancelButton"));
    s.host()->setFault(HostFault::None);
    click(s.mainChild<QPushButton>("searchButton"));
    // The widgets found at the first opening are used again, so this also relies on the window
    // being reused and not built anew.
    EXPECT_GT(list->count(), 0);
    EXPECT_FALSE(note->isVisible());
    EXPECT_TRUE(search->isEnabled());
}

TEST(DesktopSession, SameRecordingListensToTheDemosFiles)
{
    // The fingerprints go into a cache folder of this test's own.
    QTemporaryDir cache;
    const QByteArray before = qgetenv("XDG_CACHE_HOME");
    // An unset variable and an empty one both read as an empty array, so whether it was set is
    // remembered separately for restoring it.
    const bool hadBefore = qEnvironmentVariableIsSet("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
    {
        // The inner block ends the session before the variable is put back, so the whole session
        // runs with the test's own cache folder.
        UiSession s;
        click(s.mainChild<QPushButton>("searchButton"));
        auto* sound = child<QCheckBox>(s.windows().paramWindow(), "paramSameSoundCK");
        // The ampersand only marks the keyboard shortcut's letter, so it is taken out before
        // comparing the wording.
        EXPECT_EQ(sound->text().remove(QLatin1Char('&')), QStringLiteral("Same recording (listens to the files)"));
        EXPECT_FALSE(sound->isChecked());
        sound->setChecked(true);
        // Name and artist are taken out of the criteria so that the sound is what this search puts
        // to the test.
        child<QCheckBox>(s.windows().paramWindow(), "paramSameNameCK")->setChecked(false);
        child<QCheckBox>(s.windows().paramWindow(), "paramSameArtistCK")->setChecked(false);
        click(child<QPushButton>(s.windows().paramWindow(), "paramSearchButton"));
        // Listening to the files takes far longer than comparing tags, hence a limit of 120
        // seconds.
        ASSERT_TRUE(waitFor([&] { return s.log().contains(QStringLiteral("Handler : buildFinish")); }, 120000));
        EXPECT_TRUE(s.controller().params->issamesound);
        // The demo's copies whose files are there, as the console finds them: 154 tracks in 59 groups.
        EXPECT_EQ(s.controller().tableDataSource->size(), 154u);
        // Groups are numbered from 1 in table order, so the last row's gid is also the number of
        // groups.
        EXPECT_EQ(s.controller().tableDataSource->back()->gid, QStringLiteral("59"));
        // Shows that the fingerprints were written and that the folder set above was the one used.
        EXPECT_TRUE(QFile::exists(cache.filePath(QStringLiteral("songsieve/fingerprints.db"))));
    }
    if (hadBefore)
        qputenv("XDG_CACHE_HOME", before);
    else
        qunsetenv("XDG_CACHE_HOME");
}
