// SPDX-License-Identifier: MIT
// songsieve-cli's output: the typed JSON and its schema in the help, the tables' escaping.
#include "cli/cli_run.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace songsieve::testing;

namespace {

// The typed fixture: the first track's file is there, the second one's folder does not exist.
QString typedLibrary(CliHome& home) { return home.copyFixtureWithFiles(QStringLiteral("typed-output-library.xml")); }

// One name carries the characters the table formats must handle: tab, line feed and backslash for
// TSV, comma, quotes and line feed for CSV. Both fixture tracks bear it, so a change here needs
// the fixture and the expected table texts changed with it.
const QString kName = QStringLiteral("Tab\tLine\nBack\\slash, \"quoted\"");

} // namespace

TEST(CliOutput, JsonGivesEachKeyItsType)
{
    CliHome home;
    const QString library = typedLibrary(home);
    const CliResult r = home.run({QStringLiteral("search"), QStringLiteral("--library"), library, QStringLiteral("--format"),
                                  QStringLiteral("json")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(r.out, &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << r.out.toStdString();
    const QJsonArray rows = doc.array();
    // The loop below indexes rows 0 and 1, so a wrong count has to end the test here.
    ASSERT_EQ(rows.size(), 2);

    const QString alive = home.path() + QStringLiteral("/m/Typed/Values/01 Alive.mp3");
    struct Expected {
        const char* key;
        QJsonValue first;  // the track with every value
        QJsonValue second; // the one without size, bit rate, play count, rating, date or file
    };
    // An absent number is null for bit rate and size but 0 for rating and play count, an absent
    // size text is an empty string, and an absent date is the epoch. The time shows twice: 3:20 is
    // 3 * 60 + 20 = 200 seconds. The size of 3000000000 lies above 2147483647, the largest signed
    // 32-bit integer.
    const Expected expected[] = {
        {"checkbox", false, false},
        {"name", kName, kName},
        {"artist", QStringLiteral("Typed"), QStringLiteral("Typed")},
        {"album", QStringLiteral("Values"), QStringLiteral("Values")},
        {"time", QStringLiteral("3:20"), QStringLiteral("3:20")},
        {"timev", 200, 200},
        {"bitrate", 320, QJsonValue::Null},
        {"size", 3000000000.0, QJsonValue::Null}, // beyond 32 bits
        {"sizestring", QStringLiteral("2861.1 MB"), QString()},
        {"rating", 4, 0},
        {"playcount", 7, 0},
        {"pid", QStringLiteral("00000000000A3001"), QStringLiteral("00000000000A3002")},
        {"gid", 1, 1},
        {"showid", 1, 1},
        {"location", alive, QStringLiteral("/songsieve-no-such-folder/02 Gone.mp3")},
        {"dateaddedv", QStringLiteral("2015-03-01T12:00:00Z"), QStringLiteral("1970-01-01T00:00:00Z")},
        {"hasartwork", true, false},
        {"isdead", false, true},
    };
    for (int i = 0; i < 2; ++i) {
        const QJsonObject o = rows[i].toObject();
        // The 18 keys of the table plus dateadded, so a key added to the output fails here until
        // the test knows it.
        EXPECT_EQ(o.size(), 19);
        for (const Expected& e : expected) {
            SCOPED_TRACE(std::string(e.key) + " of row " + std::to_string(i));
            const QJsonValue want = i == 0 ? e.first : e.second;
            const QJsonValue got = o.value(QLatin1String(e.key));
            // A key missing from the object reads as Undefined, which differs from Null, so an
            // omitted bitrate does not pass for a null one.
            EXPECT_EQ(got.type(), want.type());
            EXPECT_EQ(got, want);
        }
        // Only the type of this one is checked, which is why it has no entry in the table.
        EXPECT_TRUE(o.value(QStringLiteral("dateadded")).isString());
    }
    // Exact digits, not a rounded floating-point text.
    EXPECT_TRUE(r.out.contains("\"size\": 3000000000,")) << r.out.toStdString();
}

TEST(CliOutput, TablesEscapeTabsAndLineBreaks)
{
    CliHome home;
    const QString library = typedLibrary(home);
    // With no --format given, the output is the tab-separated table.
    const CliResult tsv = home.run({QStringLiteral("search"), QStringLiteral("--library"), library});
    ASSERT_EQ(tsv.exitCode, 0);
    const QList<QByteArray> lines = tsv.out.split('\n');
    // If the line feeds in the two names came through raw, each row would break in two and the
    // split would give 6 pieces instead of 4.
    ASSERT_EQ(lines.size(), 4); // header, two rows, the empty rest after the last line break
    const QList<QByteArray> fields = lines[1].split('\t');
    // A raw tab in the name would make this 20. The indexes below count from checkbox at 0, in the
    // column order that the help test lists.
    ASSERT_EQ(fields.size(), 19);
    // The C++ literal doubles each backslash: the bytes hold \t, \n and two backslashes before
    // "slash". Quotes stay as they are in this format.
    EXPECT_EQ(fields[1], QByteArray("Tab\\tLine\\nBack\\\\slash, \"quoted\""));
    EXPECT_EQ(fields[15], QByteArray("2015-03-01T12:00:00Z"));
    // This is hasartwork: true in JSON, 1 in the tables.
    EXPECT_EQ(fields[17], QByteArray("1"));

    const CliResult csv = home.run({QStringLiteral("search"), QStringLiteral("--library"), library, QStringLiteral("--format"),
                                    QStringLiteral("csv")});
    ASSERT_EQ(csv.exitCode, 0);
    // CSV quotes the field and doubles its inner quotes, while tab, line feed and backslash stay
    // raw. The leading line feed ties the match to the start of a row.
    EXPECT_TRUE(csv.out.contains("\n0,\"Tab\tLine\nBack\\slash, \"\"quoted\"\"\",Typed,Values,3:20,200,320,3000000000,"))
        << csv.out.toStdString();
}

TEST(CliOutput, SearchHelpDocumentsTheJsonTypesAndTheEscaping)
{
    CliHome home;
    const CliResult r = home.run({QStringLiteral("search"), QStringLiteral("--help")});
    ASSERT_EQ(r.exitCode, 0);
    const QString help = QString::fromUtf8(r.out);
    const std::pair<const char*, const char*> types[] = {
        {"checkbox", "boolean"},  {"name", "string"},       {"artist", "string"},   {"album", "string"},
        {"time", "string"},       {"timev", "integer"},     {"bitrate", "integer"}, {"size", "integer"},
        {"sizestring", "string"}, {"rating", "integer"},    {"playcount", "integer"}, {"pid", "string"},
        {"gid", "integer"},       {"showid", "integer"},    {"location", "string"}, {"dateaddedv", "string"},
        {"dateadded", "string"},  {"hasartwork", "boolean"}, {"isdead", "boolean"},
    };
    for (const auto& [key, type] : types) {
        // The spaces required after the key keep "time" from matching the line of "timev", and the
        // final \S demands that a description starts on the same line.
        const QRegularExpression line(QStringLiteral("\n    %1 +%2 +\\S").arg(QLatin1String(key), QLatin1String(type)));
        EXPECT_TRUE(line.match(help).hasMatch()) << key;
    }
    EXPECT_TRUE(help.contains(QStringLiteral("exact up to 2^53")));
    EXPECT_TRUE(help.contains(QStringLiteral("ISO 8601 in UTC")));
    // The line break and its eight spaces belong to the expected text, so rewrapping this help
    // paragraph fails the test.
    EXPECT_TRUE(help.contains(QStringLiteral("a backslash is written \\\\, a tab \\t, a line feed \\n and a\n"
                                             "        carriage return \\r")))
        << help.toStdString();
}
