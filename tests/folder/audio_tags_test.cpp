// SPDX-License-Identifier: MIT
// Reading a music file's tags: the values each tag format keeps for the rating, the play count and
// the artwork, on real files made by ffmpeg and tagged by TagLib.
#include "folder/audio_tags.h"
#include "support/music_files.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace songsieve {
namespace {

using testing::TagEdit;

// The bands are 1 to 31, 32 to 95, 96 to 159, 160 to 223 and 224 to 255, for 20, 40, 60, 80 and
// 100. Both ends of each band are in the table, so a limit shifted by one fails. Only 0 means no
// rating.
TEST(AudioTagsTest, PopularimeterBytesBecomeWholeStars)
{
    // What the common players write for one to five stars, and the edges between them.
    const struct {
        int byte;
        int rating;
    } cases[] = {{0, 0}, {1, 20}, {26, 20}, {31, 20}, {32, 40}, {64, 40}, {95, 40}, {96, 60}, {128, 60},
                 {159, 60}, {160, 80}, {196, 80}, {223, 80}, {224, 100}, {255, 100}};
    for (const auto& c : cases)
        EXPECT_EQ(ratingFromPopularimeter(c.byte), c.rating) << c.byte;
}

// An FMPS rating is a fraction from 0 to 1 that becomes 0 to 100. It is not rounded to whole
// stars: "0.55" gives 55. Space around the number is ignored.
TEST(AudioTagsTest, FmpsTextsAreReadOrRefused)
{
    EXPECT_EQ(ratingFromFmps(QStringLiteral("0.8")), 80);
    EXPECT_EQ(ratingFromFmps(QStringLiteral(" 1 ")), 100);
    EXPECT_EQ(ratingFromFmps(QStringLiteral("0")), 0);
    EXPECT_EQ(ratingFromFmps(QStringLiteral("0.55")), 55);
    for (const char* bad : {"1.5", "-0.1", "four", "", "nan", "inf"})
        EXPECT_EQ(ratingFromFmps(QString::fromLatin1(bad)), std::nullopt) << bad;
    EXPECT_EQ(playCountFromFmps(QStringLiteral("12")), 12);
    // A count may be written with a decimal point, so it cannot be read as a plain integer text.
    EXPECT_EQ(playCountFromFmps(QStringLiteral("3.0")), 3);
    EXPECT_EQ(playCountFromFmps(QStringLiteral("many")), std::nullopt);
    EXPECT_EQ(playCountFromFmps(QStringLiteral("-2")), std::nullopt);
}

TEST(AudioTagsTest, EachFormatGivesItsRatingPlayCountAndArtwork)
{
    if (!testing::ffmpegAvailable())
        GTEST_SKIP() << "ffmpeg is not installed";
    QTemporaryDir dir;
    const struct Case {
        const char* file;
        // Fields not named in a row stay unset, and the values expected for them are 0, false or
        // an empty title.
        TagEdit edit;
        // On the scale of 0 to 100. The popularimeter byte 196 lies between 160 and 223 and gives
        // 80, the FMPS text "0.4" gives 40, and the MP4 text "80" is taken as it stands.
        int rating;
        qint64 playCount;
        bool artwork;
    } cases[] = {
        {"popm.mp3", {.title = QStringLiteral("Rated"), .popmRating = 196, .popmCounter = 7u}, 80, 7, false},
        {"cover.mp3", {.title = QStringLiteral("Cover"), .artwork = true}, 0, 0, true},
        {"txxx.mp3", {.fmpsRating = QStringLiteral("0.4"), .fmpsPlaycount = QStringLiteral("3")}, 40, 3, false},
        {"fmps.flac", {.fmpsRating = QStringLiteral("0.6"), .fmpsPlaycount = QStringLiteral("12"), .artwork = true}, 60, 12, true},
        {"fmps.ogg", {.fmpsRating = QStringLiteral("1.0"), .fmpsPlaycount = QStringLiteral("2"), .artwork = true}, 100, 2, true},
        {"rate.m4a", {.mp4Rate = QStringLiteral("80"), .artwork = true}, 80, 0, true},
        {"plain.m4a", {.title = QStringLiteral("Plain")}, 0, 0, false},
    };
    for (const Case& c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.file));
        ASSERT_TRUE(testing::makeAudioFile(path, 2)) << c.file;
        ASSERT_TRUE(testing::writeTags(path, c.edit)) << c.file;
        QString error;
        // The reader takes the path as the file system's bytes, hence encodeName and not the
        // QString itself.
        const auto tags = readAudioFileTags(QFile::encodeName(path), &error);
        ASSERT_TRUE(tags) << c.file << ": " << error.toStdString();
        EXPECT_EQ(tags->rating, c.rating) << c.file;
        EXPECT_EQ(tags->playCount, c.playCount) << c.file;
        EXPECT_EQ(tags->hasArtwork, c.artwork) << c.file;
        EXPECT_EQ(tags->title, c.edit.title.value_or(QString())) << c.file;
        // Two seconds of audio, whatever the encoder's padding.
        EXPECT_NEAR(double(tags->durationMs), 2000.0, 150.0) << c.file;
        EXPECT_GT(tags->bitRate, 0) << c.file;
    }
}

TEST(AudioTagsTest, NamesTitleArtistAndAlbumAndRefusesWhatIsNoAudio)
{
    if (!testing::ffmpegAvailable())
        GTEST_SKIP() << "ffmpeg is not installed";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("song.flac"));
    ASSERT_TRUE(testing::makeAudioFile(path));
    // Letters outside ASCII show that the text survives both writing and reading without a change
    // of encoding.
    ASSERT_TRUE(testing::writeTags(path, {.title = QStringLiteral("Título"), .artist = QStringLiteral("Ärtist"),
                                          .album = QStringLiteral("Album")}));
    const auto tags = readAudioFileTags(QFile::encodeName(path));
    ASSERT_TRUE(tags);
    EXPECT_EQ(tags->title, QStringLiteral("Título"));
    EXPECT_EQ(tags->artist, QStringLiteral("Ärtist"));
    EXPECT_EQ(tags->album, QStringLiteral("Album"));

    const QString junk = dir.filePath(QStringLiteral("junk.mp3"));
    QFile f(junk);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The name ends in .mp3 but the content is plain text, so the refusal has to come from looking
    // into the file.
    f.write("this is no audio at all");
    f.close();
    QString error;
    EXPECT_FALSE(readAudioFileTags(QFile::encodeName(junk), &error));
    EXPECT_EQ(error, QStringLiteral("no audio stream can be found in it"));
    // Uses the same `error` again, so the text of the failure before must be replaced. The text
    // expected is the system's own message for a missing file, in English.
    EXPECT_FALSE(readAudioFileTags(QFile::encodeName(dir.filePath(QStringLiteral("none.mp3"))), &error));
    EXPECT_EQ(error, QStringLiteral("No such file or directory"));
}

} // namespace
} // namespace songsieve
