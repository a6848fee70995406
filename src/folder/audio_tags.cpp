// SPDX-License-Identifier: MIT
#include "folder/audio_tags.h"

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/popularimeterframe.h>
#include <taglib/tag.h>
#include <taglib/tpropertymap.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace songsieve {

namespace {

QString qstring(const TagLib::String& s) { return QString::fromStdWString(s.toWString()).trimmed(); }

// The first value of a property (FMPS_RATING and the like, whatever tag format holds it).
QString firstProperty(const TagLib::PropertyMap& properties, const char* key)
{
    const auto it = properties.find(key);
    if (it == properties.end() || it->second.isEmpty())
        return {};
    return qstring(it->second.front());
}

// The two flags belong to the caller and are set only when a value above 0 was found, so that the
// FMPS values can later fill in just what is still open. A null tag changes nothing.
void readId3v2(TagLib::ID3v2::Tag* tag, AudioFileTags& out, bool& ratingFound, bool& countFound)
{
    if (!tag)
        return;
    const auto& frames = tag->frameListMap();
    if (const auto it = frames.find("APIC"); it != frames.end() && !it->second.isEmpty())
        out.hasArtwork = true;
    const auto it = frames.find("POPM");
    if (it == frames.end())
        return;
    // Several players may each have left a popularimeter (one per e-mail address): the first that
    // holds a rating gives it, and the first that counts plays gives the count.
    for (TagLib::ID3v2::Frame* frame : it->second) {
        // The frame list holds base-class pointers, so the cast checks that this really is a
        // popularimeter before its rating and counter are read.
        const auto* popm = dynamic_cast<TagLib::ID3v2::PopularimeterFrame*>(frame);
        if (!popm)
            continue;
        // A 0 stands for an unknown rating in this frame, so the search goes on: frames with 0 and
        // then 196 give a rating of 80. The count is looked for separately and may come from
        // another frame.
        if (!ratingFound && popm->rating() > 0) {
            out.rating = ratingFromPopularimeter(popm->rating());
            ratingFound = true;
        }
        if (!countFound && popm->counter() > 0) {
            out.playCount = qint64(popm->counter());
            countFound = true;
        }
    }
}

bool apeHasArtwork(TagLib::APE::Tag* tag)
{
    return tag && tag->itemListMap().contains("COVER ART (FRONT)");
}

} // namespace

// Turns the popularimeter's 1..255 into whole stars at 20 points each: 1 gives 20, 64 gives 40,
// 128 gives 60, 196 gives 80 and 255 gives 100. Values of 0 or less mean no rating.
int ratingFromPopularimeter(int value)
{
    if (value <= 0)
        return 0;
    if (value < 32)
        return 20;
    if (value < 96)
        return 40;
    if (value < 160)
        return 60;
    if (value < 224)
        return 80;
    return 100;
}

// Scales 0.0..1.0 to 0..100 without rounding to whole stars, so "0.85" gives 85. The text "0" is a
// real rating of 0, whereas empty text, a non-number or a value out of range gives no result, and
// the caller then keeps what it has.
std::optional<int> ratingFromFmps(const QString& text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < 0.0 || value > 1.0)
        return std::nullopt;
    return int(std::lround(value * 100.0));
}

std::optional<qint64> playCountFromFmps(const QString& text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    // The count is read as a decimal, so "3.0" gives 3. The upper limit lies below 2^53, up to
    // which a double holds whole numbers exactly, and keeps llround within the range of qint64.
    if (!ok || !std::isfinite(value) || value < 0.0 || value > 9.0e15)
        return std::nullopt;
    return qint64(std::llround(value));
}

std::optional<AudioFileTags> readAudioFileTags(const QByteArray& path, QString* error)
{
    auto fail = [&](const QString& why) -> std::optional<AudioFileTags> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    // TagLib says only that it could not read the file; the system says why it cannot be opened.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    ::close(fd);

    // The FileRef owns the file object and its tags, so the pointers taken below are valid only
    // while `ref` lives. The results are copied into `out`, which does not depend on it.
    TagLib::FileRef ref(path.constData(), true, TagLib::AudioProperties::Average);
    if (ref.isNull() || !ref.file() || !ref.file()->isValid())
        return fail(QStringLiteral("no audio file whose tags can be read"));

    AudioFileTags out;
    if (const TagLib::Tag* tag = ref.tag()) {
        out.title = qstring(tag->title());
        out.artist = qstring(tag->artist());
        out.album = qstring(tag->album());
    }
    if (const TagLib::AudioProperties* audio = ref.audioProperties()) {
        // Negative figures are raised to 0, so that the test below has to look for 0 alone.
        out.durationMs = std::max(0, audio->lengthInMilliseconds());
        out.bitRate = std::max(0, audio->bitrate());
    }
    // A file named as music that holds no audio stream TagLib can find (a broken download, another
    // kind of file) is no file whose values can be trusted.
    if (out.durationMs == 0 && out.bitRate == 0)
        return fail(QStringLiteral("no audio stream can be found in it"));

    TagLib::File* file = ref.file();
    bool ratingFound = false;
    bool countFound = false;
    // Pictures and ratings are not part of TagLib's general Tag, so the concrete format is found
    // by casting. The Ogg branch tests the tag and not the file, which lets one branch serve
    // several formats.
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file)) {
        if (mpeg->hasID3v2Tag())
            readId3v2(mpeg->ID3v2Tag(), out, ratingFound, countFound);
        // An MP3 can carry both kinds of tag. The "or" keeps a picture already found in the ID3v2
        // tag when the APE tag has none.
        out.hasArtwork = out.hasArtwork || (mpeg->hasAPETag() && apeHasArtwork(mpeg->APETag()));
    } else if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*>(file)) {
        if (aiff->hasID3v2Tag())
            readId3v2(aiff->tag(), out, ratingFound, countFound);
    } else if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file)) {
        if (wav->hasID3v2Tag())
            readId3v2(wav->ID3v2Tag(), out, ratingFound, countFound);
    } else if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file)) {
        out.hasArtwork = !flac->pictureList().isEmpty()
                         || (flac->hasXiphComment() && !flac->xiphComment()->pictureList().isEmpty());
        if (flac->hasID3v2Tag())
            readId3v2(flac->ID3v2Tag(), out, ratingFound, countFound);
    } else if (auto* xiph = dynamic_cast<TagLib::Ogg::XiphComment*>(file->tag())) {
        // Vorbis, Opus, Speex and Ogg FLAC keep their pictures in the comment.
        out.hasArtwork = !xiph->pictureList().isEmpty();
    } else if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(file)) {
        if (TagLib::MP4::Tag* tag = mp4->tag()) {
            const auto& items = tag->itemMap();
            if (const auto it = items.find("covr"); it != items.end())
                out.hasArtwork = !it->second.toCoverArtList().isEmpty();
            if (const auto it = items.find("rate"); it != items.end()) {
                // Written as text ("80") by most, as an integer by some.
                const TagLib::StringList texts = it->second.toStringList();
                bool ok = false;
                // `ok` is set only when there is text, so an empty list has to be let through
                // separately for the integer form. Text that is no number is dropped, and 0 counts
                // as no rating in either form, which leaves the rating open for FMPS. A value of
                // 150 is stored as 100.
                const int value = texts.isEmpty() ? it->second.toInt() : qstring(texts.front()).toInt(&ok);
                if ((ok || texts.isEmpty()) && value > 0) {
                    out.rating = std::clamp(value, 0, 100);
                    ratingFound = true;
                }
            }
        }
    } else if (auto* ape = dynamic_cast<TagLib::APE::File*>(file)) {
        out.hasArtwork = ape->hasAPETag() && apeHasArtwork(ape->APETag());
    } else if (auto* wavpack = dynamic_cast<TagLib::WavPack::File*>(file)) {
        out.hasArtwork = wavpack->hasAPETag() && apeHasArtwork(wavpack->APETag());
    } else if (auto* mpc = dynamic_cast<TagLib::MPC::File*>(file)) {
        out.hasArtwork = mpc->hasAPETag() && apeHasArtwork(mpc->APETag());
    } else if (auto* asf = dynamic_cast<TagLib::ASF::File*>(file)) {
        out.hasArtwork = asf->tag() && asf->tag()->attributeListMap().contains("WM/Picture");
    }

    // The free-form FMPS values, in Xiph comments, APE items or ID3v2 user texts.
    if (!ratingFound || !countFound) {
        // Values found in the format's own frames take precedence, and FMPS fills in only what is
        // missing: a file can get its rating from a popularimeter and its play count from here.
        // The properties are not gathered when both are already known.
        const TagLib::PropertyMap properties = file->properties();
        if (!ratingFound)
            if (const auto rating = ratingFromFmps(firstProperty(properties, "FMPS_RATING")))
                out.rating = *rating;
        if (!countFound)
            if (const auto count = playCountFromFmps(firstProperty(properties, "FMPS_PLAYCOUNT")))
                out.playCount = *count;
    }
    return out;
}

} // namespace songsieve
