// SPDX-License-Identifier: MIT
#pragma once
// What a music file's own tags and audio stream say about it, read with TagLib: the values a track of
// a music folder shows.

#include <QByteArray>
#include <QString>
#include <optional>

namespace songsieve {

struct AudioFileTags {
    QString title;           // empty when the tags hold none
    QString artist;
    QString album;
    qint64 durationMs = 0;   // 0 when unknown
    int bitRate = 0;         // kbit/s; 0 when unknown
    int rating = 0;          // 0..100 (20 a star)
    qint64 playCount = 0;
    bool hasArtwork = false;

    bool operator==(const AudioFileTags&) const = default;
};

// Reads one file (its path in exact bytes). None, with the reason in `error`, when the file cannot be
// opened or is no audio file TagLib knows.
std::optional<AudioFileTags> readAudioFileTags(const QByteArray& path, QString* error = nullptr);

// A popularimeter's rating byte (1..255; 0 is none) as 0..100 in whole stars, each byte going to the
// nearest of the values the common players write for one to five stars (1, 64, 128, 196, 255; also
// 26 for one star).
int ratingFromPopularimeter(int value);
// An FMPS rating ("0.0" to "1.0") as 0..100; none for a text that is no such number.
std::optional<int> ratingFromFmps(const QString& text);
// An FMPS play count (a decimal number, possibly with a fraction); none for any other text.
std::optional<qint64> playCountFromFmps(const QString& text);

} // namespace songsieve
