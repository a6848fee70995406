// SPDX-License-Identifier: MIT
#include "app/demo_library.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTimeZone>
#include <QUrl>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <vector>

namespace songsieve {

namespace {

// A small fixed generator, so that the demo is the same on every machine and Qt version.
class Dice {
public:
    explicit Dice(quint64 seed) : state_(seed) {}
    // Advances a 64-bit linear congruential state and returns its top 31 bits. The low bits of
    // such a generator repeat quickly, so they are dropped.
    quint32 next()
    {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return quint32(state_ >> 33);
    }
    // Gives 0 to n - 1. n must be above zero, as zero would divide by zero. The draw has only 31
    // bits, so the result cannot turn negative.
    int below(int n) { return int(next() % quint32(n)); }
    // Uses up one draw whatever the percentage: 0 is never true, 100 always is.
    bool chance(int percent) { return below(100) < percent; }

private:
    quint64 state_;
};

struct Kind {
    const char* extension;
    const char* name;
};
// baseTrack draws from the first two entries only; the others appear only on tracks of the
// duplicate groups. Tracks point into this array, so copying a track keeps its kind valid.
const Kind kKinds[] = {
    {".mp3", "MPEG audio file"},
    {".m4a", "AAC audio file"},
    {".aiff", "AIFF audio file"},
    {".m4a", "Purchased AAC audio file"},
};

// One track on its way to the XML and to the disk. buildDemo first fills in the tags, then varies
// the copies, and derives path and location last, from the final tags.
struct DemoTrack {
    int trackId = 0;
    QString persistentId;
    QString name, artist, album;
    const Kind* kind = &kKinds[0];
    qint64 size = 0;
    int totalTimeMs = 0;
    int bitRate = 128;
    QDateTime dateAdded;
    int rating = 0;    // 0..100
    int playCount = 0;
    int artworkCount = 0;
    QString folder = QStringLiteral("Music"); // "Music" or "Copies"
    int number = 1;
    bool missing = false; // its file is not there
    bool remote = false;  // an internet stream, no file track
    QString path;         // the file's path (file tracks)
    QString location;     // as the library writes it
    int recording = 0;    // the tune its file plays: copies of one track play the same one
    int take = 0;         // which copy: each a little different in level and noise
};

struct DemoPlaylist {
    QString name;
    bool master = false;
    bool smart = false;
    // Zero means that the playlist has no such key in the XML.
    int distinguishedKind = 0;
    std::vector<int> trackIds;
};

const int kBitRates[] = {128, 160, 192, 256};
const int kRatings[] = {0, 0, 20, 40, 60, 80, 100};
// This table and the two after it are indexed by the number of the copy in its group. Groups have
// at most four copies, so each table needs four entries; larger groups would need longer tables.
const int kCopyBitRates[] = {96, 128, 256, 320};
const int kCopyRatings[] = {20, 100, 60, 0};
const int kCopyPlayCounts[] = {3, 41, 0, 12};

// Some names hold &, <, > or letters beyond ASCII, which exercises the escaping in the XML and the
// percent-encoding of the locations. They are UTF-8 and have to be read with fromUtf8.
const char* const kArtists[] = {
    "The Paper Lanterns", "Mira Solenne", "Northbound Static", "Ósk & the Tides", "Calloway Brass Band",
    "Jun Hayashida", "Velvet Orchard", "DJ Harbourlight", "Les Quatre Saisons", "Kestrel Moor",
    "Bruno Ferraz Trio", "Annika Lindqvist", "Hollow Pines", "Saffron <Live> Collective",
};
const char* const kAlbums[] = {
    "Lights Over Water", "Second Nature", "Midnight Transit", "Café Sessions", "Rust & Gold",
    "Field Recordings, Vol. 2", "Small Hours", "A Year in Postcards", "Northern Lines", "100% Analog",
};
const char* const kWords[] = {
    "Morning", "River", "Glass", "Summer", "Echo", "Harbour", "Paper", "Velvet", "Silver", "Winter",
    "Lantern", "Orchard", "Static", "Tide", "Ember", "Signal", "Meadow", "Drift", "Hollow", "Comet",
};

// Joins one to three words and adds the remix suffix about one time in twelve. The same name can
// come up twice, so the callers append a number of their own.
QString songName(Dice& dice)
{
    const int words = 1 + dice.below(3);
    QStringList parts;
    for (int i = 0; i < words; ++i)
        parts << QString::fromUtf8(kWords[dice.below(int(std::size(kWords)))]);
    if (dice.chance(8))
        parts << QStringLiteral("(Remix #2)");
    return parts.join(QLatin1Char(' '));
}

QString fileName(const DemoTrack& t)
{
    // Number 7 gives "07 River Glass 12.mp3". The name and the extension go in with one arg call,
    // so a percent sign in the name would not be taken for a place marker.
    QString name = QStringLiteral("%1 %2%3").arg(t.number, 2, 10, QLatin1Char('0')).arg(t.name,
                                                                                      QLatin1String(t.kind->extension));
    // A slash in a title would otherwise start another folder.
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    return name;
}

QString safeFolderName(QString name)
{
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    return name;
}

struct Demo {
    std::vector<DemoTrack> tracks;
    std::vector<DemoPlaylist> playlists;
};

// Builds tracks and playlists in memory from a fixed seed; only the paths depend on root. Every
// draw comes from one sequence, so adding, removing or moving a single draw changes all the tracks
// made after it.
Demo buildDemo(const QString& root)
{
    Dice dice(20240229);
    Demo demo;
    const QDateTime firstAdded(QDate(2009, 3, 14), QTime(9, 26, 53), QTimeZone::utc());
    int nextId = 101;

    // Makes a complete track with the next free ID and draws of its own, as a file in the Music
    // folder that is present. The callers change what should differ.
    auto baseTrack = [&](const QString& name, const QString& artist, const QString& album) {
        DemoTrack t;
        t.trackId = nextId;
        nextId += 2;
        t.persistentId = QStringLiteral("%1%2").arg(dice.next(), 8, 16, QLatin1Char('0')).arg(dice.next(), 8, 16,
                                                                                               QLatin1Char('0')).toUpper();
        t.name = name;
        t.artist = artist;
        t.album = album;
        t.kind = &kKinds[dice.below(2)];
        t.totalTimeMs = 95000 + dice.below(300000);
        t.bitRate = kBitRates[dice.below(4)];
        // Milliseconds times kilobits per second, divided by eight, is bytes: 200000 ms at 128
        // gives 3,200,000, plus up to 39,999 more. This is only what the library declares; the
        // file written to disk is a short WAV of another size.
        t.size = qint64(t.totalTimeMs) * t.bitRate / 8 + dice.below(40000);
        // Spreads the dates over 60000 hours, nearly seven years from the first one.
        t.dateAdded = firstAdded.addSecs(qint64(dice.below(60000)) * 3600 + dice.below(3600));
        t.rating = kRatings[dice.below(7)];
        t.playCount = dice.chance(40) ? 0 : dice.below(90);
        t.artworkCount = dice.chance(70) ? 1 : 0;
        t.number = 1 + dice.below(14);
        // The track's own ID picks its tune, so separately made tracks get separate seeds. Copies
        // inherit this value and keep it when they get IDs of their own.
        t.recording = t.trackId;
        return t;
    };

    // Tracks without duplicates.
    for (int i = 0; i < 96; ++i) {
        const QString artist = QString::fromUtf8(kArtists[i % std::size(kArtists)]);
        const QString album = QString::fromUtf8(kAlbums[dice.below(int(std::size(kAlbums)))]);
        // The running number keeps these names apart, and the groups below end in "Song" and a
        // number, so no track here shares its name with a group.
        DemoTrack t = baseTrack(songName(dice) + QStringLiteral(" ") + QString::number(i + 1), artist, album);
        // True for i = 7, 30, 53 and 76, so four of the 96 have no file.
        t.missing = i % 23 == 7;
        demo.tracks.push_back(t);
    }

    // Duplicate groups: each varies its copies in one way that a marking rule or a search option
    // looks at; many vary in a second way as well.
    enum Variation { LetterCase, BitRate, Size, KindOf, Folder, DateAdded, RatingPlays, Artwork, Time, Album, Count };
    for (int g = 0; g < 64; ++g) {
        const QString artist = QString::fromUtf8(kArtists[(g * 5 + 3) % std::size(kArtists)]);
        const QString album = QString::fromUtf8(kAlbums[g % std::size(kAlbums)]);
        const DemoTrack original = baseTrack(songName(dice) + QStringLiteral(" Song %1").arg(g + 1), artist, album);
        // Four copies when g is a multiple of 5, else three when it is a multiple of 3, else two:
        // g = 15 gives four, g = 9 three, g = 7 two.
        const int copies = 2 + (g % 5 == 0 ? 2 : g % 3 == 0 ? 1 : 0);
        // Count is the number of variations, ten, so group 23 varies the kind (23 % 10 = 3). A new
        // variation has to go before Count to be picked.
        const auto variation = Variation(g % Count);
        for (int c = 0; c < copies; ++c) {
            DemoTrack t = original;
            if (c > 0) {
                t.trackId = nextId;
                nextId += 2;
                t.persistentId = QStringLiteral("%1%2").arg(dice.next(), 8, 16, QLatin1Char('0')).arg(
                                                            dice.next(), 8, 16, QLatin1Char('0')).toUpper();
                // Copies may share folder, artist, album, title and extension, and would then have
                // the same path. Number 7 becomes 17, 27 and 37 for the later copies.
                t.number = original.number + c * 10; // another file name beside the first
                t.take = c;
            }
            switch (variation) {
            case LetterCase:
                if (c == 1) t.name = t.name.toUpper();
                if (c == 2) t.name = t.name.toLower();
                if (c == 3) t.artist = t.artist.toLower();
                break;
            case BitRate: t.bitRate = kCopyBitRates[c]; break;
            case Size: t.size = original.size + qint64(c) * 733331 - (c == 3 ? 2000000 : 0); break;
            // The first copy changes too, so neighbours differ: group 3 gets entries 3, 0 and 1 of
            // kKinds. The extension follows, because the path is made later.
            case KindOf: t.kind = &kKinds[(c + g) % std::size(kKinds)]; break;
            case Folder: t.folder = c % 2 ? QStringLiteral("Copies") : QStringLiteral("Music"); break;
            // Moves the copies to 40 days before the original date, then 57, 154 and 251 days
            // after it.
            case DateAdded: t.dateAdded = original.dateAdded.addDays(c * 97 - 40); break;
            case RatingPlays:
                // The second copy gets both the highest rating and the most plays, so the best one
                // is not the first of its group.
                t.rating = kCopyRatings[c];
                t.playCount = kCopyPlayCounts[c];
                break;
            // Only the first copy lacks artwork, whatever was drawn for the original.
            case Artwork: t.artworkCount = c == 0 ? 0 : 1; break;
            // The second copy is four seconds longer, the third only 0.4 seconds, which gives both
            // a clear and a slight difference in length.
            case Time: t.totalTimeMs = original.totalTimeMs + (c == 1 ? 4000 : c == 2 ? 400 : 0); break;
            case Album:
                if (c == 1) t.album = original.album + QStringLiteral(" (Deluxe Edition)");
                break;
            case Count: break;
            }
            // The draw comes last in the condition, so groups that vary the folder use none here.
            // Reordering the tests would shift the sequence and change the rest of the demo.
            if (c > 0 && variation != Folder && dice.chance(35))
                t.folder = QStringLiteral("Copies");
            // The draw may pick the kind the copy already has, so fewer than 25 in 100 really
            // change.
            if (c > 0 && variation != KindOf && dice.chance(25))
                t.kind = &kKinds[dice.below(int(std::size(kKinds)))];
            // Gives each copy a slightly different size, less than 40,000 bytes apart. The three
            // excluded variations keep the size set above, so that a new draw does not blur the
            // one property they vary.
            if (variation != BitRate && variation != Size && variation != Time)
                t.size = qint64(t.totalTimeMs) * t.bitRate / 8 + dice.below(40000);
            // In some groups the last copy has no file, in others the first. Group 38 meets both
            // conditions (38 % 7 = 3, 38 % 13 = 12) and has two copies, so neither of them has a
            // file.
            t.missing = (g % 7 == 3 && c == copies - 1) || (g % 13 == 12 && c == 0);
            demo.tracks.push_back(t);
        }
    }

    // An internet stream: no file track, so no search finds it.
    {
        DemoTrack t = baseTrack(QStringLiteral("Harbour Radio"), QStringLiteral("DJ Harbourlight"), QString());
        t.remote = true;
        t.location = QStringLiteral("http://radio.example.org/harbour.pls");
        demo.tracks.push_back(t);
        DemoTrack twin = t; // and one of the same name that is a file: still alone
        twin.trackId = nextId;
        nextId += 2;
        // A copied track brings the persistent ID along, so the twin needs another one; a fixed
        // text costs no draw.
        twin.persistentId = QStringLiteral("0D15EA5E0D15EA5E");
        twin.remote = false;
        twin.location.clear();
        twin.album = QStringLiteral("Small Hours");
        demo.tracks.push_back(twin);
    }

    // Runs after all variations, since the path is made of folder, artist, album, number, title
    // and extension. A tag changed after this loop would no longer match the file. Missing tracks
    // get a path as well: the library names a file that is not there.
    for (DemoTrack& t : demo.tracks) {
        if (t.remote)
            continue;
        t.path = root + QLatin1Char('/') + t.folder + QLatin1Char('/') + safeFolderName(t.artist) + QLatin1Char('/')
                 + safeFolderName(t.album.isEmpty() ? QStringLiteral("Unknown Album") : t.album) + QLatin1Char('/')
                 + fileName(t);
        // Slashes stay as they are; the rest is encoded as UTF-8 bytes, so "Rust & Gold" becomes
        // "Rust%20%26%20Gold". The # of a remix title must be encoded too, or it would begin a URL
        // fragment. The result is plain ASCII, hence fromLatin1.
        t.location = QStringLiteral("file://localhost") + QString::fromLatin1(QUrl::toPercentEncoding(t.path, "/"));
    }

    auto playlist = [](const QString& name) {
        DemoPlaylist p;
        p.name = name;
        return p;
    };
    DemoPlaylist library = playlist(QStringLiteral("Library"));
    library.master = true;
    DemoPlaylist music = playlist(QStringLiteral("Music"));
    music.distinguishedKind = 4;
    DemoPlaylist roadTrip = playlist(QStringLiteral("Road Trip"));
    DemoPlaylist quoted = playlist(QStringLiteral("Mum's \"Best\" Mix"));
    DemoPlaylist topRated = playlist(QStringLiteral("Top Rated"));
    topRated.smart = true;
    DemoPlaylist copies = playlist(QStringLiteral("From the Copies folder"));
    for (size_t i = 0; i < demo.tracks.size(); ++i) {
        const DemoTrack& t = demo.tracks[i];
        library.trackIds.push_back(t.trackId);
        music.trackIds.push_back(t.trackId);
        // Leaves out every third track, so some groups are only partly in this playlist.
        if (i % 3 != 1)
            roadTrip.trackIds.push_back(t.trackId);
        // 96 is the number of tracks without duplicates made first, so this playlist draws on what
        // follows them. It has to change together with that loop.
        if (i >= 96 && i % 4 != 0)
            quoted.trackIds.push_back(t.trackId);
        if (t.rating >= 80)
            topRated.trackIds.push_back(t.trackId);
        // The first copy of a group stays in Music, so this playlist holds later copies without
        // their first one.
        if (t.folder == QStringLiteral("Copies"))
            copies.trackIds.push_back(t.trackId);
    }
    demo.playlists = {library, music, roadTrip, quoted, topRated, copies};
    return demo;
}

QString xmlText(QString text)
{
    // The ampersand has to go first: done later, it would also escape the one in "&#60;" and spoil
    // the entity. Quotes need no escaping in element text.
    text.replace(QLatin1Char('&'), QStringLiteral("&#38;"));
    text.replace(QLatin1Char('<'), QStringLiteral("&#60;"));
    text.replace(QLatin1Char('>'), QStringLiteral("&#62;"));
    return text;
}

// The Z says UTC, so the time is converted first. T and Z are quoted in the format to be written
// as they are.
QString libraryDate(const QDateTime& d) { return d.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'")); }

// Writes the property list as text, with Tracks as a dictionary keyed by track ID and the
// playlists referring to those IDs. The same demo and root give the same bytes.
QByteArray renderXml(const Demo& demo, const QString& root)
{
    QString out;
    out.reserve(int(demo.tracks.size()) * 1200);
    // Does not escape the value: callers pass free text through xmlText first. The three texts go
    // in with one arg call, because a location contains sequences such as "%20", which a second
    // call would take for a place marker.
    auto kv = [&](const char* indent, const char* key, const char* type, const QString& value) {
        out += QLatin1String(indent) + QStringLiteral("<key>%1</key><%2>%3</%2>\n")
                                           .arg(QLatin1String(key), QLatin1String(type), value);
    };
    auto flag = [&](const char* indent, const char* key) {
        out += QLatin1String(indent) + QStringLiteral("<key>%1</key><true/>\n").arg(QLatin1String(key));
    };
    out += QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
                          "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                          "<plist version=\"1.0\">\n<dict>\n");
    kv("\t", "Major Version", "integer", QStringLiteral("1"));
    kv("\t", "Minor Version", "integer", QStringLiteral("1"));
    kv("\t", "Application Version", "string", QStringLiteral("10.6.3"));
    kv("\t", "Features", "integer", QStringLiteral("5"));
    // Names only the Music folder, so the tracks under Copies lie outside the library's own music
    // folder.
    kv("\t", "Music Folder", "string",
       QStringLiteral("file://localhost") + QString::fromLatin1(QUrl::toPercentEncoding(root + QStringLiteral("/Music/"), "/")));
    kv("\t", "Library Persistent ID", "string", QStringLiteral("5050DE0DE1F00D01"));
    out += QStringLiteral("\t<key>Tracks</key>\n\t<dict>\n");
    for (const DemoTrack& t : demo.tracks) {
        out += QStringLiteral("\t\t<key>%1</key>\n\t\t<dict>\n").arg(t.trackId);
        const char* in = "\t\t\t";
        kv(in, "Track ID", "integer", QString::number(t.trackId));
        kv(in, "Name", "string", xmlText(t.name));
        kv(in, "Artist", "string", xmlText(t.artist));
        if (!t.album.isEmpty())
            kv(in, "Album", "string", xmlText(t.album));
        if (t.remote) {
            kv(in, "Kind", "string", QStringLiteral("MPEG audio stream"));
        } else {
            kv(in, "Kind", "string", QString::fromLatin1(t.kind->name));
            kv(in, "Size", "integer", QString::number(t.size));
            kv(in, "Total Time", "integer", QString::number(t.totalTimeMs));
        }
        kv(in, "Date Added", "date", libraryDate(t.dateAdded));
        kv(in, "Bit Rate", "integer", QString::number(t.bitRate));
        kv(in, "Sample Rate", "integer", QStringLiteral("44100"));
        // Zero counts and ratings are left out instead of written as 0, so whoever reads the file
        // has to take an absent key for none.
        if (t.playCount > 0)
            kv(in, "Play Count", "integer", QString::number(t.playCount));
        if (t.rating > 0)
            kv(in, "Rating", "integer", QString::number(t.rating));
        if (t.artworkCount > 0)
            kv(in, "Artwork Count", "integer", QString::number(t.artworkCount));
        kv(in, "Persistent ID", "string", t.persistentId);
        kv(in, "Track Type", "string", t.remote ? QStringLiteral("URL") : QStringLiteral("File"));
        if (!t.location.isEmpty())
            kv(in, "Location", "string", xmlText(t.location));
        out += QStringLiteral("\t\t</dict>\n");
    }
    out += QStringLiteral("\t</dict>\n\t<key>Playlists</key>\n\t<array>\n");
    int playlistNumber = 0;
    for (const DemoPlaylist& p : demo.playlists) {
        out += QStringLiteral("\t\t<dict>\n");
        const char* in = "\t\t\t";
        kv(in, "Name", "string", xmlText(p.name));
        if (p.master) {
            flag(in, "Master");
            out += QStringLiteral("\t\t\t<key>Visible</key><false/>\n");
        }
        // The 269 tracks have the odd IDs from 101 to 637, so playlist IDs from 9000 on do not
        // meet them.
        kv(in, "Playlist ID", "integer", QString::number(9000 + playlistNumber));
        // Fourteen fixed digits and a number padded to two make the 16 digits of a persistent ID;
        // more than 100 playlists would make it longer.
        kv(in, "Playlist Persistent ID", "string", QStringLiteral("D3E0F1A2B3C4D5%1").arg(playlistNumber, 2, 10, QLatin1Char('0')));
        if (p.distinguishedKind) {
            kv(in, "Distinguished Kind", "integer", QString::number(p.distinguishedKind));
            flag(in, "Music");
        }
        if (p.smart) {
            kv(in, "Smart Info", "data", QStringLiteral("\n\t\t\tAQEAAwAAAAIAAAAZAAAAAAAAAAcAAAABAAAAAAAAAAAAAAAAAAAAAAAA\n\t\t\t"));
            kv(in, "Smart Criteria", "data", QStringLiteral("\n\t\t\tU0xzdAABAAEAAAACAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\n\t\t\t"));
        }
        flag(in, "All Items");
        out += QStringLiteral("\t\t\t<key>Playlist Items</key>\n\t\t\t<array>\n");
        for (int id : p.trackIds)
            out += QStringLiteral("\t\t\t\t<dict>\n\t\t\t\t\t<key>Track ID</key><integer>%1</integer>\n\t\t\t\t</dict>\n").arg(id);
        out += QStringLiteral("\t\t\t</array>\n\t\t</dict>\n");
        ++playlistNumber;
    }
    out += QStringLiteral("\t</array>\n</dict>\n</plist>\n");
    return out.toUtf8();
}

// Whether the file is a whole library: well-formed, with a track section.
bool isWholeLibrary(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QXmlStreamReader xml(&file);
    bool tracks = false;
    // Reads on to the end even after the section is found, because a file cut off halfway shows
    // its error only there. An empty file ends in an error as well and counts as not whole.
    while (!xml.atEnd()) {
        xml.readNext();
        // readElementText moves the reader on and raises an error at a child element, so it may be
        // called only once the element is known to be a key.
        if (xml.isStartElement() && xml.name() == u"key" && xml.readElementText() == u"Tracks")
            tracks = true;
    }
    return !xml.hasError() && tracks;
}

const QString kLibraryFileName = QStringLiteral("iTunes Music Library.xml");

} // namespace

// The demo's track files are short real audio, so that playing them and listening for copies work:
// a WAV file (8 kHz, one channel, 8 bits) of six seconds of a tune: notes of their own pitch, length
// and overtones, and a little noise. The tune comes from the track's recording, so that copies sound
// the same; each copy plays it at its own level with its own noise.
namespace {

// Notes are measured in eighths of this rate, 1000 samples each. Six seconds make 48000 samples of
// one byte, and with the 44 bytes of header a file of 48,044 bytes.
constexpr int kDemoRate = 8000;
constexpr int kDemoSeconds = 6;

} // namespace

QByteArray demoTuneWav(int recording, int take)
{
    // Seeded by the recording alone, so every take gets the same notes. The noise below has its
    // own generator, seeded by the take too, and cannot disturb the tune.
    Dice tune(quint64(recording) * 2654435761ULL + 17);
    struct Note {
        int start, length;
        double frequency, second, third;
    };
    std::vector<Note> notes;
    const int samples = kDemoRate * kDemoSeconds;
    for (int at = 0; at < samples;) {
        const int length = kDemoRate / 8 * (1 + tune.below(6)); // 1/8 s to 3/4 s
        // Pitch runs from 150 Hz up to about ten times that, in steps of 1/300 octave. Values in
        // braces are evaluated from left to right, which fixes the order of the three draws; a
        // plain function call would not promise that.
        notes.push_back({at, length, 150.0 * std::pow(2.0, tune.below(1000) / 300.0), tune.below(100) / 100.0,
                         tune.below(100) / 150.0});
        at += length;
    }
    Dice noise(quint64(recording) * 40503ULL + quint64(take) * 977ULL + 3);
    // Takes 0, 1 and 2 play at 0.55, 0.65 and 0.75. Take 3 is back at 0.55 and differs from take 0
    // by its noise.
    const double level = 0.55 + 0.1 * (take % 3);

    QByteArray wav;
    // WAV numbers are stored low byte first, whatever the machine: 8000 is written as 40 1F 00 00.
    auto u32 = [&](quint32 v) {
        for (int i = 0; i < 4; ++i)
            wav.append(char((v >> (8 * i)) & 0xFF));
    };
    auto u16 = [&](quint16 v) {
        wav.append(char(v & 0xFF));
        wav.append(char(v >> 8));
    };
    wav.append("RIFF");
    // Counts everything after this field: 36 bytes of header that follow it, then the samples.
    u32(quint32(36 + samples));
    wav.append("WAVEfmt ");
    u32(16);
    u16(1); // PCM
    u16(1); // one channel
    u32(kDemoRate);
    u32(kDemoRate); // bytes per second
    u16(1);         // bytes per frame
    u16(8);         // bits per sample
    wav.append("data");
    u32(quint32(samples));
    const double twoPi = 6.283185307179586;
    size_t n = 0;
    for (int i = 0; i < samples; ++i) {
        // The notes follow one another without gaps and together cover at least all samples, so n
        // stays within the list. The last note may be longer than the file and is cut off.
        while (i >= notes[n].start + notes[n].length)
            ++n;
        const Note& note = notes[n];
        const double t = double(i) / kDemoRate;
        const double inNote = double(i - note.start) / note.length;
        // Rises from zero over the first twentieth of a note, so that it does not start with a
        // click, then falls evenly to 0.3 at its end. Halfway through it is 0.65.
        const double envelope = std::min(1.0, inNote * 20) * (1.0 - 0.7 * inNote);
        const double f = note.frequency;
        double v = std::sin(twoPi * f * t) + note.second * std::sin(twoPi * 2 * f * t)
                   + note.third * std::sin(twoPi * 3 * f * t);
        // Dividing by the sum of the strengths keeps the tune within its level however strong the
        // overtones are. The noise adds at most 0.02 either way, so the peak stays below 0.78.
        v = level * envelope * v / (1 + note.second + note.third) + 0.02 * (noise.below(2001) - 1000) / 1000.0;
        // Samples of 8 bits are unsigned in WAV, with silence at 128.
        wav.append(char(quint8(std::clamp(int(128 + 127 * v), 0, 255))));
    }
    return wav;
}

// Makes the XML without touching the disk; the files it names need not exist.
QByteArray demoLibraryXml(const QString& root) { return renderXml(buildDemo(root), root); }

// Finds the demo in the data folder or makes it. The library file is written last, after all the
// track files, so a whole one shows that an earlier run got through. On failure the result is
// empty and the reason goes to error, which may be null; files already written stay.
std::optional<DemoLibrary> ensureDemoLibrary(const QString& dataFolder, QString* error)
{
    auto fail = [&](const QString& why) -> std::optional<DemoLibrary> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (dataFolder.isEmpty())
        return fail(QStringLiteral("no data folder for the demo library"));

    // The root becomes part of every location in the library, so it has to be absolute.
    const QString root = QDir::cleanPath(QDir(dataFolder).absolutePath() + QStringLiteral("/demo"));
    DemoLibrary result{root + QLatin1Char('/') + kLibraryFileName, root};
    // A whole library is taken as it is: changes made to it are kept, deleted track files are not
    // made again, and a change to the generator does not reach a demo already on disk.
    if (isWholeLibrary(result.libraryFile))
        return result;

    const Demo demo = buildDemo(root);
    for (const DemoTrack& t : demo.tracks) {
        if (t.path.isEmpty())
            continue;
        // The file is usually not there to begin with, so the result of remove does not matter.
        if (t.missing) {
            QFile::remove(t.path);
            continue;
        }
        if (!QDir().mkpath(QFileInfo(t.path).absolutePath()))
            return fail(QStringLiteral("cannot create the folder of %1").arg(t.path));
        QFile file(t.path);
        if (file.exists())
            continue;
        if (!file.open(QIODevice::WriteOnly) || file.write(demoTuneWav(t.recording, t.take)) < 0)
            return fail(QStringLiteral("cannot write %1: %2").arg(t.path, file.errorString()));
    }

    // Writes to a temporary file that takes the library's place only at commit, so a failure
    // halfway leaves no partial library behind.
    QSaveFile file(result.libraryFile);
    if (!file.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("cannot write %1: %2").arg(result.libraryFile, file.errorString()));
    // The result needs no check here: QSaveFile remembers a failed write, and commit then returns
    // false.
    file.write(renderXml(demo, root));
    if (!file.commit())
        return fail(QStringLiteral("cannot write %1: %2").arg(result.libraryFile, file.errorString()));
    return result;
}

} // namespace songsieve
