// SPDX-License-Identifier: MIT
// The desktop in German: the translation built into the program is chosen by the locale, and the
// menus, buttons and column titles read in German; the texts the program shares with the Mac
// original stay as they are.
#include "session_fixture.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace songsieve;
using namespace songsieve::uitest;

namespace {

void expectGermanWindows(UiSession& s)
{
    QMainWindow* main = s.mainWindow();
    struct Item {
        const char* menu;
        const char* title;
    };
    for (const Item& item : {Item{"fileMenu", "&Datei"}, Item{"editMenu", "&Bearbeiten"}, Item{"trackMenu", "&Titel"}}) {
        auto* menu = main->findChild<QMenu*>(QString::fromLatin1(item.menu));
        ASSERT_TRUE(menu) << item.menu;
        EXPECT_EQ(menu->title(), QString::fromUtf8(item.title));
    }
    EXPECT_EQ(main->findChild<QAction*>(QStringLiteral("quitMenuitem"))->text(), QStringLiteral("&Beenden"));
    EXPECT_TRUE(main->findChild<QAction*>(QStringLiteral("closeMenuitem"))->text().startsWith(QStringLiteral("Fenster s&chließen")));
    EXPECT_EQ(main->findChild<QAction*>(QStringLiteral("markSelectedMenuitem"))->text(), QStringLiteral("Auswahl &markieren"));
    EXPECT_EQ(s.mainChild<QPushButton>("searchButton")->text(), QStringLiteral("Suchen…"));
    EXPECT_EQ(child<QPushButton>(s.windows().delConfWindow(), "delConfOkButton")->text(), QStringLiteral("Löschen"));
    ui::ResultsModel* model = s.windows().model();
    EXPECT_EQ(model->headerData(model->columnOf(QStringLiteral("artist")), Qt::Horizontal).toString(),
              QStringLiteral("Interpret"));
    // The program's own texts of the Mac original are not translated.
    EXPECT_EQ(main->windowTitle(), QStringLiteral("Songsieve"));
    s.controller().showProgressWindow(ProgressBar::InWindow);
    EXPECT_EQ(s.controller().progressInfoLabel->text(), QStringLiteral("Searching..."));
    s.controller().closeProgressWindow(ProgressBar::InWindow);
}

} // namespace

TEST(Translations, GermanForAGermanLocale)
{
    const ScopedTranslation german(QLocale(QLocale::German, QLocale::Germany));
    ASSERT_EQ(german.language, QStringLiteral("de"));
    UiSession s(SessionOptions{false});
    expectGermanWindows(s);
    EXPECT_EQ(AppController::progressCountText(12345, 100000), QStringLiteral("12.345 von 100.000 Titeln"));
}

// Run with LANG=de_DE.UTF-8 (its own test entry): the system's language is the one chosen.
TEST(Translations, TheSystemLanguageIsChosen)
{
    if (!QLocale::system().name().startsWith(QLatin1String("de")))
        GTEST_SKIP() << "the system's language is " << qPrintable(QLocale::system().name());
    const ScopedTranslation system{QLocale()};
    ASSERT_EQ(system.language, QStringLiteral("de"));
    UiSession s(SessionOptions{false});
    expectGermanWindows(s);
}

TEST(Translations, EnglishNeedsNone)
{
    const ScopedTranslation english(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_TRUE(english.language.isEmpty());
    UiSession s(SessionOptions{false});
    EXPECT_EQ(s.mainWindow()->findChild<QAction*>(QStringLiteral("quitMenuitem"))->text(), QStringLiteral("&Quit"));
}
