// SPDX-License-Identifier: MIT
// Library files that are broken or built to do harm. Whatever the file holds, the XML reader ends with
// "xmlErrorParsing" (the search then reads through iTunes' scripts), leaves the candidate list empty,
// opens nothing the file names, connects nowhere, and neither hangs nor eats the memory. The time
// bound is the test harness's.

#include "library/library_xml.h"
#include "library/reader_fixture.h"
#include "reliability/hostile_input.h"

#include <QFile>
#include <QSaveFile>
#include <QUrl>
#include <algorithm>
#include <functional>

namespace songsieve::testing {
namespace {

// Feeds the library reader broken, booby-trapped or changing XML and checks what it reports, what
// it leaves in the list and what it touched on the way. libraryWith builds a small valid library,
// and the tests spoil it through its prolog, its first track's name or a byte replacement. The
// fixtures then run the reader against the fake platform and compare the recorder's final message
// with the one expected. Recorder and list outlive a run, so a test that runs the reader several
// times clears the recorder before the next run. Control cases show that the same library,
// unspoiled, is read to the end.
constexpr int kTracks = 3; // the tracks each hostile file lists; iTunes reports as many
// Limits the rise of the peak over a single run, not the total. The 100 MB text node fits: held
// once as UTF-16 it takes about 200 MB, while three such copies would break the bound.
constexpr long kMemoryBoundMb = 512;

const QString kSecret = QStringLiteral("SECRET-CONTENT-7f3a9");

// A library of kTracks tracks whose first track's name is `name` (raw XML), after `prolog`.
QByteArray libraryWith(const QString& prolog, const QString& name)
{
    QString body = QStringLiteral("<plist version=\"1.0\">\n<dict>\n\t<key>Tracks</key>\n\t<dict>\n");
    for (int id = 1; id <= kTracks; ++id) {
        // The id goes in first and fills each %1, then the name fills %2. In this order a percent
        // sign inside the name is never taken for a placeholder.
        body += QStringLiteral("\t\t<key>%1</key>\n\t\t<dict>\n\t\t\t<key>Track ID</key><integer>%1</integer>\n"
                               "\t\t\t<key>Name</key><string>%2</string>\n\t\t\t<key>Artist</key><string>Someone</string>\n"
                               "\t\t\t<key>Track Type</key><string>File</string>\n"
                               "\t\t\t<key>Location</key><string>file://localhost/music/%1.mp3</string>\n\t\t</dict>\n")
                    .arg(id)
                    .arg(id == 1 ? name : QStringLiteral("Song"));
    }
    body += QStringLiteral("\t</dict>\n\t<key>Playlists</key>\n\t<array>\n\t\t<dict>\n\t\t\t<key>Name</key><string>Music</string>\n"
                           "\t\t\t<key>Playlist Items</key>\n\t\t\t<array>\n");
    for (int id = 1; id <= kTracks; ++id)
        body += QStringLiteral("\t\t\t\t<dict><key>Track ID</key><integer>%1</integer></dict>\n").arg(id);
    body += QStringLiteral("\t\t\t</array>\n\t\t</dict>\n\t</array>\n\t<key>Music Folder</key><string>file://localhost/music/</string>\n"
                           "</dict>\n</plist>\n");
    // The prolog stands between the XML declaration and the root element, the only place where a
    // DOCTYPE is allowed.
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") + prolog + body).toUtf8();
}

class HostileLibraryTest : public ReaderTest {
protected:
    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body, so no test runs without its
        // secret files.
        ASSERT_TRUE(dir.isValid());
        secretPath = dir.filePath(QStringLiteral("secret.txt"));
        ASSERT_TRUE(LibraryXml::writeFile(secretPath, kSecret.toUtf8()));
        secretDtd = dir.filePath(QStringLiteral("secret.dtd"));
        // Declares the entity "secret". The hostile files refer to it without declaring it, so the
        // reference can resolve only if a DTD from outside is loaded.
        ASSERT_TRUE(LibraryXml::writeFile(secretDtd, QStringLiteral("<!ENTITY secret \"%1\">\n").arg(kSecret).toUtf8()));
        // Matches the Location paths that libraryWith writes, /music/1.mp3 to /music/3.mp3.
        for (int id = 1; id <= kTracks; ++id)
            fake.files->addFile(QStringLiteral("/music/%1.mp3").arg(id));
    }

    // Runs the reader over the file as iTunes would report it, and checks that it fell back cleanly.
    void expectFallback(const char* what)
    {
        // Taken right before the run, so that memory used in building the case is not charged to
        // the reader.
        const long before = peakMemoryMb();
        run(playlistParams(QStringLiteral("Music")), kTracks);
        // Compares the whole list of final messages: a second one, such as an addFinish after the
        // error, fails as well.
        EXPECT_EQ(recorder.finals(), QStringList{QStringLiteral("xmlErrorParsing")}) << what;
        EXPECT_TRUE(list->empty()) << what;
        EXPECT_EQ(recorder.count(QStringLiteral("xmlDoneParsing")), 0) << what;
        EXPECT_LT(peakMemoryMb() - before, kMemoryBoundMb) << what;
        const QStringList lines = fake.log->lines();
        const auto reason = std::find_if(lines.begin(), lines.end(), [](const QString& l) {
            // The prefix is 31 characters long, so a longer line is one that really gives a reason
            // after it.
            return l.startsWith(QLatin1String("Parse XML exception [reason] : ")) && l.size() > 31;
        });
        EXPECT_NE(reason, lines.end()) << what << ": the failure's reason is logged";
        // Without this, one case's reason line would satisfy the search in the next case.
        fake.log->clear();
    }

    // Nothing the file holds from elsewhere reached the log or a record.
    void expectNoSecret()
    {
        for (const QString& line : fake.log->lines())
            EXPECT_FALSE(line.contains(kSecret)) << line.toStdString();
        for (const auto& r : *list)
            EXPECT_FALSE(r->name.contains(kSecret));
    }

    QString secretPath;
    QString secretDtd;
};

TEST_F(HostileLibraryTest, AWellFormedLibraryIsReadWithItsDoctypeNeverFetched)
{
    // Every library iTunes writes names its DTD by a web address; neither a web nor a local DTD is
    // loaded, and the library is read as usual.
    LoopbackListener listener;
    ASSERT_TRUE(listener.valid());
    // The watch starts after SetUp has written the DTD, so only later opens can count.
    OpenWatch watch(secretDtd);
    ASSERT_TRUE(watch.valid());
    // The three forms a system identifier can take here: a web address, a file URL and a bare
    // path. The listener's own address stands in the first, so that a fetch would show up as a
    // connection.
    const QString cases[] = {
        QStringLiteral("<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"%1\">\n").arg(listener.url("PropertyList-1.0.dtd")),
        QStringLiteral("<!DOCTYPE plist SYSTEM \"%1\">\n").arg(QUrl::fromLocalFile(secretDtd).toString()),
        QStringLiteral("<!DOCTYPE plist SYSTEM \"%1\">\n").arg(secretDtd),
    };
    for (const QString& prolog : cases) {
        recorder.messages.clear();
        list->clear();
        useLibrary(libraryWith(prolog, QStringLiteral("First")));
        run(playlistParams(QStringLiteral("Music")), kTracks);
        EXPECT_EQ(recorder.finals(), QStringList{QStringLiteral("addFinish")}) << prolog.toStdString();
        // Only track 1 carries the given name; libraryWith calls the other two "Song". All three
        // in order show that the DOCTYPE cost no track.
        EXPECT_EQ(names(), (QStringList{"First", "Song", "Song"})) << prolog.toStdString();
    }
    EXPECT_FALSE(listener.connected());
    EXPECT_FALSE(watch.touched());
}

TEST_F(HostileLibraryTest, EntitiesAreNeitherExpandedNorFetched)
{
    LoopbackListener listener;
    ASSERT_TRUE(listener.valid());
    OpenWatch secretWatch(secretPath);
    OpenWatch dtdWatch(secretDtd);
    ASSERT_TRUE(secretWatch.valid() && dtdWatch.valid());

    QString laughs = QStringLiteral("<!DOCTYPE plist [\n<!ENTITY lol \"lol\">\n");
    laughs += QStringLiteral("<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">\n");
    // Each level refers ten times to the one below. lol1 is 10 copies of "lol", lol2 is 100 (300
    // characters) and lol9 is 10^9, about 3 GB of text from a file of a few kilobytes.
    for (int i = 2; i <= 9; ++i) {
        QString refs;
        for (int k = 0; k < 10; ++k)
            refs += QStringLiteral("&lol%1;").arg(i - 1);
        laughs += QStringLiteral("<!ENTITY lol%1 \"%2\">\n").arg(i).arg(refs);
    }
    laughs += QStringLiteral("]>\n");

    const QString fileUrl = QUrl::fromLocalFile(secretPath).toString();
    // Each name holds a reference, so the reader must meet it while reading track 1. Size is not
    // what counts: the 300 characters of lol2 and the harmless "A&n;" must fall back just like
    // lol9, and not come out as a shortened or expanded name.
    const struct {
        const char* what;
        QString prolog;
        QString name;
    } cases[] = {
        {"billion laughs", laughs, QStringLiteral("&lol9;")},
        {"a few laughs", laughs, QStringLiteral("&lol2;")},
        {"an internal entity", QStringLiteral("<!DOCTYPE plist [<!ENTITY n \"Renamed\">]>\n"), QStringLiteral("A&n;")},
        {"an external entity naming a local file",
         QStringLiteral("<!DOCTYPE plist [<!ENTITY xxe SYSTEM \"%1\">]>\n").arg(fileUrl), QStringLiteral("&xxe;")},
        {"an external entity naming a bare path",
         QStringLiteral("<!DOCTYPE plist [<!ENTITY xxe SYSTEM \"%1\">]>\n").arg(secretPath), QStringLiteral("&xxe;")},
        {"an external entity naming a web address",
         QStringLiteral("<!DOCTYPE plist [<!ENTITY xxe SYSTEM \"%1\">]>\n").arg(listener.url("x")), QStringLiteral("&xxe;")},
        {"a parameter entity naming a local file",
         QStringLiteral("<!DOCTYPE plist [<!ENTITY % p SYSTEM \"%1\"> %p;]>\n").arg(QUrl::fromLocalFile(secretDtd).toString()),
         QStringLiteral("&secret;")},
        {"a parameter entity naming a web address",
         QStringLiteral("<!DOCTYPE plist [<!ENTITY % p SYSTEM \"%1\"> %p;]>\n").arg(listener.url("p.dtd")),
         QStringLiteral("&secret;")},
        {"an entity of a local DTD", QStringLiteral("<!DOCTYPE plist SYSTEM \"%1\">\n").arg(secretDtd),
         QStringLiteral("&secret;")},
        {"an entity of a web DTD", QStringLiteral("<!DOCTYPE plist SYSTEM \"%1\">\n").arg(listener.url("d.dtd")),
         QStringLiteral("&secret;")},
    };
    for (const auto& c : cases) {
        recorder.messages.clear();
        list->clear();
        useLibrary(libraryWith(c.prolog, c.name));
        expectFallback(c.what);
        expectNoSecret();
    }
    // Asked once after the loop, so one answer covers all the cases; the case at fault has to be
    // found by other means.
    EXPECT_FALSE(listener.connected());
    EXPECT_FALSE(secretWatch.touched());
    EXPECT_FALSE(dtdWatch.touched());
}

TEST_F(HostileLibraryTest, MalformedContentFallsBack)
{
    QString deep;
    // Each level adds 18 bytes to open and 7 to close, about 250 KB in all. The tags balance, so
    // it is the depth that is tested and neither the size nor the syntax.
    for (int i = 0; i < 10000; ++i)
        deep += QStringLiteral("<dict><key>k</key>");
    for (int i = 0; i < 10000; ++i)
        deep += QStringLiteral("</dict>");

    // The cases are bytes and not QString, since several hold sequences that no valid text encodes
    // to. They are patched in after libraryWith has done its UTF-8 conversion.
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"10,000 nested dicts", [&] {
             QByteArray b = libraryWith({}, QStringLiteral("Deep"));
             // This key occurs once, after the tracks and playlists, so the nesting is met when
             // those have already been passed.
             b.replace("<key>Music Folder</key>", QByteArray("<key>Nested</key>") + deep.toUtf8() + "<key>Music Folder</key>");
             return b;
         }()},
        {"10,000 nested dicts in a track", [&] {
             QByteArray b = libraryWith({}, QStringLiteral("Deep"));
             // The Artist key occurs in each track and replace changes every occurrence, so all
             // three tracks get the nested dicts.
             b.replace("<key>Artist</key>", QByteArray("<key>Nested</key>") + deep.toUtf8() + "<key>Artist</key>");
             return b;
         }()},
        {"invalid UTF-8", [] {
             QByteArray b = libraryWith({}, QStringLiteral("NAME"));
             // C3 opens a two-byte sequence but 28 cannot continue it, and FF and FE never occur
             // in UTF-8. The space before B ends the hex escape, which would otherwise swallow the
             // B. The search is case-sensitive, so the "Name" keys stay as they are.
             b.replace("NAME", QByteArray("A\xC3\x28\xFF\xFE B"));
             return b;
         }()},
        {"a lone surrogate in UTF-8", [] {
             QByteArray b = libraryWith({}, QStringLiteral("NAME"));
             // These three bytes would encode U+D800, a surrogate, which UTF-8 does not allow.
             b.replace("NAME", QByteArray("\xED\xA0\x80"));
             return b;
         }()},
        {"a NUL byte in a value", [] {
             QByteArray b = libraryWith({}, QStringLiteral("NAME"));
             // The length is given because the constructor would otherwise stop at the NUL and
             // keep only "A".
             b.replace("NAME", QByteArray("A\0B", 3));
             return b;
         }()},
        {"a NUL byte between elements", [] {
             QByteArray b = libraryWith({}, QStringLiteral("A"));
             // One NUL and the 20 characters of the key make 21. Here the NUL stands between
             // elements, outside any value.
             b.replace("<key>Playlists</key>", QByteArray("\0<key>Playlists</key>", 21));
             return b;
         }()},
        {"a character reference to NUL", libraryWith({}, QStringLiteral("A&#0;B"))},
        {"an empty file", QByteArray()},
        {"bytes that are no XML", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)},
    };
    for (const auto& c : cases) {
        recorder.messages.clear();
        list->clear();
        useLibrary(c.bytes);
        expectFallback(c.what);
    }
}

TEST_F(HostileLibraryTest, AHundredMegabyteTextNodeFallsBack)
{
    const QByteArray whole = libraryWith({}, QStringLiteral("HUGE"));
    const qsizetype at = whole.indexOf("HUGE");
    // Written straight to disk in pieces, so that the test never holds the 100 MB itself.
    libraryPath = dir.filePath(QStringLiteral("Huge.xml"));
    {
        // The inner block closes the file, and so flushes it, before the reader opens it.
        QFile f(libraryPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(whole.left(at));
        // 1 << 20 is 1,048,576 bytes; a hundred of them make 104,857,600.
        const QByteArray chunk(1 << 20, 'x');
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ(f.write(chunk), chunk.size());
        // Skips the four letters of the placeholder, so the text node is closed properly and the
        // file is well formed apart from its size.
        f.write(whole.mid(at + 4));
    }
    fake.preferences->setLibraryFile(libraryPath);
    fake.files->addFile(libraryPath, libraryDate);
    expectFallback("a 100 MB text node");
}

TEST_F(HostileLibraryTest, AFileCutAtEachTenthFallsBack)
{
    LibraryXml xml;
    for (int id = 1; id <= 40; ++id) {
        xml.track(id, QStringLiteral("Song %1").arg(id), QStringLiteral("Artist"));
        fake.files->addFile(QStringLiteral("/music/%1.mp3").arg(id));
    }
    QStringList ids;
    for (int id = 1; id <= 40; ++id)
        ids << QString::number(id);
    xml.playlist(QStringLiteral("Music"), ids);
    const QByteArray whole = xml.text().toUtf8();

    for (int tenth = 1; tenth <= 9; ++tenth) {
        recorder.messages.clear();
        list->clear();
        // Multiplying before dividing keeps the cut exact: for 12,345 bytes and tenth 3 it falls
        // at 3,703. At 9/10 the end is still missing, so the root element is never closed.
        useLibrary(whole.left(whole.size() * tenth / 10));
        run(playlistParams(QStringLiteral("Music")), 40);
        EXPECT_EQ(recorder.finals(), QStringList{QStringLiteral("xmlErrorParsing")}) << "cut at " << tenth << "/10";
        EXPECT_TRUE(list->empty()) << "cut at " << tenth << "/10";
    }

    // The whole file is read.
    recorder.messages.clear();
    // The control: the same bytes uncut are read to the end, so the fallbacks above come from the
    // cuts alone.
    useLibrary(whole);
    run(playlistParams(QStringLiteral("Music")), 40);
    EXPECT_EQ(recorder.finals(), QStringList{QStringLiteral("addFinish")});
    EXPECT_EQ(list->size(), 40u);
}

class RewrittenLibraryTest : public HostileLibraryTest {
protected:
    // The prefix goes into every track name ("Old 1", "New 1"), so a record shows which version of
    // the file it was read from.
    static QByteArray library(int tracks, const QString& prefix)
    {
        LibraryXml xml;
        QStringList ids;
        for (int id = 1; id <= tracks; ++id) {
            xml.track(id, QStringLiteral("%1 %2").arg(prefix).arg(id), QStringLiteral("Artist"));
            ids << QString::number(id);
        }
        xml.playlist(QStringLiteral("Music"), ids);
        return xml.text().toUtf8();
    }

    void SetUp() override
    {
        HostileLibraryTest::SetUp();
        // Covers the largest library used below, so no track of any version lacks its file.
        for (int id = 1; id <= 3000; ++id)
            fake.files->addFile(QStringLiteral("/music/%1.mp3").arg(id));
    }
};

TEST_F(RewrittenLibraryTest, AFileRewrittenInPlaceWhileItIsReadFallsBack)
{
    // iTunes rewrites the file while the walk is at its 500th track: shorter, or longer, in place.
    const struct {
        const char* what;
        int tracksAfter;
    } cases[] = {{"rewritten shorter", 600}, {"rewritten longer", 3000}};
    for (const auto& c : cases) {
        recorder.messages.clear();
        list->clear();
        useLibrary(library(2000, QStringLiteral("Old")));
        // Built before the run, so that the hook has only to write it.
        const QByteArray replacement = library(c.tracksAfter, QStringLiteral("Rewritten"));
        bool rewritten = false;
        recorder.onMessage = [&](const RecordedMessage& m) {
            // The first progress message proves that the walk is under way; the flag keeps later
            // ones from writing again.
            if (m.name == QLatin1String("progressx") && !rewritten) {
                rewritten = true;
                ASSERT_TRUE(LibraryXml::writeFile(libraryPath, replacement));
            }
        };
        run(playlistParams(QStringLiteral("Music")), 2000);
        // The hook refers to locals of this pass, which are gone in the next one.
        recorder.onMessage = nullptr;
        // Without this check a run that sent no progress message would test nothing.
        ASSERT_TRUE(rewritten) << c.what;
        EXPECT_EQ(recorder.finals(), QStringList{QStringLiteral("xmlErrorParsing")}) << c.what;
        EXPECT_TRUE(list->empty()) << c.what;
    }
}

TEST_F(RewrittenLibraryTest, AFileReplacedWhileItIsReadIsReadAsItWas)
{
    // A file replaced by a new one (written beside it and renamed over it) is read whole as it was
    // when the walk opened it: every record comes from the same version.
    useLibrary(library(2000, QStringLiteral("Old")));
    bool replaced = false;
    recorder.onMessage = [&](const RecordedMessage& m) {
        if (m.name == QLatin1String("progressx") && !replaced) {
            replaced = true;
            // QSaveFile writes a temporary file and renames it over the target on commit. A reader
            // that already has the old file open goes on reading the old contents, unlike in the
            // rewrite in place above.
            QSaveFile f(libraryPath);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(library(1000, QStringLiteral("New")));
            ASSERT_TRUE(f.commit());
        }
    };
    run(playlistParams(QStringLiteral("Music")), 2000);
    ASSERT_TRUE(replaced);
    EXPECT_EQ(recorder.finals(), QStringList{QStringLiteral("addFinish")});
    // The new file has 1,000 tracks, so the count as well as the names tells the versions apart.
    ASSERT_EQ(list->size(), 2000u);
    for (const auto& r : *list)
        ASSERT_TRUE(r->name.startsWith(QLatin1String("Old "))) << r->name.toStdString();
}

} // namespace
} // namespace songsieve::testing
