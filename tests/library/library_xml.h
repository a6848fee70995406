// SPDX-License-Identifier: MIT
#pragma once
// Writes small library files in the layout iTunes gives them: a top-level dictionary with the track
// section, then "Playlists", then one more top-level key.

#include <QFile>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

namespace songsieve::testing {

// Collects track and playlist entries as ready-made XML text in two buffers, and text() wraps them
// in a fixed header, the section tags and the closing keys. The adding methods return the object
// itself, so a library can be built in one chained expression, and entries come out in the order
// they were added. text() changes nothing, so it can be called again after more entries. Playlist
// ids are not checked against the tracks.
class LibraryXml {
public:
    using Fields = std::vector<std::pair<QString, QString>>; // key, value element (already written)

    // Escapes the text, so "A & B" becomes <string>A &amp; B</string>.
    static QString str(const QString& v) { return QStringLiteral("<string>%1</string>").arg(v.toHtmlEscaped()); }
    static QString num(qint64 v) { return QStringLiteral("<integer>%1</integer>").arg(v); }
    static QString date(const QString& v) { return QStringLiteral("<date>%1</date>").arg(v); }

    // A file track with a name, an artist and a location under /music; the fields given add or replace.
    LibraryXml& track(int id, const QString& name, const QString& artist, Fields fields = {})
    {
        Fields all = {{QStringLiteral("Track ID"), num(id)},
                      {QStringLiteral("Name"), str(name)},
                      {QStringLiteral("Artist"), str(artist)},
                      {QStringLiteral("Track Type"), str(QStringLiteral("File"))},
                      {QStringLiteral("Location"), str(QStringLiteral("file://localhost/music/%1.mp3").arg(id))}};
        for (auto& f : fields) {
            bool replaced = false;
            for (auto& a : all)
                if (a.first == f.first) {
                    // Replacing in place keeps the key's position, and when the caller gives one
                    // key twice the later value wins.
                    a.second = f.second;
                    replaced = true;
                }
            if (!replaced)
                all.push_back(f);
        }
        QString body;
        // A null value leaves its key out, so passing {"Artist", QString()} writes a track without
        // an artist.
        for (auto& [k, v] : all)
            if (!v.isNull())
                body += QStringLiteral("\t\t\t<key>%1</key>%2\n").arg(k, v);
        // The body goes in with the last arg(), so a percent sequence in it, such as %20 in a
        // location, is not taken for a place marker.
        tracks_ += QStringLiteral("\t\t<key>%1</key>\n\t\t<dict>\n%2\t\t</dict>\n").arg(id).arg(body);
        return *this;
    }
    // Added without escaping or wrapping: the caller supplies the key and the dict as well.
    LibraryXml& rawTrack(const QString& text)
    {
        tracks_ += text;
        return *this;
    }
    // The ids are written as given, so they may name no track of the library; an empty list gives
    // an empty array.
    LibraryXml& playlist(const QString& name, const QStringList& ids)
    {
        QString items;
        for (const auto& id : ids)
            items += QStringLiteral("\t\t\t\t<dict>\n\t\t\t\t\t<key>Track ID</key><integer>%1</integer>\n\t\t\t\t</dict>\n").arg(id);
        playlists_ += QStringLiteral("\t\t<dict>\n\t\t\t<key>Name</key><string>%1</string>\n"
                                     "\t\t\t<key>Playlist Items</key>\n\t\t\t<array>\n%2\t\t\t</array>\n\t\t</dict>\n")
                          .arg(name.toHtmlEscaped(), items);
        return *this;
    }
    // A playlist whose name is written as given: the key and its value element, or nothing for a
    // playlist without a name.
    LibraryXml& playlistNamedBy(const QString& nameXml, const QStringList& ids)
    {
        QString items;
        for (const auto& id : ids)
            items += QStringLiteral("\t\t\t\t<dict>\n\t\t\t\t\t<key>Track ID</key><integer>%1</integer>\n\t\t\t\t</dict>\n").arg(id);
        playlists_ += QStringLiteral("\t\t<dict>\n\t\t\t%1\n"
                                     "\t\t\t<key>Playlist Items</key>\n\t\t\t<array>\n%2\t\t\t</array>\n\t\t</dict>\n")
                          .arg(nameXml, items);
        return *this;
    }
    // Once set, text() writes <dict/> and leaves out tracks that were added before or after.
    LibraryXml& emptyTrackSection()
    {
        selfClosingTracks_ = true;
        return *this;
    }

    QString text() const
    {
        QString t = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                   "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
                                   "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                                   "<plist version=\"1.0\">\n<dict>\n"
                                   "\t<key>Major Version</key><integer>1</integer>\n"
                                   "\t<key>Library Persistent ID</key><string>87A559A61D33572F</string>\n");
        if (selfClosingTracks_)
            t += QStringLiteral("\t<key>Tracks</key>\n\t<dict/>\n");
        else
            t += QStringLiteral("\t<key>Tracks</key>\n\t<dict>\n") + tracks_ + QStringLiteral("\t</dict>\n");
        t += QStringLiteral("\t<key>Playlists</key>\n\t<array>\n") + playlists_ + QStringLiteral("\t</array>\n");
        t += QStringLiteral("\t<key>Music Folder</key><string>file://localhost/music/</string>\n</dict>\n</plist>\n");
        return t;
    }

    static bool writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        // write() returns -1 on an error, which never equals the size, so a failed or short write
        // gives false.
        return f.write(bytes) == bytes.size();
    }

private:
    QString tracks_;
    QString playlists_;
    bool selfClosingTracks_ = false;
};

} // namespace songsieve::testing
