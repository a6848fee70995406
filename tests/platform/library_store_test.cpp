// SPDX-License-Identifier: MIT
// The library store: what it reads from the file, the byte ranges it records, the rewrite that leaves
// out exactly the deleted entries, the atomic save, the file's identity and the rewrite lock.
#include "library_builder.h"

#include "platform/library_store.h"
#include "support/fake_platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

using namespace songsieve;
using namespace songsieve::testing;

namespace {

// The three bytes of the UTF-8 byte order mark. Tests put them before a whole library, so each
// recorded offset moves on by three, and a rewrite has to hand them back at the front.
const QByteArray kBom = QByteArray("\xEF\xBB\xBF");
// The public document type names an external DTD. With it, a parser can't tell whether `&n;` is
// declared there, so the undeclared entity in oddLibrary() is no error. Without a document type
// the same reference makes the file ill-formed, as the LoadErrorsSayWhy table shows.
const char* const kDoctype =
    "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">";

// Works on its own copy, so the caller's bytes stay as they are. The input must have bare line
// feeds only: a text that already holds "\r\n" would come out with "\r\r\n".
QByteArray crlf(QByteArray text) { return text.replace("\n", "\r\n"); }

// A library with what the reader must get right between and inside entries: comments and processing
// instructions between entries, an empty entry, entities and line ends inside values, mixed content,
// a key and its dict on one line and with space between them, items with and without space before.
QByteArray oddLibrary()
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") + kDoctype + "\n"
           "<plist version=\"1.0\">\n"
           "<dict>\n"
           "\t<key>Major Version</key><integer>1</integer>\n"
           "\t<key>Tracks</key>\n"
           "\t<dict>\n"
           "\t\t<key>1</key>\n"
           "\t\t<dict>\n"
           "\t\t\t<key>Track ID</key><integer>1</integer>\n"
           "\t\t\t<key>Name</key><string>Song &n; &amp; more</string>\n"
           "\t\t\t<key>Persistent ID</key><string>AAAA000000000001</string>\n"
           "\t\t</dict>\n"
           "\t\t<!-- between entries -->\n"
           "\t\t<?keep this?>\n"
           "\t\t<key>2</key><dict><key>Track ID</key><integer>2</integer><key>Name</key><string>Two\nlines</string>"
           "<key>Persistent ID</key><string>aaaa000000000002</string></dict>\n"
           "\t\t<key>3</key>   <dict/>\n"
           "\t\t<key>4</key>\n"
           "\t\t<dict>\n"
           "\t\t\t<key>Track ID</key><integer>4</integer>\n"
           "\t\t\t<key>Name</key><string>Mixed <b>bold</b> tail</string>\n"
           "\t\t\t<key>Persistent ID</key><string>AAAA000000000004</string>\n"
           "\t\t</dict>\n"
           "\t</dict>\n"
           "\t<key>Playlists</key>\n"
           "\t<array>\n"
           "\t\t<dict>\n"
           "\t\t\t<key>Name</key><string>Library</string>\n"
           "\t\t\t<key>Master</key><true/>\n"
           "\t\t\t<key>Playlist Items</key>\n"
           "\t\t\t<array>\n"
           "\t\t\t\t<dict>\n\t\t\t\t\t<key>Track ID</key><integer>1</integer>\n\t\t\t\t</dict>\n"
           "\t\t\t\t<dict><key>Track ID</key><integer>2</integer></dict>\n"
           "\t\t\t\t<!-- c --><dict><key>Track ID</key><integer>4</integer></dict>\n"
           "\t\t\t</array>\n"
           "\t\t</dict>\n"
           "\t\t<dict>\n"
           "\t\t\t<key>Name</key><string>Mine &#38; yours</string>\n"
           "\t\t\t<key>Smart Info</key><data>AAAA</data>\n"
           "\t\t\t<key>Playlist Items</key><array><dict><key>Track ID</key><integer>2</integer></dict></array>\n"
           "\t\t</dict>\n"
           "\t</array>\n"
           "</dict>\n"
           "</plist>\n";
}

// The same library without tracks 2 and 3 and the items of track 2, written out by hand.
QByteArray oddLibraryWithout2And3()
{
    // Shows which bytes go with an entry: the white space before it, but neither the comment and
    // processing instruction before track 2 nor the line end after track 3. The second playlist
    // loses its one item and keeps an empty `<array></array>`. It is spelled out rather than
    // derived from oddLibrary(), so a mistake in the rewrite can't creep into the expectation.
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") + kDoctype + "\n"
           "<plist version=\"1.0\">\n"
           "<dict>\n"
           "\t<key>Major Version</key><integer>1</integer>\n"
           "\t<key>Tracks</key>\n"
           "\t<dict>\n"
           "\t\t<key>1</key>\n"
           "\t\t<dict>\n"
           "\t\t\t<key>Track ID</key><integer>1</integer>\n"
           "\t\t\t<key>Name</key><string>Song &n; &amp; more</string>\n"
           "\t\t\t<key>Persistent ID</key><string>AAAA000000000001</string>\n"
           "\t\t</dict>\n"
           "\t\t<!-- between entries -->\n"
           "\t\t<?keep this?>\n"
           "\t\t<key>4</key>\n"
           "\t\t<dict>\n"
           "\t\t\t<key>Track ID</key><integer>4</integer>\n"
           "\t\t\t<key>Name</key><string>Mixed <b>bold</b> tail</string>\n"
           "\t\t\t<key>Persistent ID</key><string>AAAA000000000004</string>\n"
           "\t\t</dict>\n"
           "\t</dict>\n"
           "\t<key>Playlists</key>\n"
           "\t<array>\n"
           "\t\t<dict>\n"
           "\t\t\t<key>Name</key><string>Library</string>\n"
           "\t\t\t<key>Master</key><true/>\n"
           "\t\t\t<key>Playlist Items</key>\n"
           "\t\t\t<array>\n"
           "\t\t\t\t<dict>\n\t\t\t\t\t<key>Track ID</key><integer>1</integer>\n\t\t\t\t</dict>\n"
           "\t\t\t\t<!-- c --><dict><key>Track ID</key><integer>4</integer></dict>\n"
           "\t\t\t</array>\n"
           "\t\t</dict>\n"
           "\t\t<dict>\n"
           "\t\t\t<key>Name</key><string>Mine &#38; yours</string>\n"
           "\t\t\t<key>Smart Info</key><data>AAAA</data>\n"
           "\t\t\t<key>Playlist Items</key><array></array>\n"
           "\t\t</dict>\n"
           "\t</array>\n"
           "</dict>\n"
           "</plist>\n";
}


// The four characters XML counts as white space. It looks at single bytes, so a UTF-8 no-break
// space (C2 A0) is not one of them.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A range starts with white space and then `open`, ends with `close`, and the byte before it is none of
// the white space it could have taken.
::testing::AssertionResult rangeFits(const LibraryStore& store, ByteRange r, const char* open,
                                     std::initializer_list<const char*> closes)
{
    // Ranges are offsets into these bytes, byte order mark included, and not into decoded text.
    const QByteArray& all = store.bytes();
    // The end is exclusive and an empty range is refused. This check comes first because the
    // indexing below relies on both bounds lying within the bytes.
    if (r.begin >= r.end || r.end > uint32_t(all.size()))
        return ::testing::AssertionFailure() << "range " << r.begin << ".." << r.end;
    uint32_t at = r.begin;
    // Steps over the white space that belongs to the entry. Stopping at r.end keeps a range of
    // nothing but white space from running into the next entry.
    while (at < r.end && isSpace(all[at]))
        ++at;
    if (!all.mid(at).startsWith(open))
        return ::testing::AssertionFailure() << "starts with " << all.mid(at, 20).toStdString();
    // Leading white space must be taken whole. For "\n\t\t<key>", a range that starts at the first
    // tab would leave the line end behind, and a rewrite would then leave a blank line. A range at
    // offset 0 has no byte before it to check.
    if (r.begin > 0 && isSpace(all[r.begin - 1]))
        return ::testing::AssertionFailure() << "leaves white space before it";
    // Cutting at the exclusive end makes endsWith() look at the range's very last bytes, so one
    // byte too many or too few fails.
    const QByteArray head = all.left(r.end);
    for (const char* close : closes)
        if (head.endsWith(close))
            return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "ends with " << head.right(20).toStdString();
}

// Loads bytes that are expected to be good. An ASSERT can't be used in a function that returns a
// value, so a failed load is recorded with its reason and the caller goes on with a default-built
// store.
LibraryStore loaded(const QByteArray& bytes)
{
    QString error;
    auto store = LibraryStore::loadBytes(bytes, &error);
    EXPECT_TRUE(store.has_value()) << error.toStdString();
    return store ? std::move(*store) : LibraryStore{};
}

QString text(const LibraryStore& s, TrackIndex i, TrackField f) { return s.fieldString(i, f); }

} // namespace

// ---------------------------------------------------------------------------------------------
// Reading

TEST(LibraryStoreRead, KeepsTheValuesTheScriptsNeed)
{
    // Indexes follow the order in the file, so index 0 is the entry with key 1 and index 3 the one
    // with key 4.
    const LibraryStore store = loaded(oddLibrary());
    ASSERT_EQ(store.trackCount(), 4u);
    EXPECT_EQ(store.string(store.track(0).entryKey), "1");
    EXPECT_EQ(text(store, 0, TrackField::TrackId), "1");
    // An entity left undeclared stays as written; the predefined one is decoded.
    EXPECT_EQ(text(store, 0, TrackField::Name), "Song &n; & more");
    // The line break inside the string element is part of the value and is neither folded nor
    // trimmed.
    EXPECT_EQ(text(store, 1, TrackField::Name), "Two\nlines");
    // The stored text keeps the letter case of the file, although resolvePersistentIds() finds the
    // track in either case.
    EXPECT_EQ(text(store, 1, TrackField::PersistentId), "aaaa000000000002");
    // An empty entry: its Track ID is its key.
    EXPECT_EQ(store.string(store.track(2).id), "3");
    // A field the entry lacks reads as empty text and is no error.
    EXPECT_EQ(text(store, 2, TrackField::Name), "");
    // Mixed content: the value's own text, as the tree reader keeps it.
    EXPECT_EQ(text(store, 3, TrackField::Name), "Mixed  tail");

    ASSERT_EQ(store.playlists().size(), 2u);
    const StoredPlaylist& library = store.playlists()[0];
    const StoredPlaylist& mine = store.playlists()[1];
    EXPECT_EQ(store.string(library.name), "Library");
    // Master is judged by its value, here `<true/>`; a playlist with `<false/>` is not a master,
    // as FindsTheSectionsAsTheHostDoes checks.
    EXPECT_TRUE(library.master);
    EXPECT_FALSE(library.smart);
    EXPECT_EQ(store.string(mine.name), "Mine & yours");
    EXPECT_FALSE(mine.master);
    // "Mine" counts as smart because it has a Smart Info key, while "Library" has none.
    EXPECT_TRUE(mine.smart);
    ASSERT_EQ(library.itemCount, 3u);
    ASSERT_EQ(mine.itemCount, 1u);
    std::vector<int> named;
    // Items stand in one list for all playlists, in file order, and hold a track index rather than
    // a Track ID. The first playlist's items 1, 2 and 4 give 0, 1 and 3; the second playlist's
    // single item 2 adds another 1.
    for (const StoredPlaylistItem& item : store.items())
        named.push_back(item.track);
    EXPECT_EQ(named, (std::vector<int>{0, 1, 3, 1}));
}

TEST(LibraryStoreRead, FindsKeysAsTheTreeReaderDoes)
{
    // Keys in any letter case; the first key of a name that has a value counts; a key right before
    // another key has no value; a key may be written with a character reference.
    const QByteArray xml = QByteArray("<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict><key>Tracks</key><dict>"
                                      "<key>7</key><dict>"
                                      "<key>NAME</key><key>name</key><string>first</string>"
                                      "<key>Name</key><string>second</string>"
                                      "<key>artist</key><string>  spaced  </string>"
                                      "<key>Track&#32;ID</key><integer> 7 </integer>"
                                      "<key>Album</key><dict><key>x</key><string>inner</string></dict>"
                                      "<key>Location</key><string><![CDATA[file://a&b]]></string>"
                                      "</dict></dict></dict></plist>");
    // NAME is followed at once by another key and so has no value; name then supplies "first", and
    // the later Name is passed over although it has a value too.
    const LibraryStore store = loaded(xml);
    ASSERT_EQ(store.trackCount(), 1u);
    EXPECT_EQ(text(store, 0, TrackField::Name), "first");
    EXPECT_EQ(text(store, 0, TrackField::Artist), "  spaced  ");
    EXPECT_EQ(text(store, 0, TrackField::TrackId), " 7 ");
    // The field keeps the spaces around the number as written, while the id that items are matched
    // against is trimmed.
    EXPECT_EQ(store.string(store.track(0).id), "7");
    EXPECT_EQ(text(store, 0, TrackField::Album), ""); // a dict has no text of its own
    // Inside a CDATA section an ampersand is plain text. Read as markup, `&b` would be a broken
    // reference and the load would fail.
    EXPECT_EQ(text(store, 0, TrackField::Location), "file://a&b");
}

TEST(LibraryStoreRead, FindsTheSectionsAsTheHostDoes)
{
    // The track section is the top dictionary's first dict that follows a key, whatever the key; the
    // playlists the array after the first "playlists" key; a dict in the section without a key before
    // it is no track.
    const QByteArray xml = QByteArray("<plist><string>x</string><dict>"
                                      "<key>Songs</key><dict><key>1</key><string>no</string><dict/>"
                                      "<key>2</key><dict><key>Name</key><string>yes</string></dict></dict>"
                                      "<key>Tracks</key><dict><key>3</key><dict/></dict>"
                                      "<key>PLAYLISTS</key><array><string>skipped</string>"
                                      "<dict><key>Name</key><string>P</string><key>Master</key><false/></dict></array>"
                                      "<key>Playlists</key><array><dict><key>Name</key><string>Q</string></dict></array>"
                                      "</dict></plist>");
    // Songs comes first and so is the track section; the later Tracks dict, with its key 3, is
    // never used. Within Songs, key 1 has a string as its value and the `<dict/>` after it has no
    // key of its own, which leaves key 2 as the single track.
    const LibraryStore store = loaded(xml);
    ASSERT_EQ(store.trackCount(), 1u);
    EXPECT_EQ(text(store, 0, TrackField::Name), "yes");
    // The name of the key matches in any letter case, so PLAYLISTS wins over the later Playlists.
    // The string in its array is stepped over and doesn't count as a playlist.
    ASSERT_EQ(store.playlists().size(), 1u);
    EXPECT_EQ(store.string(store.playlists()[0].name), "P");
    EXPECT_FALSE(store.playlists()[0].master);
}

// A playlist item names its track by the Track ID's text, trimmed as QString::trimmed() trims, however
// it is written: with a character reference (decoded into the store's own text), white space or a
// non-ASCII letter or space at its end.
TEST(LibraryStoreRead, ItemsFindTheirTrackHoweverTheIdIsWritten)
{
    // The second track's ID is "2é", with é as the bytes C3 A9; C2 A0 is a no-break space. The
    // five items mix these with the references `&#49;` for "1" and `&#50;` for "2".
    const QByteArray file = "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict><key>Tracks</key><dict>"
                            "<key>1</key><dict><key>Track ID</key><integer>1</integer></dict>"
                            "<key>2</key><dict><key>Track ID</key><integer>2\xC3\xA9</integer></dict>"
                            "</dict><key>Playlists</key><array><dict><key>Name</key><string>P</string>"
                            "<key>Playlist Items</key><array>"
                            "<dict><key>Track ID</key><integer>&#49;</integer></dict>"
                            "<dict><key>Track ID</key><integer>&#50;\xC3\xA9</integer></dict>"
                            "<dict><key>Track ID</key><integer> 2\xC3\xA9 </integer></dict>"
                            "<dict><key>Track ID</key><integer>2\xC3\xA9\xC2\xA0</integer></dict>"
                            "<dict><key>Track ID</key><integer>&#50;\xC2\xA0</integer></dict>"
                            "</array></dict></array></dict></plist>\n";
    const LibraryStore store = loaded(file);
    ASSERT_EQ(store.trackCount(), 2u);
    std::vector<int> named;
    for (const StoredPlaylistItem& item : store.items())
        named.push_back(item.track);
    // The first item decodes to "1" and finds index 0. The next three all come to "2é" once
    // decoded and trimmed, the no-break space included, and find index 1. The last one comes to
    // plain "2", which is no track's ID, and -1 stands for an item that names no track.
    EXPECT_EQ(named, (std::vector<int>{0, 1, 1, 1, -1}));
}

TEST(LibraryStoreRead, DeclaredEntitiesStayUnexpanded)
{
    // Here the entity is declared in the file itself, and its replacement holds markup. Expanding
    // it would bring in a `<b>` element that has no bytes at that place in the file.
    const QByteArray xml = QByteArray("<?xml version=\"1.0\"?>\n<!DOCTYPE plist [<!ENTITY n \"<b>x</b>\">]>\n"
                                      "<plist><dict><key>Tracks</key><dict><key>1</key><dict>"
                                      "<key>Name</key><string>Song &n; end</string></dict>"
                                      "<key>2</key><dict><key>Name</key><string>&n;</string></dict></dict></dict></plist>");
    const LibraryStore store = loaded(xml);
    ASSERT_EQ(store.trackCount(), 2u);
    EXPECT_EQ(text(store, 0, TrackField::Name), "Song &n; end");
    EXPECT_EQ(text(store, 1, TrackField::Name), "&n;");
    // The reference comes before the end of each entry, so an expansion counted into the offsets
    // would push these ends off their `</dict>`.
    EXPECT_TRUE(rangeFits(store, store.track(0).range, "<key>", {"</dict>"}));
    EXPECT_TRUE(rangeFits(store, store.track(1).range, "<key>", {"</dict>"}));
}

// The recorded ranges fall exactly on the entries' first and last bytes, however the file is written.
TEST(LibraryStoreRead, RangesAreExact)
{
    // A library in the builder's own layout, beside the odd one. The last case strips its line
    // ends and tabs, so that ranges are also checked where no such white space stands before an
    // entry.
    const QByteArray generated =
        libraryXml({{1, "P1", {{"Name", stringElement("a & b")}}}, {2, "P2", {}}, {3, "P3", {}}},
                   {{"Library", true, false, {1, 2, 3}}, {"Smart", false, true, {3, 1}}});
    const struct {
        const char* name;
        QByteArray xml;
    } cases[] = {
        {"odd spacing", oddLibrary()},
        {"BOM", kBom + oddLibrary()},
        {"CRLF", crlf(oddLibrary())},
        {"BOM and CRLF", kBom + crlf(oddLibrary())},
        {"generated", generated},
        {"generated, CRLF", crlf(generated)},
        {"on one line", QByteArray(generated).replace("\n", "").replace("\t", "")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LibraryStore store = loaded(c.xml);
        // Guards the loop below, which would pass without checking anything if no tracks were
        // read.
        ASSERT_GE(store.trackCount(), 3u);
        // Both endings are needed: a filled entry closes with `</dict>`, the empty entry 3 of the
        // odd library with `<dict/>`.
        for (const StoredTrack& t : store.tracks())
            EXPECT_TRUE(rangeFits(store, t.range, "<key>", {"</dict>", "<dict/>"}));
        ASSERT_FALSE(store.items().empty());
        // The item after `<!-- c -->` starts directly at its `<dict>`, since a comment isn't white
        // space and stays outside the range.
        for (const StoredPlaylistItem& item : store.items())
            EXPECT_TRUE(rangeFits(store, item.range, "<dict>", {"</dict>"}));
    }
}

TEST(LibraryStoreRead, LoadErrorsSayWhy)
{
    const QByteArray whole = oddLibrary();
    // The messages are compared whole, parser wording and line numbers included. The deep case
    // opens 300 arrays against a limit of 256, and it is well formed, so only the limit can refuse
    // it.
    const struct {
        const char* name;
        QByteArray xml;
        const char* error;
    } cases[] = {
        {"truncated", whole.left(whole.indexOf("<key>4</key>")),
         "the library file is not well-formed XML: line 19: Premature end of data in tag dict line 7"},
        {"a password file", "root:x:0:0:root:/root:/bin/bash\ndaemon:x:1:1:daemon:/usr/sbin:/usr/sbin/nologin\n",
         "the library file is not well-formed XML: line 1: Start tag expected, '<' not found"},
        {"empty", "", "the library file is empty"},
        {"undeclared entity without a document type", "<plist><dict><key>a&n;</key></dict></plist>",
         "the library file is not well-formed XML: line 1: Entity 'n' not defined"},
        {"two roots", "<plist/><plist/>",
         "the library file is not well-formed XML: line 1: Extra content at the end of the document"},
        {"Latin-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><plist/>",
         "the library file is not written in UTF-8"},
        {"too deep", QByteArray("<plist>") + QByteArray("<array>").repeated(300) + QByteArray("</array>").repeated(300)
                         + "</plist>",
         "the library file nests elements more than 256 deep"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        // Reading from bytes knows no path, so these messages carry none; load() puts the path in
        // front, as checked further down.
        const auto store = LibraryStore::loadBytes(c.xml, &error);
        EXPECT_FALSE(store.has_value());
        EXPECT_EQ(error.toStdString(), c.error);
    }

    QTemporaryDir dir;
    const QString missing = dir.filePath("none.xml");
    QString error;
    EXPECT_FALSE(LibraryStore::load(missing, &error));
    EXPECT_EQ(error, QStringLiteral("cannot open %1: No such file or directory").arg(missing));
    // The first 200 bytes end in the head of the file, before any track. Only the start of the
    // message is compared, so the parser's line number and wording stay open here.
    const QString cut = dir.filePath("cut.xml");
    ASSERT_TRUE(writeFile(cut, whole.left(200)));
    EXPECT_FALSE(LibraryStore::load(cut, &error));
    EXPECT_TRUE(error.startsWith(cut + QStringLiteral(": the library file is not well-formed XML: line ")))
        << error.toStdString();
    // A directory does exist, so it gets a message of its own instead of one about opening or
    // parsing.
    EXPECT_FALSE(LibraryStore::load(dir.path(), &error));
    EXPECT_EQ(error, QStringLiteral("%1 is not a regular file").arg(dir.path()));
}

// ---------------------------------------------------------------------------------------------
// Rewriting

TEST(LibraryStoreRewrite, LeavesOutExactlyTheDeletedEntries)
{
    const struct {
        const char* name;
        QByteArray original;
        QByteArray expected;
    } cases[] = {
        {"LF", oddLibrary(), oddLibraryWithout2And3()},
        {"BOM and CRLF", kBom + crlf(oddLibrary()), kBom + crlf(oddLibraryWithout2And3())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The expected bytes come from the handwritten text, passed through the same byte order
        // mark and line end changes as the input.
        const LibraryStore store = loaded(c.original);
        QString error;
        // Both strings name the same track, in different letter case and one with spaces around
        // it. That is accepted. Whether the index comes back once or twice isn't fixed here, only
        // that the rewrite comes out right.
        const auto deleted = store.resolvePersistentIds({"AAAA000000000002", "  aaaa000000000002 "}, &error);
        ASSERT_TRUE(deleted) << error.toStdString();
        std::vector<TrackIndex> indexes = *deleted;
        // Index 2 is the entry with key 3. Without a persistent ID it can be reached by index
        // alone.
        indexes.push_back(2); // the empty entry, which has no persistent ID
        EXPECT_EQ(store.rewritten(indexes), c.expected);
        // With nothing to delete the output is the input byte for byte, so a rewrite never
        // reformats what it keeps.
        EXPECT_EQ(store.rewritten({}), c.original);
        // The result reads back whole, without those tracks.
        const LibraryStore again = loaded(store.rewritten(indexes));
        // Indexes hold for one reading only: the track with key 4 had index 3 in the first store
        // and has index 1 in this one.
        ASSERT_EQ(again.trackCount(), 2u);
        EXPECT_EQ(text(again, 1, TrackField::Name), "Mixed  tail");
    }
}

TEST(LibraryStoreRewrite, TakesOnlyTheDeletedTracksOwnItems)
{
    // Track 20 says it is Track ID 10, which is track 10's own ID; track 30 has no Track ID and goes by
    // its key, which is also what track 40 says it is. An item belongs to the track whose Track ID it
    // gives, and when two give it, to the one filed under that key, wherever it stands.
    const QByteArray tracks20And10 = "<key>20</key><dict><key>Track ID</key><integer>10</integer></dict>\n"
                                     "<key>10</key><dict><key>Track ID</key><integer>10</integer></dict>\n";
    // As with 20 and 10 above, the track that merely claims the ID stands before the one filed
    // under it. A rule of "first match wins" would therefore give wrong answers in both pairs.
    const QByteArray tracks40And30 = "<key>40</key><dict><key>Track ID</key><integer>30</integer></dict>\n"
                                     "<key>30</key><dict><key>Name</key><string>no id</string></dict>\n";
    const QByteArray track50 = "<key>50</key><dict><key>Track ID</key><integer>50</integer></dict>\n";
    const QByteArray head = "<plist><dict><key>Tracks</key><dict>\n";
    const QByteArray middle = "</dict><key>Playlists</key><array><dict><key>Playlist Items</key><array>\n";
    const QByteArray item10 = "<dict><key>Track ID</key><integer>10</integer></dict>\n";
    const QByteArray items30To20 = "<dict><key>Track ID</key><integer>30</integer></dict>\n"
                                   "<dict><key>Track ID</key><integer>50</integer></dict>\n"
                                   "<dict><key>Track ID</key><integer>20</integer></dict>\n";
    const QByteArray tail = "</array></dict></array></dict></plist>\n";
    // In file order, keys 20, 10, 40, 30 and 50 become indexes 0 to 4. The item texts are separate
    // pieces so that the expected files below can be put together from the parts that stay.
    const LibraryStore store = loaded(head + tracks20And10 + tracks40And30 + track50 + middle + item10 + items30To20 + tail);
    ASSERT_EQ(store.trackCount(), 5u);
    std::vector<int> named;
    for (const StoredPlaylistItem& item : store.items())
        named.push_back(item.track);
    // Item 10 goes to index 1 and not to index 0, and item 30 to index 3 and not to index 2. Item
    // 20 finds nothing although there is a key 20, because that entry gives 10 as its Track ID.
    // Below, the second rewrite passes its indexes as 2, 1, so they need not be in file order.
    EXPECT_EQ(named, (std::vector<int>{1, 3, 4, -1}));

    // Track 20 goes alone: no item named it.
    EXPECT_EQ(store.rewritten({0}),
              head + "<key>10</key><dict><key>Track ID</key><integer>10</integer></dict>\n" + tracks40And30 + track50
                  + middle + item10 + items30To20 + tail);
    // Tracks 10 and 40: the first item goes with track 10, none with track 40.
    EXPECT_EQ(store.rewritten({2, 1}),
              head + "<key>20</key><dict><key>Track ID</key><integer>10</integer></dict>\n"
                  + "<key>30</key><dict><key>Name</key><string>no id</string></dict>\n" + track50 + middle
                  + items30To20 + tail);
}

TEST(LibraryStoreRewrite, PersistentIdsMustNameOneTrack)
{
    // The first two IDs differ only in letter case, which makes them the same ID for a lookup.
    const QByteArray xml = libraryXml({{1, "AB01", {}}, {2, "ab01", {}}, {3, "CD03", {}}}, {});
    const LibraryStore store = loaded(xml);
    QString error;
    // One bad ID refuses the whole request, even though CD03 by itself is fine. The message quotes
    // the ID as the caller wrote it.
    EXPECT_FALSE(store.resolvePersistentIds({"CD03", "AB01"}, &error));
    EXPECT_EQ(error, "the persistent ID \"AB01\" names more than one track of the library file");
    EXPECT_FALSE(store.resolvePersistentIds({"EF05"}, &error));
    EXPECT_EQ(error, "the persistent ID \"EF05\" names no track of the library file");
    const auto found = store.resolvePersistentIds({"cd03"}, &error);
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, std::vector<TrackIndex>{2});
    // This lookup refuses nothing: it lists each match in file order and leaves it to the caller
    // to deal with more than one.
    EXPECT_EQ(store.tracksWithPersistentId("Ab01"), (std::vector<TrackIndex>{0, 1}));
}

// The real library files: what a property-list reader finds in the rewritten file is the original
// without the deleted tracks and without exactly their playlist items.
TEST(LibraryStoreRewrite, RealFixturesLoseOnlyTheDeletedTracks)
{
    if (QStandardPaths::findExecutable("python3").isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    // Takes the file before, the file after and the deleted entry keys joined by commas. It builds
    // the expected result from the first file and compares whole dictionaries, so a change
    // anywhere else fails too. An empty key list is handled apart, because splitting an empty
    // string gives one empty key. Items are dropped by Track ID alone, which could differ from the
    // store's rule if a fixture had a kept and a deleted track with the same Track ID.
    const char* check = R"(
import plistlib, sys
before = plistlib.load(open(sys.argv[1], 'rb'))
after = plistlib.load(open(sys.argv[2], 'rb'))
gone = set(sys.argv[3].split(',')) if sys.argv[3] else set()
ids = {str(before['Tracks'][k].get('Track ID', k)) for k in gone}
expected = dict(before)
expected['Tracks'] = {k: v for k, v in before['Tracks'].items() if k not in gone}
if 'Playlists' in before:
    expected['Playlists'] = []
    for p in before['Playlists']:
        q = dict(p)
        if 'Playlist Items' in p:
            q['Playlist Items'] = [i for i in p['Playlist Items'] if str(i.get('Track ID')) not in ids]
        expected['Playlists'].append(q)
if after != expected:
    print('differs from the expectation'); sys.exit(1)
dropped = len(before['Tracks']) - len(after['Tracks'])
print(dropped)
)";
    const QStringList fixtures = QDir(fixturePath({})).entryList({"*.xml"}, QDir::Files);
    // Without this, a wrong fixture folder would make the test pass with nothing checked.
    ASSERT_FALSE(fixtures.isEmpty());
    QTemporaryDir dir;
    for (const QString& name : fixtures) {
        SCOPED_TRACE(name.toStdString());
        QString error;
        const auto store = LibraryStore::load(fixturePath(name), &error);
        ASSERT_TRUE(store) << error.toStdString();
        std::vector<TrackIndex> deleted;
        QStringList keys;
        // Takes indexes 0, 3, 6 and so on, so the first entry goes and each deleted entry is
        // followed by a kept one where the file goes on. The store needs indexes, the script the
        // keys of the same entries.
        for (TrackIndex i = 0; i < store->trackCount(); i += 3) {
            deleted.push_back(i);
            keys << store->string(store->track(i).entryKey);
        }
        const QString out = dir.filePath(name);
        ASSERT_TRUE(writeFile(out, store->rewritten(deleted)));
        QProcess python;
        // The arguments go to the program as a list without a shell, so the script text and file
        // names with spaces need no quoting.
        python.start("python3", {"-c", QString::fromUtf8(check), fixturePath(name), out, keys.join(',')});
        ASSERT_TRUE(python.waitForFinished(60000));
        // The streamed message is evaluated only when the check fails. On success the output is
        // therefore still unread and the next check can take the number from it.
        EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardOutput().toStdString()
                                        << python.readAllStandardError().toStdString();
        // The script prints how many tracks fell away, which catches a rewrite that drops another
        // number of entries than asked.
        EXPECT_EQ(python.readAllStandardOutput().trimmed().toInt(), int(deleted.size()));
    }
}

// Every text of the index, in order: what a store answers from.
QStringList allTexts(const LibraryStore& store)
{
    // The order is fixed: for each track its key, its id and its fields, then the items' Track
    // IDs, then the playlist names. Two lists are equal only if each text is the same in the same
    // place. Flags and byte ranges are not part of it.
    QStringList out;
    for (TrackIndex i = 0; i < store.trackCount(); ++i) {
        const StoredTrack& t = store.track(i);
        out << store.string(t.entryKey) << store.string(t.id);
        for (const TextSpan& f : t.fields)
            out << store.string(f);
    }
    for (const StoredPlaylistItem& item : store.items())
        out << store.string(item.trackId);
    for (const StoredPlaylist& playlist : store.playlists())
        out << store.string(playlist.name);
    return out;
}

// A store that keeps only its texts answers as before, cannot edit, and is read whole again.
TEST(LibraryStoreTextsOnly, AnswersAsBeforeAndIsReadAgainWhole)
{
    QTemporaryDir dir;
    QStringList files;
    for (const QString& name : QDir(fixturePath({})).entryList({"*.xml"}, QDir::Files))
        files << fixturePath(name);
    // Adds a file with a byte order mark, CRLF line ends and decoded values, for which the stored
    // text differs from the bytes in the file.
    const QString odd = dir.filePath("odd.xml");
    ASSERT_TRUE(writeFile(odd, kBom + crlf(oddLibrary())));
    files << odd;
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        QString error;
        auto store = LibraryStore::load(file, &error);
        ASSERT_TRUE(store) << error.toStdString();
        const QStringList before = allTexts(*store);
        // Notes which play counts can be edited while the bytes are held, so that the state after
        // reading again can be compared track by track.
        std::vector<bool> editable;
        for (TrackIndex i = 0; i < store->trackCount(); ++i)
            editable.push_back(store->canEditValue(i, TrackField::PlayCount));
        // The checks below ask about index 0, which needs at least one track.
        ASSERT_GT(store->trackCount(), 0u);

        // Gives up the file's bytes and keeps the decoded texts. Ranges point into those bytes, so
        // from here on editing a value or copying an item has to be refused.
        store->keepTextsOnly();
        EXPECT_FALSE(store->holdsFileBytes());
        EXPECT_TRUE(store->bytes().isEmpty());
        EXPECT_EQ(allTexts(*store), before);
        EXPECT_FALSE(store->canEditValue(0, TrackField::PlayCount));
        EXPECT_FALSE(store->canCopyItem(0));
        // Whether the file has changed can still be answered without its bytes in memory.
        EXPECT_TRUE(store->stillCurrent());

        // The file has not changed, yet it is read again: the bytes come back, the index the same.
        bool reloaded = false;
        // The returned value is the error, so false means success; whether anything was read comes
        // back through the flag.
        EXPECT_FALSE(store->reloadIfChanged(&reloaded));
        EXPECT_TRUE(reloaded);
        EXPECT_TRUE(store->holdsFileBytes());
        EXPECT_EQ(store->bytes(), readFile(file));
        EXPECT_EQ(allTexts(*store), before);
        for (TrackIndex i = 0; i < store->trackCount(); ++i)
            EXPECT_EQ(store->canEditValue(i, TrackField::PlayCount), editable[i]) << i;
    }
}

// ---------------------------------------------------------------------------------------------
// Saving

class LibraryStoreFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // ASSERT works here because SetUp() returns nothing. A fatal failure in it keeps the test
        // body from running.
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath("iTunes Music Library.xml");
        ASSERT_TRUE(writeFile(path, oddLibrary()));
    }
    // Hidden files are listed too, so a temporary file left by a save or a remaining lock file
    // shows up even if its name starts with a dot.
    QStringList folderEntries() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden); }

    // Each test gets a new folder, which is removed with its contents when the fixture is
    // destroyed.
    QTemporaryDir dir;
    QString path;
};

TEST_F(LibraryStoreFile, SavesAtomicallyAndMovesTheDateOn)
{
    // SetUp() wrote the file only a moment ago, and the dates are compared in whole seconds. If
    // both writes fall in second 100, the saved file must still be dated 101 or later, so the save
    // can't rely on the clock alone.
    const qint64 before = QFileInfo(path).lastModified().toSecsSinceEpoch();
    ::chmod(QFile::encodeName(path).constData(), 0640);
    // saveAtomically() returns the reason for a failure and nothing on success, so EXPECT_FALSE
    // here means that it was saved.
    EXPECT_FALSE(saveAtomically(path, "new bytes"));
    EXPECT_EQ(readFile(path), "new bytes");
    EXPECT_GT(QFileInfo(path).lastModified().toSecsSinceEpoch(), before);
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The permissions set above must outlast the save. The mask drops the file type bits that
    // st_mode also holds.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // No temporary file may remain beside the saved one.
    EXPECT_EQ(folderEntries(), QStringList{"iTunes Music Library.xml"});
}

TEST_F(LibraryStoreFile, AFailedWriteLeavesTheFileAndSaysWhy)
{
    const struct {
        const char* name;
        // A step has the shape of write(2): it returns the number of bytes taken, or -1 with the
        // reason in errno. Passing one in lets a test fail the save at a chosen point.
        WriteStep step;
        const char* reason;
    } cases[] = {
        {"full disk", [](int, const char*, size_t) -> ssize_t { errno = ENOSPC; return -1; }, "No space left on device"},
        {"full after a part",
         [](int fd, const char* data, size_t size) -> ssize_t {
             // The flag is static because a lambda without captures has no other place to keep
             // state between calls. The first call turns it on and writes 10 of the 1000 bytes;
             // the second turns it off and fails. A save that took the short first write for the
             // whole would report success.
             static bool once = false;
             once = !once;
             if (once)
                 return ::write(fd, data, std::min<size_t>(size, 10));
             errno = ENOSPC;
             return -1;
         },
         "No space left on device"},
        {"input/output error", [](int, const char*, size_t) -> ssize_t { errno = EIO; return -1; }, "Input/output error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(saveAtomically(path, QByteArray(1000, 'x'), c.step), QString(c.reason));
        // The old contents must be there whole, even after the case in which some new bytes had
        // already been written.
        EXPECT_EQ(readFile(path), oddLibrary());
        EXPECT_EQ(folderEntries(), QStringList{"iTunes Music Library.xml"});
    }
    // The folder is missing, so this fails without a write step being passed in, and the reason is
    // again the system's own text.
    EXPECT_EQ(saveAtomically(dir.filePath("no folder/x.xml"), "x"), QString("No such file or directory"));
}

// A real full disk and a real read-only file system, in a small tmpfs mounted in a mount namespace of
// a child process (where the machine allows it).
TEST(LibraryStoreDisk, RealFullAndReadOnlyFileSystems)
{
    // The child reports through this pipe, since a failed check in the forked process would not
    // reach the parent's test result.
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    QTemporaryDir dir;
    const QByteArray mountPoint = QFile::encodeName(dir.path());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeFds[0]);
        // Sends one line and ends the child on the spot, so code after a call to report() isn't
        // reached. `_exit` skips destructors and exit handlers; otherwise the child would remove
        // the temporary folder that the parent still owns, or go on running tests.
        auto report = [&](const QByteArray& line) {
            (void)!::write(pipeFds[1], line.constData(), size_t(line.size()));
            ::_exit(0);
        };
        // The new namespace keeps the mount to this child. Making "/" private first matters,
        // because with shared propagation the tmpfs would appear outside as well. Where a step is
        // not permitted, the child answers "skip".
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=64k") != 0)
            report("skip");
        const QString folder = QFile::decodeName(mountPoint);
        const QString file = folder + "/library.xml";
        // The sizes make the disk fill up: the file takes 40 KiB of the 64 KiB, so a second copy
        // of 40 KiB beside it doesn't fit, while the first one does.
        const QByteArray original(40 * 1024, 'o');
        if (!writeFile(file, original))
            report("cannot write the original");
        QByteArray out;
        // A save that succeeds is reported as "saved", so the text shows it instead of an empty
        // field.
        out += saveAtomically(file, QByteArray(40 * 1024, 'n')).value_or("saved").toUtf8() + "|";
        out += (readFile(file) == original ? "kept|" : "changed|");
        // One file means that the half-written copy was removed, which also frees its space again.
        out += QByteArray::number(QDir(folder).entryList(QDir::Files | QDir::Hidden).size()) + "|";
        // The same mount is turned read-only with the file still in it, so the next save fails for
        // another reason than lack of space.
        if (::mount("tmpfs", mountPoint.constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k") != 0)
            report(out + "no remount");
        out += saveAtomically(file, "small").value_or("saved").toUtf8() + "|";
        out += (readFile(file) == original ? "kept" : "changed");
        report(out);
    }
    ::close(pipeFds[1]);
    // Reading goes on until end of file, which comes only when no process holds the write end any
    // more. That is why the parent closes its own copy first; otherwise this loop would wait
    // forever.
    QByteArray result;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        result.append(buffer, n);
    ::close(pipeFds[0]);
    // Collects the child so that no zombie is left. Its namespace, and the tmpfs with it, goes
    // away when it ends.
    int status = 0;
    ::waitpid(child, &status, 0);
    if (result == "skip")
        GTEST_SKIP() << "cannot mount a tmpfs here";
    // The parts are the reason for the full disk, the file afterwards, the number of files, the
    // reason on the read-only mount and the file once more. A failed setup step puts its own text
    // here and so fails with an explanation.
    EXPECT_EQ(result.toStdString(), "No space left on device|kept|1|Read-only file system|kept");
}

// ---------------------------------------------------------------------------------------------
// Staying current

TEST_F(LibraryStoreFile, NoticesOutsideChanges)
{
    QString error;
    auto store = LibraryStore::load(path, &error);
    ASSERT_TRUE(store) << error.toStdString();
    EXPECT_TRUE(store->stillCurrent());

    // Touched: only the modification date moves.
    struct stat st;
    ::stat(QFile::encodeName(path).constData(), &st);
    // Adds five seconds to the date and leaves size and contents alone.
    struct utimbuf later{st.st_atime, st.st_mtime + 5};
    ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &later), 0);
    EXPECT_FALSE(store->stillCurrent());
    bool reloaded = false;
    // A new date alone is enough to read the file again, although the bytes turn out the same.
    EXPECT_FALSE(store->reloadIfChanged(&reloaded));
    EXPECT_TRUE(reloaded);
    EXPECT_TRUE(store->stillCurrent());

    // Rewritten in place with the same size and date: the head's bytes differ.
    QByteArray changed = oddLibrary();
    // Both words have five letters, so the size stays the same and can't give the change away.
    changed.replace("Major Version", "Minor Version");
    ::stat(QFile::encodeName(path).constData(), &st);
    ASSERT_TRUE(writeFile(path, changed));
    // Puts back both times, taken before the write, to the nanosecond. utime() sets whole seconds
    // only and would leave a different date.
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    EXPECT_FALSE(store->stillCurrent());
    EXPECT_FALSE(store->reloadIfChanged(&reloaded));
    EXPECT_TRUE(reloaded);
    EXPECT_EQ(store->bytes(), changed);
    // The flag is still true from the reload before, so this also checks that it is set back when
    // nothing had to be read.
    EXPECT_FALSE(store->reloadIfChanged(&reloaded));
    EXPECT_FALSE(reloaded);

    // Replaced by another file.
    ASSERT_TRUE(writeFile(dir.filePath("other.xml"), changed));
    // The new file has the same bytes as the one the store read, so contents alone can't show the
    // replacement.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::rename(dir.filePath("other.xml"), path));
    EXPECT_FALSE(store->stillCurrent());
    ASSERT_TRUE(QFile::remove(path));
    // A file that no longer exists counts as changed.
    EXPECT_FALSE(store->stillCurrent());
}

TEST_F(LibraryStoreFile, RemovingTracksKeepsAnOutsideChange)
{
    QString error;
    // Two stores read the same file, and the second plays the part of another process. The first
    // isn't told of what the second saves.
    auto first = LibraryStore::load(path, &error);
    auto second = LibraryStore::load(path, &error);
    ASSERT_TRUE(first && second) << error.toStdString();
    // Another process takes track 3 (the empty entry) out of the file meanwhile.
    EXPECT_FALSE(saveAtomically(path, second->rewritten({2})));
    EXPECT_FALSE(first->stillCurrent());
    // Tracks are named by persistent ID because indexes don't outlast a change: with entry 3 gone,
    // the track with key 4 has moved from index 3 to index 2. The file must be read again before
    // the IDs are resolved, or writing the old bytes back would bring entry 3 back.
    EXPECT_EQ(removeTracksFromFile(*first, {"aaaa000000000002"}), std::nullopt);
    // Both removals are in the file, the one from outside and this one.
    EXPECT_EQ(readFile(path), oddLibraryWithout2And3());
    // After its own save the store already holds the new bytes and the new identity of the file,
    // so the next call doesn't take that save for an outside change.
    EXPECT_TRUE(first->stillCurrent());
    EXPECT_EQ(first->trackCount(), 2u);
    EXPECT_EQ(first->bytes(), oddLibraryWithout2And3());

    // A track that is gone by now is refused, and the file stays.
    EXPECT_EQ(removeTracksFromFile(*first, {"AAAA000000000002"}),
              QString("the persistent ID \"AAAA000000000002\" names no track of the library file"));
    EXPECT_EQ(readFile(path), oddLibraryWithout2And3());

    // A failed save leaves the file and the store as they were.
    const auto full = [](int, const char*, size_t) -> ssize_t { errno = ENOSPC; return -1; };
    EXPECT_EQ(removeTracksFromFile(*first, {"AAAA000000000004"}, full),
              QStringLiteral("cannot rewrite %1: No space left on device").arg(path));
    EXPECT_EQ(readFile(path), oddLibraryWithout2And3());
    // The store may drop the track only after the save has succeeded; otherwise it would no longer
    // match the file.
    EXPECT_EQ(first->trackCount(), 2u);
    // Neither a temporary file nor the lock file stays behind after the failure.
    EXPECT_EQ(folderEntries(), QStringList{"iTunes Music Library.xml"});
}

TEST_F(LibraryStoreFile, TheLockSaysWhoHoldsIt)
{
    // Takes the lock file that LibraryLock uses for this path. A second lock object is refused
    // even within one process, so no other process is needed.
    QLockFile other(path + ".lock");
    ASSERT_TRUE(other.tryLock(0));
    LibraryLock lock(path);
    // As with saving, a value means failure and carries the message; an empty result means that
    // the lock was taken.
    const auto busy = lock.tryLock(50);
    ASSERT_TRUE(busy);
    const QString app = QCoreApplication::applicationName();
    // The holder is this very process, so the expected text can be built from its own name,
    // process number and host. A test program may have no application name, in which case the
    // message speaks of "another program".
    EXPECT_EQ(*busy, QStringLiteral("the library file is being rewritten by %1 (process %2 on %3)")
                         .arg(app.isEmpty() ? QStringLiteral("another program") : app)
                         .arg(QCoreApplication::applicationPid())
                         .arg(QSysInfo::machineHostName()));
    auto store = LibraryStore::load(path);
    ASSERT_TRUE(store);
    // Removing tracks takes the lock itself, passes on the same message when it can't, and leaves
    // the file alone.
    EXPECT_EQ(removeTracksFromFile(*store, {"AAAA000000000001"}), busy);
    EXPECT_EQ(readFile(path), oddLibrary());

    other.unlock();
    EXPECT_EQ(lock.tryLock(50), std::nullopt);
    // This has to be released first, since removeTracksFromFile() takes the lock on its own and
    // would find it held by this test.
    lock.unlock();
    EXPECT_EQ(removeTracksFromFile(*store, {"AAAA000000000001"}), std::nullopt);
    // The lock file goes away with the lock, so nothing is left beside the library after a
    // successful rewrite.
    EXPECT_FALSE(QFileInfo::exists(path + ".lock"));
}
