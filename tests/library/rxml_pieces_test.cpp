// SPDX-License-Identifier: MIT
// The XML reader reading the track section in pieces side by side gives what its walk of the whole
// file gives: the same records in the same order, the same messages, the same log lines; and a file
// whose pieces meet anything unusual is walked in one go, which says why it cannot be read.
#include "library/reader_fixture.h"
#include "platform/library_builder.h"

#include <QDir>

using namespace songsieve;
using namespace songsieve::testing;

namespace {

// The first number decides whether the track section is split. With 1 the varied library is read
// in more than 40 pieces, and with 2 to the power of 40, far beyond a test file's size, no piece
// is read at all.
const PieceReading kInPieces{1, 4};
const PieceReading kInOneGo{size_t(1) << 40, 1};

// What one reading leaves behind, flattened to plain strings so that two readings compare with ==
// and a failed test prints the difference. The field pieces is the one value that may differ
// between two readings of the same file.
struct Outcome {
    std::vector<std::string> records;
    std::vector<std::string> messages;
    std::vector<std::string> log;
    int walked = 0;
    size_t pieces = 0;
};

// Joins every output field of a record into one line, so a difference in a single field shows up
// in the comparison. A value that holds none of the four types becomes "-", which keeps the later
// fields in their places.
std::string recordText(const TrackRecord& r)
{
    QStringList parts;
    for (const QString& key : recordKeysForOutput()) {
        const TrackValue v = r.value(key);
        if (const auto* text = std::get_if<QString>(&v))
            parts << *text;
        else if (const auto* number = std::get_if<int>(&v))
            parts << QString::number(*number);
        else if (const auto* flag = std::get_if<bool>(&v))
            parts << QString::number(*flag);
        else if (const auto* date = std::get_if<QDateTime>(&v))
            parts << date->toString(Qt::ISODate);
        else
            parts << QStringLiteral("-");
    }
    // These three are added by hand, so that two records alike in their output fields but not in
    // these still differ.
    parts << r.trackid << QString::number(r.isfile) << QString::number(r.hasXmlKeys);
    return parts.join(QLatin1Char('|')).toStdString();
}

// One reading: a platform, a list and a log of its own.
struct OneReading : ReaderTest {
    // A gtest fixture is abstract until it has a TestBody. The empty one lets read() create the
    // fixture as a plain local object, several times within one test.
    void TestBody() override {}
};

class ReaderPiecesTest : public ReaderTest {
protected:
    // Runs one complete reading of the bytes and collects its outcome. The 41 is the track count
    // the file has to match, which is the number of records in the varied library.
    Outcome read(const QByteArray& xml, const QString& playlist, const PieceReading& how)
    {
        OneReading fresh;
        fresh.useLibrary(xml);
        auto reader = fresh.reader(playlistParams(playlist), 41);
        // Has to be set before main(), which does the whole reading before it returns.
        reader->pieceReading = how;
        reader->main();
        Outcome o;
        for (const TrackRef& r : *fresh.list)
            o.records.push_back(recordText(*r));
        // Progress is compared as a sum, because the two ways of reading may send it in different
        // portions or at different points among the other messages. Two messages of 500 and one of
        // 1000 both end as "progress 1000".
        int progress = 0;
        for (const RecordedMessage& m : fresh.recorder.messages)
            if (m.name == QStringLiteral("progressx"))
                progress += m.prg.value_or(0);
            else
                o.messages.push_back(m.name.toStdString());
        o.messages.push_back("progress " + std::to_string(progress));
        // Each reading has its own temporary folder, so a path in a log line would differ between
        // two readings. Replacing the folder with DIR leaves only real differences.
        for (QString line : fresh.fake.log->lines())
            o.log.push_back(line.replace(fresh.dir.path(), QStringLiteral("DIR")).toStdString());
        o.walked = reader->walkedTrackCount();
        o.pieces = reader->piecesRead();
        return o;
    }

    // Both readings agree; returns how many pieces the side-by-side one read.
    size_t expectSame(const QByteArray& xml, const QString& playlist)
    {
        // The walk in one go is the reference. Failures are compared as well: when it falls back,
        // the reading in pieces has to send the same messages and log the same reason.
        const Outcome whole = read(xml, playlist, kInOneGo);
        const Outcome pieces = read(xml, playlist, kInPieces);
        EXPECT_EQ(whole.pieces, 0u);
        EXPECT_EQ(pieces.records, whole.records);
        EXPECT_EQ(pieces.messages, whole.messages);
        EXPECT_EQ(pieces.log, whole.log);
        EXPECT_EQ(pieces.walked, whole.walked);
        return pieces.pieces;
    }
};

// Replaces the first occurrence of a text at or after the key of track 30 and leaves everything
// before that key as it was. Several pieces can therefore be read without trouble before one meets
// the change.
QByteArray inTrack30(const QByteArray& xml, const QByteArray& what, const QByteArray& with)
{
    QByteArray bytes = xml;
    const qsizetype at = bytes.indexOf("<key>30</key>");
    const qsizetype found = bytes.indexOf(what, at);
    EXPECT_GE(found, at) << what.toStdString();
    return bytes.replace(found, what.size(), with);
}

} // namespace

TEST_F(ReaderPiecesTest, ReadsWhatTheWalkOfTheWholeFileReads)
{
    const QByteArray varied = variedLibrary();
    // The same library with Windows line ends. Below it also gets a UTF-8 byte order mark, which
    // moves every byte offset by three.
    QByteArray crlf = varied;
    crlf.replace("\n", "\r\n");
    for (const QString& playlist : {QStringLiteral("Library"), QStringLiteral("mine"), QStringLiteral("Nowhere")}) {
        SCOPED_TRACE(playlist.toStdString());
        EXPECT_GT(expectSame(varied, playlist), 40u);
        EXPECT_GT(expectSame(QByteArray("\xEF\xBB\xBF") + crlf, playlist), 40u);
    }
    // The qualified name is needed: the new variable is already in scope in its own initializer
    // and hides the method read().
    const Outcome read = ReaderPiecesTest::read(varied, QStringLiteral("Library"), kInPieces);
    EXPECT_EQ(read.walked, 41); // the empty entry is a record too
    // The fixture files need not be split, so the number of pieces is left unchecked. One that
    // does not hold 41 tracks must be turned down in the same way by both readings.
    for (const QString& name : QDir(QStringLiteral(SONGSIEVE_SOURCE_DIR "/tests/fixtures")).entryList({"*.xml"})) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray xml = readFile(QStringLiteral(SONGSIEVE_SOURCE_DIR "/tests/fixtures/") + name);
        expectSame(xml, QStringLiteral("Library"));
        expectSame(xml, QStringLiteral("Music"));
    }
}

TEST_F(ReaderPiecesTest, AnUnusualOrBrokenFileIsWalkedInOneGo)
{
    const QByteArray varied = variedLibrary();
    const QByteArray doctype =
        varied.mid(varied.indexOf("<!DOCTYPE"), varied.indexOf("<plist") - varied.indexOf("<!DOCTYPE"));
    // Some of these files are well formed and merely unusual, such as the comment or the CDATA,
    // and others are broken. For the NUL case the length 5 is passed because a C string would end
    // at the NUL.
    const std::vector<std::pair<const char*, QByteArray>> cases = {
        {"a comment between entries", inTrack30(varied, "<key>30</key>", "<!-- c --><key>30</key>")},
        {"CDATA in a value", inTrack30(varied, "<string>Band</string>", "<string><![CDATA[B<a>nd]]></string>")},
        {"an entity in a track", inTrack30(varied, "&amp;", "&n;")},
        {"an entity without a document type", inTrack30(QByteArray(varied).replace(doctype, ""), "&amp;", "&n;")},
        {"a date that is none", inTrack30(varied, "<date>2020", "<date>x2020")},
        {"a mismatched end tag", inTrack30(varied, "</string>", "</strin>")},
        {"a track left open", inTrack30(varied, "\t\t</dict>\n", "")},
        {"a NUL byte", inTrack30(varied, "Song", QByteArray("So\0ng", 5))},
        {"bytes that are not UTF-8", inTrack30(varied, "Song", "So\xFFng")},
        {"text between entries", inTrack30(varied, "<key>30</key>", "stray<key>30</key>")},
        {"an empty dictionary entry", inTrack30(varied, "<key>30</key>", "<key>2999</key><dict/><key>30</key>")},
        {"an empty dictionary in a track", inTrack30(varied, "<key>Name</key>", "<key>Extras</key><dict/><key>Name</key>")},
        {"an entry that is no dictionary", inTrack30(varied, "<key>30</key>", "<key>2999</key><string>x</string><key>30</key>")},
        {"an entry key that is not a number", inTrack30(varied, "<key>30</key>", "<key>Name</key>")},
    };
    for (const auto& [name, xml] : cases) {
        SCOPED_TRACE(name);
        // The count must be 0 although the tracks before number 30 are ordinary: one odd piece
        // sends the whole file back to the single walk.
        EXPECT_EQ(expectSame(xml, QStringLiteral("Library")), 0u);
    }
}

// A walk in pieces cancelled as it opens the file, or before it starts, ends with "addCancel" and
// keeps no record.
TEST_F(ReaderPiecesTest, ACancelledWalkInPiecesKeepsNothing)
{
    // Turns a log line into a hook. The cancel then comes from inside main(), at a known point of
    // the run, and does not depend on timing.
    struct CancellingLog : Log {
        std::function<void()> onOpen;
        void line(const QString& text) override
        {
            if (text == QLatin1String("Begin Parse XML") && onOpen)
                onOpen();
        }
    };
    for (const bool atOnce : {true, false}) {
        SCOPED_TRACE(atOnce ? "before it starts" : "as it opens the file");
        OneReading fresh;
        fresh.useLibrary(variedLibrary());
        auto log = std::make_shared<CancellingLog>();
        Platform platform = fresh.fake.platform();
        platform.log = log;
        // Built directly because the fixture's reader() takes its context from the fake platform,
        // whose log has no hook.
        auto reader = std::make_shared<RXMLParser>(WorkerContext{platform, fresh.recorder.channel}, fresh.list,
                                                   playlistParams(QStringLiteral("Library")), 41, std::nullopt, false, 5, 10);
        reader->pieceReading = kInPieces;
        // The hook can only be set once the reader exists. It refers to the local variable, which
        // outlives the call of main().
        log->onOpen = [&] { reader->cancel(); };
        if (atOnce)
            reader->cancel();
        reader->main();
        EXPECT_EQ(fresh.recorder.finals(), QStringList{QStringLiteral("addCancel")});
        EXPECT_TRUE(fresh.list->empty());
        EXPECT_EQ(reader->piecesRead(), 0u);
    }
}
