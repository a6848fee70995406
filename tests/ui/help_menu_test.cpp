// SPDX-License-Identifier: MIT
// The Help menu: the manual that comes with the program, and the web sites' items only when a site is
// set.
#include "session_fixture.h"

#include <QAction>
#include <QDialog>
#include <QFile>
#include <QPushButton>
#include <QTextBrowser>
#include <gtest/gtest.h>

using namespace songsieve;
using namespace songsieve::uitest;

namespace {

// Every rule the console's --rule takes, and the Auto-mark window offers.
const char* const kRules[] = {
    "bitrate-highest", "bitrate-lowest",  "time-longest",   "time-shortest",  "size-largest",   "size-smallest",
    "rating-highest",  "rating-lowest",   "playcount-most", "playcount-least", "added-earliest", "added-latest",
    "artwork-with",    "artwork-without", "kind=KIND",      "folder=PATH",    "dead",
};

// Looks the action up by its object name and gives null when there is none. The tests use the
// result at once, so each name passed here must belong to an action the main window has.
QAction* action(UiSession& s, const char* name) { return s.mainWindow()->findChild<QAction*>(QString::fromLatin1(name)); }

} // namespace

TEST(HelpMenu, TheManualIsInTheResourcesAndCoversEachRule)
{
    // Only open() looks the path up, so the file can be named before the session exists but not
    // opened before it.
    QFile manual(QStringLiteral(":/manual/songsieve-help.html"));
    UiSession s; // loads the program's resources
    ASSERT_TRUE(manual.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(manual.readAll());
    // The rule has to stand by itself in a code element: the word dead in running text does not
    // count for the rule dead.
    for (const char* rule : kRules)
        EXPECT_TRUE(text.contains(QStringLiteral("<code>%1</code>").arg(QLatin1String(rule)))) << rule;
    for (const char* topic : {"Trash", "songsieve-cli undo", "Undo Last Deletion", "--dry-run", "deletions.jsonl",
                              "name=\"itunes-does-not-answer\""})
        EXPECT_TRUE(text.contains(QLatin1String(topic))) << topic;
    // The raw HTML is searched, so a web address fails the test even inside an attribute that the
    // reader would not see.
    for (const char* placeholder : {"example.org", "example.com", "http://", "https://"})
        EXPECT_FALSE(text.contains(QLatin1String(placeholder))) << placeholder;
}

TEST(HelpMenu, HelpShowsTheManualAndOpensNothing)
{
    UiSession s;
    // The window is made on first use: the getter gives null until the Help item has been
    // triggered.
    EXPECT_FALSE(s.windows().manualWindow());
    action(s, "helpMenuitem")->trigger();
    QDialog* window = s.windows().manualWindow();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Songsieve Help"));
    auto* browser = window->findChild<QTextBrowser*>(QStringLiteral("manualBrowser"));
    ASSERT_TRUE(browser);
    EXPECT_EQ(browser->source(), QUrl(QStringLiteral("qrc:/manual/songsieve-help.html")));
    // Read back from the loaded document, so a page that is missing or empty cannot pass on its
    // address alone.
    const QString shown = browser->toPlainText();
    EXPECT_TRUE(shown.contains(QStringLiteral("What Songsieve does to your library")));
    EXPECT_TRUE(shown.contains(QStringLiteral("bitrate-highest")));
    EXPECT_FALSE(browser->openExternalLinks());
    EXPECT_TRUE(s.workspace().opened.isEmpty());

    // Shown again, the same window comes to the front.
    window->hide();
    action(s, "helpMenuitem")->trigger();
    // The same pointer means that hiding did not destroy the window and that no second one was
    // made.
    EXPECT_EQ(s.windows().manualWindow(), window);
    EXPECT_TRUE(window->isVisible());
}

TEST(HelpMenu, TheSitesItemsShowOnlyWhenTheSitesAreSet)
{
    // Each site is set without the other, so an item tied to the wrong setting shows up as a
    // failure.
    struct Case {
        QString website, maker;
        bool websiteShown, contactShown;
    } cases[] = {
        {{}, {}, false, false},
        {QStringLiteral("https://songs.test"), {}, true, false},
        {{}, QStringLiteral("https://maker.test"), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.website.toStdString() + " " + c.maker.toStdString());
        SessionOptions options;
        options.website = c.website;
        options.maker = c.maker;
        // The sites are given at construction, so each case needs its own session, which also
        // starts with an empty list of opened addresses.
        UiSession s(options);
        EXPECT_EQ(action(s, "websiteMenuitem")->isVisible(), c.websiteShown);
        EXPECT_EQ(action(s, "contactMenuitem")->isVisible(), c.contactShown);
        auto* aboutWebsite = s.windows().aboutWindow()->findChild<QPushButton*>(QStringLiteral("aboutWebsiteButton"));
        ASSERT_TRUE(aboutWebsite);
        // The About window is not on the screen here, and a child of a hidden window is not
        // isVisible(). isHidden() tells whether the button itself was hidden.
        EXPECT_EQ(!aboutWebsite->isHidden(), c.websiteShown);
        EXPECT_TRUE(action(s, "helpMenuitem")->isVisible());
        EXPECT_TRUE(action(s, "aboutMenuitem")->isVisible());
        if (c.websiteShown) {
            action(s, "websiteMenuitem")->trigger();
            EXPECT_EQ(s.workspace().opened, QStringList{c.website});
        }
        if (c.contactShown) {
            action(s, "contactMenuitem")->trigger();
            // The website is opened as it was given, but the contact address is the maker's with a
            // page and the program's id added.
            EXPECT_EQ(s.workspace().opened, QStringList{QStringLiteral("https://maker.test/contact.php?id=songsieve")});
        }
    }
}
