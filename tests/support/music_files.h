// SPDX-License-Identifier: MIT
#pragma once
// Short real music files for the tests of music folders: a tone encoded by ffmpeg in the format of
// the file name's extension (mp3, flac, ogg, m4a), then tagged with TagLib.

#include <QString>
#include <optional>

namespace songsieve::testing {

// Whether ffmpeg can be run (the tests that need audio skip without it).
bool ffmpegAvailable();

// A tone of `seconds` at `frequency` Hz, in the format of the path's extension; each kind is encoded
// once per test program and copied. Whether the file was made.
bool makeAudioFile(const QString& path, int seconds = 1, int frequency = 440);

// What to write into a file's tags; what is not set is left as it is.
struct TagEdit {
    std::optional<QString> title;
    std::optional<QString> artist;
    std::optional<QString> album;
    std::optional<int> popmRating;       // an ID3v2 popularimeter (mp3)
    std::optional<unsigned> popmCounter;
    std::optional<QString> fmpsRating;   // FMPS_RATING as the format keeps free-form values
    std::optional<QString> fmpsPlaycount;
    std::optional<QString> mp4Rate;      // the "rate" item of an MP4 file
    bool artwork = false;                // a small front cover
};
bool writeTags(const QString& path, const TagEdit& edit);

} // namespace songsieve::testing
