// After a deletion the stand-in rewrites the library file, atomically, later, and never loses it.
#include "library_builder.h"

#include "platform/itunes_host.h"
#include "platform/plist_tree.h"
#include "platform/script_texts.h"
#include "support/fake_platform.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

using namespace songsieve;
using namespace songsieve::testing;

namespace {

bool sameTree(const PlistNode& a, const PlistNode& b)
{
    if (a.name != b.name || a.text != b.text || a.attributes != b.attributes || a.emptyElement != b.emptyElement
        || a.children.size() != b.children.size())
        return false;
    for (size_t i = 0; i < a.children.size(); ++i)
        if (!sameTree(a.children[i], b.children[i]))
            return false;
    return true;
}

// The track ids of the track section and of every playlist item of a file.
struct FileContent {
    QStringList trackIds;
    QStringList itemIds;
};

FileContent contentOf(const PlistDocument& doc)
{
    FileContent content;
    const PlistNode& top = doc.root.children.front();
    if (const PlistNode* tracks = top.value(u"Tracks"))
        for (const PlistNode& child : tracks->children)
            if (child.name == u"dict")
                content.trackIds << child.valueText(u"Track ID");
    if (const PlistNode* playlists = top.value(u"Playlists"))
        for (const PlistNode& playlist : playlists->children)
            if (const PlistNode* items = playlist.value(u"Playlist Items"))
                for (const PlistNode& item : items->children)
                    content.itemIds << item.valueText(u"Track ID");
    return content;
}

class RewriteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("iTunes Music Library.xml"));
        ASSERT_TRUE(QFile::copy(fixturePath(QStringLiteral("mac-itunes10-library.xml")), path));
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    std::unique_ptr<ItunesHost> makeHost(int delayMs)
    {
        HostOptions options;
        options.libraryFile = path;
        options.rewriteDelayMs = delayMs;
        return std::make_unique<ItunesHost>(options);
    }

    QTemporaryDir dir;
    QString path;
};

// Track 107 ("3 A.M. [Explicit]") is in the library and in playlists.
constexpr auto kPid107 = "5A57A1ED3D4BA2B4";

TEST(PlistTree, WritingBackKeepsEverything)
{
    for (const char* name : {"mac-itunes10-library.xml", "windows-itunes10-small.xml", "itunes12-no-playlists.xml"}) {
        const auto original = readPlistTree(fixturePath(QString::fromLatin1(name)));
        ASSERT_TRUE(original) << name;
        QTemporaryDir dir;
        const QString copy = dir.filePath(QStringLiteral("copy.xml"));
        ASSERT_TRUE(writeFile(copy, writePlistTree(*original)));
        const auto again = readPlistTree(copy);
        ASSERT_TRUE(again) << name;
        EXPECT_TRUE(sameTree(original->root, again->root)) << name;
        EXPECT_EQ(writePlistTree(*again), writePlistTree(*original)) << name;
    }
}

TEST(PlistTree, OddValuesAndEmptyElementsSurvive)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("odd.xml"));
    ASSERT_TRUE(writeFile(file, "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                                "<key>Size</key><integer>12a</integer><key>Empty</key><dict/>"
                                "<key>Blank</key><string>  </string><key>Text</key><string><![CDATA[a<b]]> &amp; c&#13;</string>"
                                "<key>Flag</key><true/><key>Dangling</key></dict></plist>"));
    const auto doc = readPlistTree(file);
    ASSERT_TRUE(doc);
    const auto again = readPlistTree((writeFile(file, writePlistTree(*doc)), file));
    ASSERT_TRUE(again);
    const PlistNode& top = again->root.children.front();
    EXPECT_EQ(top.valueText(u"size"), QStringLiteral("12a"));
    EXPECT_TRUE(top.value(u"Empty")->emptyElement);
    EXPECT_EQ(top.valueText(u"Blank"), QStringLiteral("  "));
    EXPECT_EQ(top.valueText(u"Text"), QStringLiteral("a<b & c\r"));
    EXPECT_EQ(top.value(u"FLAG")->name, QStringLiteral("true"));
    EXPECT_TRUE(sameTree(doc->root, again->root));
}

TEST(PlistTree, EntitiesAreNeitherExpandedNorLoaded)
{
    QTemporaryDir dir;
    const QString secret = dir.filePath(QStringLiteral("secret.txt"));
    ASSERT_TRUE(writeFile(secret, "SECRET"));
    const QString file = dir.filePath(QStringLiteral("entities.xml"));
    ASSERT_TRUE(writeFile(file, QStringLiteral("<?xml version=\"1.0\"?>\n<!DOCTYPE plist [\n"
                                               "<!ENTITY inner \"EXPANDED\">\n<!ENTITY outer SYSTEM \"%1\">\n]>\n"
                                               "<plist><dict><key>A</key><string>x&inner;y</string>"
                                               "<key>B</key><string>&outer;</string></dict></plist>")
                                    .arg(fileUrl(secret))
                                    .toUtf8()));
    const auto doc = readPlistTree(file);
    if (!doc)
        return; // refusing the file is as good
    const PlistNode& top = doc->root.children.front();
    EXPECT_FALSE(top.valueText(u"A").contains(QStringLiteral("EXPANDED")));
    EXPECT_FALSE(top.valueText(u"B").contains(QStringLiteral("SECRET")));
}

TEST_F(RewriteTest, ADeletionIsInTheFileTheNextReaderSees)
{
    const QDateTime before = QFileInfo(path).lastModified();
    const auto original = readPlistTree(path);
    ASSERT_TRUE(original);
    const FileContent was = contentOf(*original);
    ASSERT_TRUE(was.trackIds.contains(QStringLiteral("107")));
    const qsizetype items107 = was.itemIds.count(QStringLiteral("107"));
    ASSERT_GT(items107, 0);

    auto host = makeHost(0);
    ASSERT_TRUE(host->run(scripts::deleteTrack(QString::fromLatin1(kPid107))));
    EXPECT_EQ(host->rewritesDone(), 1);

    // The modification date moves on although the rewrite falls in the second of the copy.
    const QDateTime after = QFileInfo(path).lastModified();
    EXPECT_GT(after.toSecsSinceEpoch(), before.toSecsSinceEpoch());

    const auto rewritten = readPlistTree(path);
    ASSERT_TRUE(rewritten);
    const FileContent now = contentOf(*rewritten);
    EXPECT_FALSE(now.trackIds.contains(QStringLiteral("107")));
    EXPECT_EQ(now.itemIds.count(QStringLiteral("107")), 0);
    EXPECT_EQ(now.trackIds.size(), was.trackIds.size() - 1);
    EXPECT_EQ(now.itemIds.size(), was.itemIds.size() - items107);
    EXPECT_EQ(rewritten->root.children.front().valueText(u"Music Folder"),
              original->root.children.front().valueText(u"Music Folder"));

    // A new host reading the new file agrees with the one that deleted.
    auto reread = makeHost(0);
    EXPECT_EQ(describe(reread->run(scripts::tracksCount())), QStringLiteral("54"));
    EXPECT_EQ(describe(reread->run(scripts::trackChunk(1, 1, 54))), describe(host->run(scripts::trackChunk(1, 1, 54))));
    EXPECT_EQ(describe(reread->run(scripts::nonSmartUserPlaylistNames())),
              describe(host->run(scripts::nonSmartUserPlaylistNames())));

    // Every later rewrite moves the date on again.
    ASSERT_TRUE(reread->run(scripts::deleteTrack(QStringLiteral("A70B1550F848E643"))));
    EXPECT_GT(QFileInfo(path).lastModified().toSecsSinceEpoch(), after.toSecsSinceEpoch());
}

TEST_F(RewriteTest, TheRewriteComesLater)
{
    const QByteArray original = readFile(path);
    auto host = makeHost(50);
    ASSERT_TRUE(host->run(scripts::deleteTrack(QString::fromLatin1(kPid107))));
    EXPECT_TRUE(host->rewritePending());
    EXPECT_TRUE(runEventLoopUntil([&] { return host->rewritesDone() == 1; }));
    EXPECT_FALSE(host->rewritePending());
    EXPECT_NE(readFile(path), original);
}

TEST_F(RewriteTest, APendingRewriteIsWrittenByFlushAndAtTheEnd)
{
    const QByteArray original = readFile(path);
    {
        auto host = makeHost(600000);
        ASSERT_TRUE(host->run(scripts::deleteTrack(QString::fromLatin1(kPid107))));
        EXPECT_EQ(readFile(path), original) << "not yet";
        host->flush();
        EXPECT_FALSE(host->rewritePending());
        EXPECT_FALSE(contentOf(*readPlistTree(path)).trackIds.contains(QStringLiteral("107")));

        ASSERT_TRUE(host->run(scripts::deleteTrack(QStringLiteral("A70B1550F848E643"))));
        EXPECT_TRUE(host->rewritePending());
    } // the host ends with a rewrite pending
    EXPECT_FALSE(contentOf(*readPlistTree(path)).trackIds.contains(QStringLiteral("109")));
}

// The child side of the next test: deletes track after track, each deletion rewriting the file,
// until it is killed.
TEST(RewriteChild, DeletesUntilKilled)
{
    const QString path = qEnvironmentVariable("SONGSIEVE_REWRITE_CHILD");
    if (path.isEmpty())
        GTEST_SKIP() << "run by RewriteTest.AKilledWriterLeavesAWholeFile";
    HostOptions options;
    options.libraryFile = path;
    options.rewriteDelayMs = 0;
    ItunesHost host(options);
    for (int id = 1; id <= 100000; ++id) {
        host.run(scripts::deleteTrack(QStringLiteral("%1").arg(id, 16, 16, QLatin1Char('0')).toUpper()));
        std::fputs("w\n", stdout);
        std::fflush(stdout);
    }
}

TEST_F(RewriteTest, AKilledWriterLeavesAWholeFile)
{
    // A library big enough that each rewrite takes a while.
    constexpr int kTracks = 4000;
    std::vector<LibraryTrack> tracks;
    LibraryPlaylist library{QStringLiteral("Library"), true, false, {}};
    for (int id = 1; id <= kTracks; ++id) {
        tracks.push_back({id, QStringLiteral("%1").arg(id, 16, 16, QLatin1Char('0')).toUpper(),
                          {{QStringLiteral("Name"), stringElement(QStringLiteral("Track number %1 of a long test").arg(id))},
                           {QStringLiteral("Artist"), stringElement(QStringLiteral("Someone"))},
                           {QStringLiteral("Total Time"), integerElement(200000 + id)}}});
        library.items.push_back(id);
    }
    ASSERT_TRUE(writeFile(path, libraryXml(tracks, {library})));

    for (int round = 0; round < 6; ++round) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("SONGSIEVE_REWRITE_CHILD"), path);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=RewriteChild.DeletesUntilKilled")});
        ASSERT_TRUE(child.waitForStarted(20000));
        // Past the test runner's own lines, to the first rewrite.
        QByteArray output;
        while (!output.contains("\nw\n") && child.waitForReadyRead(60000))
            output += child.readAllStandardOutput();
        ASSERT_TRUE(output.contains("\nw\n")) << "the child wrote nothing";
        QThread::msleep(QRandomGenerator::global()->bounded(1, 40));
        child.kill();
        ASSERT_TRUE(child.waitForFinished(20000));

        const auto doc = readPlistTree(path);
        ASSERT_TRUE(doc) << "round " << round << ": the file is not whole";
        const FileContent content = contentOf(*doc);
        // Whole: the same tracks in the track section and in the library's items.
        EXPECT_EQ(content.trackIds, content.itemIds) << "round " << round;
        EXPECT_GT(content.trackIds.size(), 0);
        EXPECT_LT(content.trackIds.size(), kTracks);
    }
}

} // namespace
