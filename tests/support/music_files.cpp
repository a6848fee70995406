// SPDX-License-Identifier: MIT
#include "support/music_files.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <mutex>

#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/popularimeterframe.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

namespace songsieve::testing {

namespace {

// Names the encoding because TagLib otherwise reads plain char data as Latin-1: "é", two bytes in
// UTF-8, would become two characters.
TagLib::String tl(const QString& s) { return TagLib::String(s.toUtf8().constData(), TagLib::String::UTF8); }

// The smallest PNG: one transparent pixel.
const TagLib::ByteVector& coverBytes()
{
    static const QByteArray png = QByteArray::fromBase64(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==");
    // The length is passed because a PNG contains zero bytes, at which a C string would end. Both
    // statics are built once, on the first call.
    static const TagLib::ByteVector bytes(png.constData(), unsigned(png.size()));
    return bytes;
}

} // namespace

// Looks for the program on the PATH without running it, so makeAudioFile can still fail, for
// example when an encoder is not built in.
bool ffmpegAvailable() { return !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty(); }

bool makeAudioFile(const QString& path, int seconds, int frequency)
{
    // Shared by all calls in the test program; the folder and the seeds in it are removed when the
    // program ends normally.
    static std::mutex mutex;
    static QTemporaryDir seeds;
    static QHash<QString, QString> made;
    const QString extension = QFileInfo(path).suffix().toLower();
    // "a/Song.MP3" with 1 second at 440 Hz gives the key "mp3-1-440" and the seed "mp3-1-440.mp3".
    // Lower-casing lets .MP3 and .mp3 share one seed.
    const QString key = QStringLiteral("%1-%2-%3").arg(extension).arg(seconds).arg(frequency);
    QString seed;
    {
        // Held while ffmpeg runs, so two threads wanting the same kind cannot write one seed at
        // the same time. The copy below needs no lock, as a finished seed is not written again.
        std::lock_guard lock(mutex);
        seed = made.value(key);
        if (seed.isEmpty()) {
            seed = seeds.filePath(key + QLatin1Char('.') + extension);
            QProcess ffmpeg;
            ffmpeg.start(QStringLiteral("ffmpeg"),
                         {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                          QStringLiteral("lavfi"), QStringLiteral("-i"),
                          QStringLiteral("sine=frequency=%1:duration=%2").arg(frequency).arg(seconds),
                          QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-ar"), QStringLiteral("22050"),
                          QStringLiteral("-map_metadata"), QStringLiteral("-1"), seed});
            // Waits up to 60 seconds. A failed run is not entered in the table, so the next call
            // tries again, and -y lets it overwrite a partial seed.
            if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0
                || !QFileInfo::exists(seed))
                return false;
            made.insert(key, seed);
        }
    }
    // QFile::copy does not overwrite, so an older file has to go first. The result is ignored
    // because usually there is none; if removing fails, the copy fails and reports it.
    QFile::remove(path);
    // Sets the permissions outright instead of relying on those copied from the seed: the owner
    // must be able to write for writeTags to save.
    return QFile::copy(seed, path) && QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
}

// Collects the edits in memory, first what is special to the format, then the FMPS values, then
// the common fields, and saves once at the end. Fields that do not suit the format, such as
// popmRating for a FLAC file, are passed over. False when TagLib cannot open the file or save it.
bool writeTags(const QString& path, const TagEdit& edit)
{
    const QByteArray name = QFile::encodeName(path);
    // False skips reading the audio properties, which tagging does not need.
    TagLib::FileRef ref(name.constData(), false);
    if (ref.isNull())
        return false;
    // Still owned by ref: do not delete it or use it after ref is gone.
    TagLib::File* file = ref.file();
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file)) {
        // True creates the tag when the file has none, so the pointer can be used without a check.
        TagLib::ID3v2::Tag* id3 = mpeg->ID3v2Tag(true);
        // Rating and counter share one frame, so setting either writes both: a rating of 196 alone
        // goes in with a counter of 0. The tag takes ownership of the frame.
        if (edit.popmRating || edit.popmCounter) {
            auto* popm = new TagLib::ID3v2::PopularimeterFrame();
            popm->setEmail("player@example.org");
            popm->setRating(edit.popmRating.value_or(0));
            popm->setCounter(edit.popmCounter.value_or(0));
            id3->addFrame(popm);
        }
        if (edit.artwork) {
            auto* picture = new TagLib::ID3v2::AttachedPictureFrame();
            picture->setMimeType("image/png");
            picture->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
            picture->setPicture(coverBytes());
            id3->addFrame(picture);
        }
    } else if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file)) {
        flac->xiphComment(true);
        if (edit.artwork) {
            auto* picture = new TagLib::FLAC::Picture();
            picture->setMimeType("image/png");
            picture->setType(TagLib::FLAC::Picture::FrontCover);
            picture->setData(coverBytes());
            flac->addPicture(picture);
        }
    } else if (auto* vorbis = dynamic_cast<TagLib::Ogg::Vorbis::File*>(file)) {
        if (edit.artwork) {
            auto* picture = new TagLib::FLAC::Picture();
            picture->setMimeType("image/png");
            picture->setType(TagLib::FLAC::Picture::FrontCover);
            picture->setData(coverBytes());
            // Ogg Vorbis keeps pictures in its comment block, so the picture goes to the tag and
            // not to the file as for FLAC. The tag takes ownership.
            vorbis->tag()->addPicture(picture);
        }
    } else if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(file)) {
        if (edit.mp4Rate)
            mp4->tag()->setItem("rate", TagLib::MP4::Item(TagLib::StringList(tl(*edit.mp4Rate))));
        if (edit.artwork) {
            TagLib::MP4::CoverArtList covers;
            covers.append(TagLib::MP4::CoverArt(TagLib::MP4::CoverArt::PNG, coverBytes()));
            mp4->tag()->setItem("covr", TagLib::MP4::Item(covers));
        }
    }
    if (edit.fmpsRating || edit.fmpsPlaycount) {
        // Read, changed and set back as a whole, because setProperties replaces the full set:
        // passing only the FMPS entries would drop the other tags.
        TagLib::PropertyMap properties = file->properties();
        if (edit.fmpsRating)
            properties.replace("FMPS_RATING", TagLib::StringList(tl(*edit.fmpsRating)));
        if (edit.fmpsPlaycount)
            properties.replace("FMPS_PLAYCOUNT", TagLib::StringList(tl(*edit.fmpsPlaycount)));
        file->setProperties(properties);
    }
    if (TagLib::Tag* tag = ref.tag()) {
        if (edit.title)
            tag->setTitle(tl(*edit.title));
        if (edit.artist)
            tag->setArtist(tl(*edit.artist));
        if (edit.album)
            tag->setAlbum(tl(*edit.album));
    }
    return ref.save();
}

} // namespace songsieve::testing
