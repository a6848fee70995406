// SPDX-License-Identifier: MIT
// The export of the result rows: CSV and JSON read back, the HTML report read back as XML and opened
// in a real browser when one is installed.
#include "results/html_report.h"
#include "results/rows_text.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

namespace songsieve {
namespace {

// Builds one result row from the few values the tests vary; the other fields set here follow from
// them, and the rest stay as xmlInitial() leaves them. The pid comes from the group number alone,
// so rows of one group share it ("AB1" for all of group 1) and can be told apart only by size,
// mark or position.
TrackRef row(int gid, bool marked, const char* name, const char* size, bool dead = false)
{
    TrackRecord r = TrackRecord::xmlInitial();
    r.gid = QString::number(gid);
    // Alternates by group: group 1 gets "1" and group 2 gets "0".
    r.showid = QString::number(gid % 2);
    r.checkbox = marked;
    r.name = QString::fromUtf8(name);
    r.artist = QStringLiteral("Band, The");
    r.size = QString::fromLatin1(size);
    r.sizestring = QStringLiteral("%1 B").arg(QString::fromLatin1(size));
    r.pid = QStringLiteral("AB%1").arg(gid);
    r.location = QStringLiteral("/M/%1.mp3").arg(QString::fromUtf8(name));
    r.isdead = dead;
    return makeTrack(std::move(r));
}

TrackList sample()
{
    TrackList rows;
    // The name holds what each format has to protect: quotes and a comma for CSV, a tag and an
    // entity for HTML. The "&amp;" is literal text of the name, so it must come back as these five
    // characters and not as a lone ampersand.
    rows.push_back(row(1, true, "Say \"Hi\", <b>&amp;", "1000"));
    rows.push_back(row(1, false, "Say \"Hi\", <b>&amp;", "2000"));
    rows.push_back(row(1, false, "Say \"Hi\", <b>&amp;", "2500")); // unmarked, yet not the kept copy
    // A line break inside a name: a CSV reader that ends records at each newline would count too
    // many of them. This is also the one row with a missing file.
    rows.push_back(row(2, false, "Zwei\nLines", "3000", true));
    rows.push_back(row(2, true, "Zwei\nLines", "4000"));
    return rows;
}

// A comma-separated text as its records of fields (quotes, doubled quotes and line breaks inside them).
std::vector<QStringList> parseCsv(const QString& text)
{
    // Starts with one empty record so that records.back() is valid from the first character on.
    std::vector<QStringList> records(1);
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // The doubled quote has to be tested before the single one, or the first of the pair
            // would end the quoted part. Skipping the second keeps it from being read as a closing
            // quote: "Say ""Hi""" gives Say "Hi".
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                field += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            records.back() << field;
            field.clear();
        } else if (c == u'\n') {
            // A field is stored only at a comma or a newline outside quotes, so the last record is
            // complete only if the text ends with a newline.
            records.back() << field;
            field.clear();
            records.emplace_back();
        } else {
            field += c;
        }
    }
    // The final newline has already opened another record; it is still empty and is not a row.
    if (records.back().isEmpty())
        records.pop_back();
    return records;
}

TEST(ExportRows, CsvAndJsonReadBackToTheRowsAndTheirMarks)
{
    const TrackList rows = sample();
    const auto csv = parseCsv(QString::fromUtf8(formatRows(rows, RowsFormat::Csv)));
    // The header and the five rows of the sample.
    ASSERT_EQ(csv.size(), 6u);
    const qsizetype name = csv[0].indexOf(QStringLiteral("name"));
    const qsizetype checkbox = csv[0].indexOf(QStringLiteral("checkbox"));
    const qsizetype gid = csv[0].indexOf(QStringLiteral("gid"));
    ASSERT_GE(name, 0);
    for (size_t i = 0; i < rows.size(); ++i) {
        // The artist "Band, The" would make a row one field longer than the header if its comma
        // were not quoted.
        ASSERT_EQ(csv[i + 1].size(), csv[0].size()) << i;
        EXPECT_EQ(csv[i + 1][name], rows[i]->name);
        EXPECT_EQ(csv[i + 1][checkbox], rows[i]->checkbox ? QStringLiteral("1") : QStringLiteral("0"));
        EXPECT_EQ(csv[i + 1][gid], rows[i]->gid);
    }

    const QJsonArray json = QJsonDocument::fromJson(formatRows(rows, RowsFormat::Json, true)).array();
    // Text that does not parse gives an empty array, so this check also catches malformed JSON.
    ASSERT_EQ(json.size(), 5);
    EXPECT_EQ(json[0].toObject().value(QStringLiteral("name")).toString(), QStringLiteral("Say \"Hi\", <b>&amp;"));
    EXPECT_EQ(json[0].toObject().value(QStringLiteral("checkbox")), QJsonValue(true));
    EXPECT_EQ(json[3].toObject().value(QStringLiteral("isdead")), QJsonValue(true));
    // The record holds the size as text, but JSON must carry it as a number.
    EXPECT_EQ(json[4].toObject().value(QStringLiteral("size")), QJsonValue(4000));
    // A field without a value must be present as an empty string; a missing key would read as
    // undefined and not compare equal.
    EXPECT_EQ(json[1].toObject().value(QStringLiteral("version")), QJsonValue(QString()));
}

// One row in each of the line formats, written out by hand: the header, then every key's text,
// with what would break a line or a field escaped (TSV) or quoted (CSV).
TEST(ExportRows, LineFormatsWriteEachFieldAsItsFormatAsks)
{
    TrackRecord r = TrackRecord::xmlInitial();
    r.checkbox = true;
    // Tab, backslash, newline and carriage return in one name. TSV must turn each into a
    // two-character escape so the row stays on one line; CSV keeps them as they are inside quotes.
    r.name = QStringLiteral("A\tB\\C\nD\rE");
    r.artist = QStringLiteral("Band, The");
    r.album = QStringLiteral("Say \"Hi\"");
    r.time = QStringLiteral("3:05");
    r.timev = 185;
    r.bitrate = QStringLiteral("256");
    r.size = QStringLiteral("1000");
    r.sizestring = QStringLiteral("1000 B");
    r.rating = 4;
    r.playcount = QStringLiteral("-7");
    r.pid = QStringLiteral("AB1");
    r.gid = QStringLiteral("1");
    r.showid = QStringLiteral("1");
    r.location = QStringLiteral("/M/a.mp3");
    // Expected in ISO form with a Z for UTC, while the display text in dateadded is written
    // unchanged beside it.
    r.dateaddedv = QDateTime(QDate(2009, 12, 1), QTime(5, 58, 18), Qt::UTC);
    r.dateadded = QStringLiteral("01.12.09");
    r.hasartwork = true;
    TrackList rows;
    rows.push_back(makeTrack(std::move(r)));
    struct Case {
        RowsFormat format;
        const char* text;
    };
    // The texts are compared whole, which fixes the column order, the 1 and 0 for booleans and the
    // newline after the last row.
    const Case cases[] = {
        {RowsFormat::Tsv,
         "checkbox\tname\tartist\talbum\ttime\ttimev\tbitrate\tsize\tsizestring\trating\tplaycount\tpid\tgid\tshowid\t"
         "location\tdateaddedv\tdateadded\thasartwork\tisdead\n"
         "1\tA\\tB\\\\C\\nD\\rE\tBand, The\tSay \"Hi\"\t3:05\t185\t256\t1000\t1000 B\t4\t-7\tAB1\t1\t1\t/M/a.mp3\t"
         "2009-12-01T05:58:18Z\t01.12.09\t1\t0\n"},
        {RowsFormat::Csv,
         "checkbox,name,artist,album,time,timev,bitrate,size,sizestring,rating,playcount,pid,gid,showid,"
         "location,dateaddedv,dateadded,hasartwork,isdead\n"
         "1,\"A\tB\\C\nD\rE\",\"Band, The\",\"Say \"\"Hi\"\"\",3:05,185,256,1000,1000 B,4,-7,AB1,1,1,/M/a.mp3,"
         "2009-12-01T05:58:18Z,01.12.09,1,0\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatRows(rows, c.format).toStdString(), std::string(c.text)) << int(c.format);
}

// A list far longer than the pieces it is written in (made side by side): every row once, in order,
// in each format; and the pieces joined are the whole text.
TEST(ExportRows, AListOfManyPiecesReadsBackInOrder)
{
    TrackList rows;
    // Groups of three with the first copy marked: rows 0 to 2 are group 1, and row 20010 stands
    // alone in group 6671. The temporary byte array behind constData() lives until the full
    // expression ends, so the pointer is valid during the call.
    for (int i = 0; i < 20011; ++i)
        rows.push_back(row(i / 3 + 1, i % 3 == 0, QStringLiteral("Song %1").arg(i).toUtf8().constData(), "1000"));
    // Splitting at every newline works only because these names contain none. The empty part after
    // the last newline is skipped, leaving 20011 rows and the header.
    const QStringList tsv = QString::fromUtf8(formatRows(rows, RowsFormat::Tsv)).split(u'\n', Qt::SkipEmptyParts);
    const auto csv = parseCsv(QString::fromUtf8(formatRows(rows, RowsFormat::Csv)));
    const QJsonArray json = QJsonDocument::fromJson(formatRows(rows, RowsFormat::Json)).array();
    ASSERT_EQ(tsv.size(), 20012);
    ASSERT_EQ(csv.size(), 20012u);
    ASSERT_EQ(json.size(), 20011);
    // The column is looked up in the TSV header and used for the CSV too, so both must have the
    // same column order.
    const qsizetype name = tsv[0].split(u'\t').indexOf(QStringLiteral("name"));
    ASSERT_GE(name, 0);
    for (int i = 0; i < 20011; ++i) {
        const QString expected = QStringLiteral("Song %1").arg(i);
        // value() gives an empty string for a missing column, so a short row fails the comparison
        // instead of reading out of range.
        ASSERT_EQ(tsv[i + 1].split(u'\t').value(name), expected);
        ASSERT_EQ(csv[size_t(i) + 1].value(name), expected);
        ASSERT_EQ(json[i].toObject().value(QStringLiteral("name")).toString(), expected);
    }
    QByteArray joined;
    int pieces = 0;
    // The callback appends without a lock, so it relies on the pieces arriving one at a time and
    // in list order.
    formatRowsInPieces(rows, RowsFormat::Json, false, [&](const QByteArray& piece) {
        joined += piece;
        ++pieces;
    });
    // Makes sure the list really was split; with a single piece the comparison below would say
    // nothing about the joins.
    EXPECT_GT(pieces, 5);
    EXPECT_EQ(joined, formatRows(rows, RowsFormat::Json));
}

// The report's rows as "class|first cell text|mark", read back as XML.
QStringList reportRows(const QByteArray& html, QString* totals)
{
    QXmlStreamReader xml(html);
    QStringList out;
    bool inBody = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("tbody"))
            inBody = true;
        // readElementText() reports an error on a nested element, so the paragraph and the cells
        // must hold plain text. A later paragraph would overwrite the totals.
        if (xml.isStartElement() && xml.name() == QLatin1String("p"))
            *totals = xml.readElementText();
        if (inBody && xml.isStartElement() && xml.name() == QLatin1String("tr")) {
            const QString cls = xml.attributes().value(QStringLiteral("class")).toString();
            QStringList cells;
            // Reads on to the end of this row; the atEnd() test stops the loop when broken markup
            // never closes it.
            while (!(xml.isEndElement() && xml.name() == QLatin1String("tr")) && !xml.atEnd()) {
                xml.readNext();
                if (xml.isStartElement() && xml.name() == QLatin1String("td"))
                    cells << xml.readElementText();
            }
            // The third cell is the name and the second the keep or remove word; value() gives an
            // empty string when a cell is missing.
            out << cls + u'|' + cells.value(2) + u'|' + cells.value(1);
        }
    }
    // The loops also stop at a parse error, so without this check a broken report would just look
    // like a shorter one.
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return out;
}

TEST(ExportRows, HtmlReportShadesTheGroupsNamesTheKeptCopiesAndTotals)
{
    QString totals;
    const QByteArray html = htmlReport(sample());
    // This call also fills the totals, so it must come before they are compared. The third row is
    // unmarked but not the kept copy, hence its empty mark.
    EXPECT_EQ(reportRows(html, &totals),
              (QStringList{"shade first marked|Say \"Hi\", <b>&amp;|remove", "shade kept|Say \"Hi\", <b>&amp;|keep",
                           "shade|Say \"Hi\", <b>&amp;|", "plain first kept|Zwei\nLines|keep",
                           "plain marked|Zwei\nLines|remove"}));
    // The marked rows are 1000 and 4000 bytes; this small sum is expected as 0.1 MB, not 0.0.
    EXPECT_EQ(totals.toStdString(), "2 groups, 5 tracks, 2 marked for removal (0.1 MB), 1 with a missing file");
    EXPECT_FALSE(html.contains("<script"));
    EXPECT_FALSE(html.contains("http://") && !html.contains("xmlns=\"http://www.w3.org/1999/xhtml\""));
    EXPECT_TRUE(html.contains("&lt;b&gt;&amp;amp;")); // the name's markup is text
}

// The report in a real browser, headless: its rows are laid out, and the picture taken of it is
// kept as export-report.png in the test's build folder for a person to look at.
TEST(ExportRows, HtmlReportOpensInABrowser)
{
    QString browser = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (browser.isEmpty())
        browser = QStandardPaths::findExecutable(QStringLiteral("chromium-browser"));
    if (browser.isEmpty())
        GTEST_SKIP() << "chromium is not installed";
    // Holds the page and the browser's profile, so the run does not use the user's own profile and
    // leaves neither behind.
    QTemporaryDir dir;
    const QString page = dir.filePath(QStringLiteral("report.html"));
    QFile f(page);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(htmlReport(sample()));
    // Closing flushes the page to disk before another process opens it.
    f.close();
    const QStringList common{"--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                             "--user-data-dir=" + dir.filePath(QStringLiteral("profile")), "--window-size=1100,320"};
    QProcess dom;
    dom.start(browser, common + QStringList{"--dump-dom", QUrl::fromLocalFile(page).toString()});
    ASSERT_TRUE(dom.waitForFinished(60000));
    const QByteArray laidOut = dom.readAllStandardOutput();
    // Counts rows whose first attribute is the class, so a header row must not have one in that
    // place.
    EXPECT_EQ(laidOut.count("<tr class="), 5) << laidOut.toStdString();
    EXPECT_TRUE(laidOut.contains("2 groups, 5 tracks, 2 marked for removal"));

    const QString picture = QDir::currentPath() + QStringLiteral("/export-report.png");
    // A picture left by an earlier run must not pass for the one taken now.
    QFile::remove(picture);
    QProcess shot;
    shot.start(browser, common + QStringList{"--screenshot=" + picture, QUrl::fromLocalFile(page).toString()});
    ASSERT_TRUE(shot.waitForFinished(60000));
    QFile png(picture);
    ASSERT_TRUE(png.open(QIODevice::ReadOnly));
    // 8 signature bytes, 4 of chunk length and 4 of chunk type put the width at offset 16 and the
    // height at 20.
    const QByteArray header = png.read(24); // the signature, then the IHDR chunk: width, height
    ASSERT_EQ(header.size(), 24);
    EXPECT_TRUE(header.startsWith("\x89PNG\r\n\x1a\n"));
    // Each byte goes through quint8 first, since a signed char of 0x80 or more would spread its
    // sign over the higher bits. For the width, the bytes 00 00 04 4C give 4 * 256 + 76 = 1100.
    auto bigEndian = [&](int at) {
        return (quint32(quint8(header[at])) << 24) | (quint32(quint8(header[at + 1])) << 16)
            | (quint32(quint8(header[at + 2])) << 8) | quint32(quint8(header[at + 3]));
    };
    // Width and height must match the --window-size passed above.
    EXPECT_EQ(bigEndian(16), 1100u);
    EXPECT_EQ(bigEndian(20), 320u);
}

} // namespace
} // namespace songsieve
