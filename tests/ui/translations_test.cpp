// SPDX-License-Identifier: MIT
// The desktop in German: the translation built into the program is chosen by the locale, and the
// menus, buttons and column titles read in German; the texts the program shares with the Mac
// original stay as they are.
#include "session_fixture.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <gtest/gtest.h>

#include <functional>

using namespace songsieve;
using namespace songsieve::uitest;

namespace {

// Shared by the test that names the German locale and the one that takes the system's. The caller
// must already hold a German ScopedTranslation when it builds the session, so that texts looked up
// while the windows are made come out in German. The function returns void because ASSERT_TRUE
// leaves by a plain return; a failed one ends only this helper, and the calling test goes on.
void expectGermanWindows(UiSession& s)
{
    QMainWindow* main = s.mainWindow();
    struct Item {
        const char* menu;
        const char* title;
    };
    // In the expected titles "&" stands before the access key, so the comparison pins the German
    // key as well as the word: Alt+D for "&Datei".
    for (const Item& item : {Item{"fileMenu", "&Datei"}, Item{"editMenu", "&Bearbeiten"}, Item{"trackMenu", "&Titel"}}) {
        auto* menu = main->findChild<QMenu*>(QString::fromLatin1(item.menu));
        ASSERT_TRUE(menu) << item.menu;
        EXPECT_EQ(menu->title(), QString::fromUtf8(item.title));
    }
    EXPECT_EQ(main->findChild<QAction*>(QStringLiteral("quitMenuitem"))->text(), QStringLiteral("&Beenden"));
    // Only the beginning is compared, so whatever follows these words in the item's text is left
    // open.
    EXPECT_TRUE(main->findChild<QAction*>(QStringLiteral("closeMenuitem"))->text().startsWith(QStringLiteral("Fenster s&chließen")));
    EXPECT_EQ(main->findChild<QAction*>(QStringLiteral("markSelectedMenuitem"))->text(), QStringLiteral("Auswahl &markieren"));
    EXPECT_EQ(s.mainChild<QPushButton>("searchButton")->text(), QStringLiteral("Suchen…"));
    EXPECT_EQ(child<QPushButton>(s.windows().delConfWindow(), "delConfOkButton")->text(), QStringLiteral("Löschen"));
    // The column is looked up by its identifier, so the check holds wherever the artist column
    // stands in the table.
    ui::ResultsModel* model = s.windows().model();
    EXPECT_EQ(model->headerData(model->columnOf(QStringLiteral("artist")), Qt::Horizontal).toString(),
              QStringLiteral("Interpret"));
    // The program's own texts of the Mac original are not translated.
    EXPECT_EQ(main->windowTitle(), QStringLiteral("Songsieve"));
    // The label is read while the progress display is up; the closing call takes the same
    // ProgressBar value as the opening one.
    s.controller().showProgressWindow(ProgressBar::InWindow);
    EXPECT_EQ(s.controller().progressInfoLabel->text(), QStringLiteral("Searching..."));
    s.controller().closeProgressWindow(ProgressBar::InWindow);
}

} // namespace

TEST(Translations, GermanForAGermanLocale)
{
    // Declared before the session, so it is installed first and, as locals are destroyed in
    // reverse order, removed only after the windows have gone.
    const ScopedTranslation german(QLocale(QLocale::German, QLocale::Germany));
    ASSERT_EQ(german.language, QStringLiteral("de"));
    // The false goes to demoLibrary, the first member; the other options keep their defaults. Only
    // fixed texts are checked, so no library rows are needed.
    UiSession s(SessionOptions{false});
    expectGermanWindows(s);
    // Needs both halves of ScopedTranslation: the words come from the translation, the grouping
    // dots from the default locale, which turns 12345 into 12.345.
    EXPECT_EQ(AppController::progressCountText(12345, 100000), QStringLiteral("12.345 von 100.000 Titeln"));
}

// The controller's own texts read in German (each filled in as in English); the phase text it shares
// with the Mac original does not.
TEST(Translations, TheControllersOwnTextsInGerman)
{
    // The lambdas in the table below hold this list by reference, so it has to outlive them.
    const QStringList skipped{QStringLiteral("/m/a.mp3: silence"), QStringLiteral("/m/b.mp3: too short")};
    // The text is kept as a function, not a string, because each case is evaluated twice, and the
    // language in force at the moment of the call decides the result. The paths, the reasons and
    // "locked" are arguments and come through unchanged in both languages; the number of paths
    // chooses between "1 file" and "2 files".
    struct Case {
        const char* what;
        QString english, german;
        std::function<QString()> text;
    };
    const Case cases[] = {
        {"sound alert, two files",
         QStringLiteral("2 files could not be listened to and are in no group:\n/m/a.mp3: silence\n/m/b.mp3: too short"),
         QStringLiteral("2 Dateien konnten nicht angehört werden und sind in keiner Gruppe:\n/m/a.mp3: silence\n"
                        "/m/b.mp3: too short"),
         [&] { return AppController::soundSkippedText(skipped); }},
        {"sound alert, one file", QStringLiteral("1 file could not be listened to and is in no group:\n/m/a.mp3: silence"),
         QStringLiteral("1 Datei konnte nicht angehört werden und ist in keiner Gruppe:\n/m/a.mp3: silence"),
         [&] { return AppController::soundSkippedText({skipped.first()}); }},
        {"no playlists",
         QStringLiteral("There is no playlist to search in: iTunes did not answer. Close any dialog window that iTunes "
                        "shows (or choose a library it can read), then choose Search again."),
         QStringLiteral("Es gibt keine Wiedergabeliste zum Durchsuchen: iTunes hat nicht geantwortet. Schließen Sie "
                        "jedes Dialogfenster, das iTunes zeigt (oder wählen Sie eine Mediathek, die es lesen kann), und "
                        "wählen Sie dann erneut „Suchen“."),
         [] { return AppController::noPlaylistsText(); }},
        {"library not changeable",
         QStringLiteral("The library cannot be changed: locked. Nothing was deleted."),
         QStringLiteral("Die Mediathek kann nicht geändert werden: locked. Nichts wurde gelöscht."),
         [] { return AppController::cannotChangeLibraryText(QStringLiteral("locked")); }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        {
            // The inner block ends the English locale before the German one begins, so each object
            // restores the default locale it found.
            const ScopedTranslation english(QLocale(QLocale::English, QLocale::UnitedStates));
            EXPECT_EQ(test.text(), test.english);
        }
        const ScopedTranslation german(QLocale(QLocale::German, QLocale::Germany));
        // Without the translation the comparison below would only report English text; stopping
        // here names the real cause.
        ASSERT_EQ(german.language, QStringLiteral("de"));
        EXPECT_EQ(test.text(), test.german);
    }

    // The phase of a search by sound reads in German; the usual one stays as it is.
    const ScopedTranslation german(QLocale(QLocale::German, QLocale::Germany));
    UiSession s(SessionOptions{false});
    // Plays the moment when reading has finished: sets the search parameters, puts in a grouping
    // worker that returns nothing so that no files are processed, and posts addFinish. The label
    // is read straight after the post, with no event loop run between, so the message has to be
    // handled before post returns.
    auto phaseAfterReading = [&](bool bySound) {
        auto params = std::make_shared<SearchParameters>();
        params->issamesound = bySound;
        s.controller().params = params;
        s.controller().workers.grouping = [](const WorkerContext&, std::shared_ptr<TrackList>,
                                             std::shared_ptr<const SearchParameters>) { return nullptr; };
        s.controller().channel->post(msg::addFinish);
        return s.controller().progressInfoLabel->text();
    };
    // Both calls use one session, so the second also shows that the phase text follows the new
    // parameters and does not stay at the first one's.
    EXPECT_EQ(phaseAfterReading(true), QStringLiteral("Die Dateien werden angehört..."));
    EXPECT_EQ(phaseAfterReading(false), QStringLiteral("Processing..."));
}

// Run with LANG=de_DE.UTF-8 (its own test entry): the system's language is the one chosen.
TEST(Translations, TheSystemLanguageIsChosen)
{
    // The prefix lets any German locale through, such as de_AT besides de_DE; elsewhere the test
    // is skipped, not failed.
    if (!QLocale::system().name().startsWith(QLatin1String("de")))
        GTEST_SKIP() << "the system's language is " << qPrintable(QLocale::system().name());
    // QLocale() is the default locale, which is the system's as long as no other has been set. The
    // braces matter: with parentheses this line would declare a function.
    const ScopedTranslation system{QLocale()};
    ASSERT_EQ(system.language, QStringLiteral("de"));
    UiSession s(SessionOptions{false});
    expectGermanWindows(s);
}

// An empty language means that no translation was found for the locale; the menu text then shows
// that the windows fall back to the English of the source.
TEST(Translations, EnglishNeedsNone)
{
    const ScopedTranslation english(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_TRUE(english.language.isEmpty());
    UiSession s(SessionOptions{false});
    EXPECT_EQ(s.mainWindow()->findChild<QAction*>(QStringLiteral("quitMenuitem"))->text(), QStringLiteral("&Quit"));
}
