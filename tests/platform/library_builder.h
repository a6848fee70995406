// SPDX-License-Identifier: MIT
#pragma once
// Small library XML files written by the tests themselves, and a readable form of script results.

#include "platform/script_value.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QXmlStreamReader>
#include <optional>
#include <utility>
#include <vector>

namespace songsieve::testing {

// A track's `id` becomes both its key in the Tracks dictionary and its Track ID. An empty `pid`
// leaves the Persistent ID out. The second half of each entry goes into the file as it stands, so
// it must be a complete element with its text already escaped.
struct LibraryTrack {
    int id = 0;
    QString pid;
    // Key/value-element pairs written in this order, e.g. {"Name", "<string>x</string>"}.
    std::vector<std::pair<QString, QString>> entries;
};

// `items` holds track ids that nothing checks against the tracks, so a playlist can name a track
// the library does not have.
struct LibraryPlaylist {
    QString name;
    bool master = false;
    bool smart = false;
    std::vector<int> items;
};

inline QString xmlEscaped(const QString& text)
{
    QString out = text;
    // The ampersand must go first: "<" becomes "&#60;", and a later ampersand pass would turn that
    // into "&#38;#60;".
    out.replace(u'&', QStringLiteral("&#38;")).replace(u'<', QStringLiteral("&#60;")).replace(u'>', QStringLiteral("&#62;"));
    return out;
}

// Takes plain text; text that already holds references would have them escaped a second time.
inline QString stringElement(const QString& text) { return QStringLiteral("<string>%1</string>").arg(xmlEscaped(text)); }
inline QString integerElement(qint64 value) { return QStringLiteral("<integer>%1</integer>").arg(value); }
inline QString fileUrl(const QString& path) { return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded); }

// Builds the text as a QString and encodes it as UTF-8 at the end, to match the XML declaration.
// Equal input gives equal bytes, which lets tests compare a rewritten file with a freshly built
// one.
inline QByteArray libraryXml(const std::vector<LibraryTrack>& tracks, const std::vector<LibraryPlaylist>& playlists)
{
    QString x = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n<dict>\n\t<key>Major Version</key><integer>1</integer>\n"
        "\t<key>Application Version</key><string>10.1.1</string>\n\t<key>Tracks</key>\n\t<dict>\n");
    for (const LibraryTrack& t : tracks) {
        x += QStringLiteral("\t\t<key>%1</key>\n\t\t<dict>\n\t\t\t<key>Track ID</key><integer>%1</integer>\n").arg(t.id);
        if (!t.pid.isEmpty())
            x += QStringLiteral("\t\t\t<key>Persistent ID</key><string>%1</string>\n").arg(t.pid);
        // Entries come from a vector, not a map, so repeated keys and their order reach the file.
        for (const auto& [key, value] : t.entries)
            x += QStringLiteral("\t\t\t<key>%1</key>%2\n").arg(key, value);
        x += QStringLiteral("\t\t</dict>\n");
    }
    x += QStringLiteral("\t</dict>\n\t<key>Playlists</key>\n\t<array>\n");
    for (const LibraryPlaylist& p : playlists) {
        // Unlike a track's entries, the name is plain text and is escaped here.
        x += QStringLiteral("\t\t<dict>\n\t\t\t<key>Name</key>%1\n").arg(stringElement(p.name));
        if (p.master)
            x += QStringLiteral("\t\t\t<key>Master</key><true/>\n");
        if (p.smart)
            x += QStringLiteral("\t\t\t<key>Smart Info</key>\n\t\t\t<data>\n\t\t\tAQEAAwAAAAIAAAAZAAAAAAAAAAcAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\n\t\t\t</data>\n");
        x += QStringLiteral("\t\t\t<key>Playlist Items</key>\n\t\t\t<array>\n");
        for (int id : p.items)
            x += QStringLiteral("\t\t\t\t<dict>\n\t\t\t\t\t<key>Track ID</key><integer>%1</integer>\n\t\t\t\t</dict>\n").arg(id);
        x += QStringLiteral("\t\t\t</array>\n\t\t</dict>\n");
    }
    x += QStringLiteral("\t</array>\n\t<key>Music Folder</key><string>file://localhost/Music/</string>\n</dict>\n</plist>\n");
    return x.toUtf8();
}

// A library of forty tracks that holds what a piece must read as the whole file does: references,
// line ends, non-ASCII text, repeated keys, a nested value, an attribute holding '>', an entry with no
// values, and entries written on one line.
inline QByteArray variedLibrary()
{
    std::vector<LibraryTrack> tracks;
    std::vector<int> ids;
    for (int i = 1; i <= 40; ++i) {
        LibraryTrack t;
        t.id = i;
        // Sixteen hexadecimal digits padded with zeros: track 1 gets 000000000000A001.
        t.pid = QStringLiteral("%1").arg(0xA000 + i, 16, 16, QLatin1Char('0')).toUpper();
        // The name is written raw, not through stringElement(), so its references and its CR LF
        // stay in the file; an XML reader gives "Song 1 & été" and "line" parted by a single LF.
        // In the location, arg() fills the lowest marker, %1, and leaves %20 alone, so track 7
        // gets "Song%202.mp3", the same as track 2. The day stays within 01 to 28.
        t.entries = {{"Name", QStringLiteral("<string>Song %1 &amp; &#233;t\u00e9\r\nline</string>").arg(i)},
                     {"Artist", stringElement(i % 3 ? QStringLiteral("Ärtist") : QStringLiteral("Band"))},
                     {"Total Time", integerElement(180000 + i)},
                     {"Play Count", integerElement(i)},
                     {"Bit Rate", integerElement(i % 2 ? 128 : 320)},
                     {"Size", integerElement(4000000 + i)},
                     {"Date Added", QStringLiteral("<date>2020-01-%1T03:04:05Z</date>").arg(i % 28 + 1, 2, 10, QLatin1Char('0'))},
                     {"Track Type", QStringLiteral("<string>File</string>")},
                     {"Location", QStringLiteral("<string>file:///music/Song%20%1.mp3</string>").arg(i % 5)}};
        if (i % 7 == 0)
            t.entries.push_back({"Name", QStringLiteral("<string>again</string>")});
        // The inner key is also called Name, so a reader that ignores nesting would take it for
        // the track's own.
        if (i % 9 == 0)
            t.entries.push_back({"Extras", QStringLiteral("<dict><key>Name</key><array><string>inner</string><true/></array></dict>")});
        // A bare '>' is legal in an attribute value; a scan for the first '>' would end this tag
        // too early.
        if (i % 11 == 0)
            t.entries.push_back({"Comments", QStringLiteral("<string note=\"a > b\">quoted</string>")});
        tracks.push_back(t);
        ids.push_back(i);
    }
    // Only ids 1 to 40 exist, so item 99 refers to no track.
    QByteArray xml = libraryXml(tracks, {{"Library", true, false, ids}, {"Mine", false, false, {3, 5, 40, 99}}});
    // Joins track 20's key and its dict on one line. Only the outer track keys are numbers, so
    // nothing else matches.
    xml.replace("\t\t<key>20</key>\n", "\t\t<key>20</key>");
    xml.replace("\t\t<key>21</key>", "\t\t<key>2100</key><dict></dict>\n\t\t<key>21</key>");
    return xml;
}

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A file that cannot be opened and an empty one both give an empty array.
inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A property list as the tests read it back, with Qt's own XML reader (independent of the program's
// readers): dictionaries keep their keys in order.
struct PlistValue {
    QString kind; // the element's name: dict, array, string, integer, true, ...
    QString text;
    std::vector<std::pair<QString, PlistValue>> entries; // dict
    std::vector<PlistValue> items;                       // array
    // Gives the first entry with this key, or null. The pointer refers into `entries` and lasts
    // only while that vector is unchanged.
    const PlistValue* value(const QString& key) const
    {
        for (const auto& [k, v] : entries)
            if (k == key)
                return &v;
        return nullptr;
    }
    QString valueText(const QString& key) const
    {
        const PlistValue* v = value(key);
        return v ? v->text : QString();
    }
};

// The reader must stand on the value's start element and is left on its end element. The loops
// depend on this: readNextStartElement() returns false at the parent's end tag, or on an error,
// which the caller has to check.
inline PlistValue readPlistValue(QXmlStreamReader& xml)
{
    PlistValue v;
    v.kind = xml.name().toString();
    if (v.kind == u"dict") {
        QString key;
        while (xml.readNextStartElement()) {
            if (xml.name() == u"key")
                key = xml.readElementText();
            else
                v.entries.emplace_back(key, readPlistValue(xml));
        }
    } else if (v.kind == u"array") {
        while (xml.readNextStartElement())
            v.items.push_back(readPlistValue(xml));
    } else {
        // Text inside child elements is gathered too, where the default mode would raise an error.
        v.text = xml.readElementText(QXmlStreamReader::IncludeChildElements);
    }
    return v;
}

// The top dictionary of a whole, well-formed property list file; none otherwise.
inline std::optional<PlistValue> readPlistFile(const QString& path)
{
    QXmlStreamReader xml(readFile(path));
    if (!xml.readNextStartElement() || xml.name() != u"plist" || !xml.readNextStartElement())
        return std::nullopt;
    PlistValue top = readPlistValue(xml);
    // Reads on past the top dictionary, so that a file cut off before its closing plist tag is
    // noticed as an error.
    while (!xml.atEnd())
        xml.readNext();
    // An error within the dictionary also shows here, and the partly read value is dropped.
    if (xml.hasError() || top.kind != u"dict")
        return std::nullopt;
    return top;
}

// A result as text: texts quoted, lists in braces, dates as ISO 8601, missing value as msng.
inline QString describe(const ScriptValue& v)
{
    switch (v.kind()) {
    // Quotes set the text "54" apart from the integer 54; quotes inside the text are not escaped.
    case ScriptValue::Kind::Text: return u'"' + v.stringValue() + u'"';
    case ScriptValue::Kind::Integer: return v.stringValue();
    case ScriptValue::Kind::Missing: return QStringLiteral("msng");
    case ScriptValue::Kind::Date: return decodeScriptDate(v.bytes()).toString(Qt::ISODate);
    // Lists nest through recursion, e.g. {1, {"a", msng}}; an empty list gives {}.
    case ScriptValue::Kind::List: {
        QStringList items;
        for (const ScriptValue& item : v.items())
            items << describe(item);
        return u'{' + items.join(QStringLiteral(", ")) + u'}';
    }
    }
    return {};
}

inline QString describe(const std::optional<ScriptValue>& v) { return v ? describe(*v) : QStringLiteral("<none>"); }

} // namespace songsieve::testing
