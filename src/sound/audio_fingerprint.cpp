// SPDX-License-Identifier: MIT
// The listening module: decoding with FFmpeg's libraries and fingerprinting with Chromaprint, built
// as a library of its own that the programs load when they first listen (listening_module.h).
#include "sound/listening_module.h"

#include <chromaprint.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <cmath>
#include <memory>
#include <mutex>

namespace songsieve::sound {

namespace {

// Chromaprint works at this rate and on one channel; giving it audio in that form spares its own
// resampling.
constexpr int kRate = 11025;

// av_strerror writes a generic text even for a code it has no message for, so the result is
// readable for unknown codes too.
QString avError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

// FFmpeg's free functions take the address of a pointer so they can null it. Here they null only
// the deleter's own copy, which is enough because unique_ptr is giving up its pointer anyway.
struct FormatCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecFreer {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct SwrFreer {
    void operator()(SwrContext* c) const { swr_free(&c); }
};
struct PacketFreer {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFreer {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct ChromaprintFreer {
    void operator()(ChromaprintContext* c) const { chromaprint_free(c); }
};

// Feeds Chromaprint and keeps the level of what it was fed.
class Listener {
public:
    // The context is started here for mono at kRate, so feed() may be called at once and any
    // number of times. finish() ends the stream and comes last.
    Listener() : context_(chromaprint_new(CHROMAPRINT_ALGORITHM_DEFAULT))
    {
        chromaprint_start(context_.get(), kRate, 1);
    }
    void feed(const std::int16_t* samples, int count)
    {
        // The sum of squares is kept in a double because it soon outgrows an int: 120 seconds are
        // 1,323,000 samples, each adding up to 2^30.
        for (int i = 0; i < count; ++i)
            energy_ += double(samples[i]) * samples[i];
        fed_ += count;
        chromaprint_feed(context_.get(), samples, count);
    }
    long long fed() const { return fed_; }
    // Root mean square scaled to 0..1: samples that all have magnitude 3277 give about 0.1.
    // Nothing fed gives 0, which also avoids dividing by zero.
    double level() const { return fed_ == 0 ? 0 : std::sqrt(energy_ / double(fed_)) / 32768.0; }
    std::vector<std::uint32_t> finish()
    {
        chromaprint_finish(context_.get());
        std::uint32_t* raw = nullptr;
        int size = 0;
        std::vector<std::uint32_t> items;
        // Chromaprint allocates the raw array, so it is copied into the vector and given back with
        // chromaprint_dealloc. When there is no fingerprint the vector stays empty.
        if (chromaprint_get_raw_fingerprint(context_.get(), &raw, &size) == 1 && raw) {
            items.assign(raw, raw + size);
            chromaprint_dealloc(raw);
        }
        return items;
    }

private:
    std::unique_ptr<ChromaprintContext, ChromaprintFreer> context_;
    double energy_ = 0;
    long long fed_ = 0;
};


// Chromaprint is told the caller's rate and resamples by itself, unlike the file path, which feeds
// it audio already at kRate. No length or silence check is made here; audio too short for a single
// item gives an empty vector.
std::vector<std::uint32_t> samplesFingerprint(const std::int16_t* samples, size_t count, int sampleRate)
{
    std::unique_ptr<ChromaprintContext, ChromaprintFreer> c(chromaprint_new(CHROMAPRINT_ALGORITHM_DEFAULT));
    chromaprint_start(c.get(), sampleRate, 1);
    chromaprint_feed(c.get(), samples, int(count));
    chromaprint_finish(c.get());
    std::uint32_t* raw = nullptr;
    int size = 0;
    std::vector<std::uint32_t> items;
    if (chromaprint_get_raw_fingerprint(c.get(), &raw, &size) == 1 && raw) {
        items.assign(raw, raw + size);
        chromaprint_dealloc(raw);
    }
    return items;
}

// Opens the container, picks its audio stream, then decodes packet by packet into the Listener
// until maxSeconds are heard or the file ends. Duration and level are judged before the
// fingerprint is taken, so items is filled only for files that pass both. Everything FFmpeg
// allocates is held by a unique_ptr, which is what makes the many early returns possible.
Fingerprint fileFingerprint(const QByteArray& path, const FingerprintOptions& options)
{
    // The libraries' own warnings about damaged files would go to standard error, which is the user's
    // console or the program's log; what matters reaches them as a file's reason instead.
    static std::once_flag quiet;
    // The log level is global to FFmpeg in the process, and files may be decoded on several
    // threads, so it is set once.
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_FATAL); });

    Fingerprint result;
    auto fail = [&](const QString& why) {
        result.status = Fingerprint::Status::Undecodable;
        result.error = why;
        result.items.clear();
        return result;
    };

    // Only the file itself: the name goes to the file protocol (never read as an address of another
    // kind), and no demuxer may open anything but local files (a playlist naming a web address).
    AVDictionary* openOptions = nullptr;
    // The dictionary stays ours after the open call, which leaves in it the options it did not
    // use. It is therefore freed before rc is looked at, on success and failure alike.
    av_dict_set(&openOptions, "protocol_whitelist", "file", 0);
    AVFormatContext* rawFormat = nullptr;
    const QByteArray url = QByteArrayLiteral("file:") + path;
    int rc = avformat_open_input(&rawFormat, url.constData(), nullptr, &openOptions);
    av_dict_free(&openOptions);
    // Errors of the file system are told apart from errors of the content: a missing file reports
    // that it cannot be opened, a text file that it is no audio file.
    if (rc == AVERROR(ENOENT) || rc == AVERROR(EACCES) || rc == AVERROR(EISDIR) || rc == AVERROR(EIO))
        return fail(QStringLiteral("cannot open the file: %1").arg(avError(rc)));
    if (rc < 0)
        return fail(QStringLiteral("not an audio file FFmpeg can read: %1").arg(avError(rc)));
    // Ownership is taken only now because a failed avformat_open_input has already freed the
    // context.
    std::unique_ptr<AVFormatContext, FormatCloser> format(rawFormat);
    // Some formats do not describe their streams in a header; this reads ahead into the packets to
    // fill in what the decoder needs.
    if ((rc = avformat_find_stream_info(format.get(), nullptr)) < 0)
        return fail(QStringLiteral("not an audio file FFmpeg can read: %1").arg(avError(rc)));
    const AVCodec* codec = nullptr;
    const int stream = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (stream < 0 || !codec)
        return fail(stream == AVERROR_DECODER_NOT_FOUND ? QStringLiteral("no decoder for its audio")
                                                        : QStringLiteral("no audio in the file"));
    AVStream* audio = format->streams[stream];
    std::unique_ptr<AVCodecContext, CodecFreer> decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), audio->codecpar) < 0)
        return fail(QStringLiteral("cannot set up the decoder"));
    decoder->thread_count = 1; // the files are decoded side by side, one thread each
    if ((rc = avcodec_open2(decoder.get(), codec, nullptr)) < 0)
        return fail(QStringLiteral("cannot open the decoder: %1").arg(avError(rc)));

    std::unique_ptr<SwrContext, SwrFreer> resampler;
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    // Set up from a decoded frame rather than from the container, since the frame shows the rate,
    // format and channels the decoder really delivers. A frame without a channel layout gets the
    // default one for the decoder's channel count, or mono if that is unknown too.
    auto makeResampler = [&](const AVFrame* frame) -> bool {
        SwrContext* swr = nullptr;
        AVChannelLayout in{};
        if (frame->ch_layout.nb_channels > 0)
            av_channel_layout_copy(&in, &frame->ch_layout);
        else
            av_channel_layout_default(&in, decoder->ch_layout.nb_channels > 0 ? decoder->ch_layout.nb_channels : 1);
        const int made = swr_alloc_set_opts2(&swr, &mono, AV_SAMPLE_FMT_S16, kRate, &in, AVSampleFormat(frame->format),
                                             frame->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&in);
        resampler.reset(swr);
        if (made < 0)
            return false;
        // A short filter is plenty for a fingerprint, which hears nothing above 3.5 kHz, and far
        // cheaper than the default made for listening.
        av_opt_set_int(swr, "filter_size", 4, 0);
        av_opt_set_int(swr, "phase_shift", 6, 0);
        av_opt_set_int(swr, "linear_interp", 0, 0);
        return swr_init(swr) >= 0;
    };

    Listener listener;
    // The limit counted in output samples: 120 seconds give 1,323,000. The cast comes first so
    // that the product is computed in 64 bits.
    const long long wanted = (long long)options.maxSeconds * kRate;
    std::vector<std::int16_t> out;
    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
    int inRate = 0, inFormat = -1, inChannels = 0;
    bool enough = false;
    int badPackets = 0;
    // Takes every frame the decoder has ready, converts it and feeds the listener. A negative rc,
    // whether more input is needed or the stream has ended, is the normal way out and returns
    // true; false means only that resampling failed. It shares rc with the read loop, which sets
    // it again before testing it.
    auto drain = [&]() -> bool {
        while ((rc = avcodec_receive_frame(decoder.get(), frame.get())) >= 0) {
            // A stream can change rate, format or channel count midway. The old resampler would
            // misread such frames, so a new one is built.
            if (!resampler || frame->sample_rate != inRate || frame->format != inFormat
                || frame->ch_layout.nb_channels != inChannels) {
                if (!makeResampler(frame.get()))
                    return false;
                inRate = frame->sample_rate;
                inFormat = frame->format;
                inChannels = frame->ch_layout.nb_channels;
            }
            // An upper bound that includes samples the resampler still holds from earlier frames.
            // A negative error value is clamped to zero before it sizes the buffer.
            const int room = swr_get_out_samples(resampler.get(), frame->nb_samples);
            out.resize(size_t(std::max(room, 0)) + 32);
            std::uint8_t* dst = reinterpret_cast<std::uint8_t*>(out.data());
            const int got = swr_convert(resampler.get(), &dst, int(out.size()),
                                        const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples);
            av_frame_unref(frame.get());
            if (got < 0)
                return false;
            // Cuts the last block to the limit: with 1,322,500 samples fed and 1,024 converted,
            // only 500 are taken. Later frames of the same drain then add nothing.
            const long long take = std::min<long long>(got, wanted - listener.fed());
            if (take > 0)
                listener.feed(out.data(), int(take));
            if (listener.fed() >= wanted)
                enough = true;
        }
        return true;
    };
    while (!enough && (rc = av_read_frame(format.get(), packet.get())) >= 0) {
        if (packet->stream_index == stream) {
            const int sent = avcodec_send_packet(decoder.get(), packet.get());
            // A damaged packet is skipped, and the 51st in one file gives up. The count is for the
            // whole file, not for a run of bad packets.
            if (sent < 0 && sent != AVERROR(EAGAIN) && ++badPackets > 50) {
                av_packet_unref(packet.get());
                return fail(QStringLiteral("the audio cannot be decoded: %1").arg(avError(sent)));
            }
            if (!drain()) {
                av_packet_unref(packet.get());
                return fail(QStringLiteral("the audio cannot be converted"));
            }
        }
        av_packet_unref(packet.get());
    }
    // Without enough audio the loop ended on a failed read, so rc is av_read_frame's here and not
    // drain()'s. A read error counts only if nothing was heard; otherwise the part already decoded
    // is used.
    if (!enough) {
        if (rc < 0 && rc != AVERROR_EOF && listener.fed() == 0)
            return fail(QStringLiteral("cannot read the file: %1").arg(avError(rc)));
        // A null packet tells the decoder that no more input comes, so it releases the frames it
        // was holding back.
        avcodec_send_packet(decoder.get(), nullptr);
        if (!drain())
            return fail(QStringLiteral("the audio cannot be converted"));
    }
    // No sound and bad packets means undecodable. No sound without bad packets goes on with a
    // duration of 0 and normally ends as too short.
    if (listener.fed() == 0 && badPackets > 0)
        return fail(QStringLiteral("the audio cannot be decoded"));

    const double decodedSeconds = double(listener.fed()) / kRate;
    double containerSeconds = 0;
    // The stream's own duration, in its time base, is preferred; the container's, in AV_TIME_BASE
    // units, is the fallback. A 300-second song stopped at 120 decoded seconds is thus reported as
    // 300.
    if (audio->duration > 0 && audio->time_base.den > 0)
        containerSeconds = double(audio->duration) * av_q2d(audio->time_base);
    else if (format->duration > 0)
        containerSeconds = double(format->duration) / AV_TIME_BASE;
    // What was decoded is the truth for a file heard to its end; a file cut short of its length is
    // known by the container's.
    result.durationSeconds = enough && containerSeconds > decodedSeconds ? containerSeconds : decodedSeconds;
    if (result.durationSeconds < options.minSeconds) {
        result.status = Fingerprint::Status::TooShort;
        return result;
    }
    if (listener.level() < options.silenceLevel) {
        result.status = Fingerprint::Status::Silent;
        return result;
    }
    result.items = listener.finish();
    // Audio can pass minSeconds, when that is set low, and still be too short for Chromaprint to
    // produce one item.
    result.status = result.items.empty() ? Fingerprint::Status::TooShort : Fingerprint::Status::Ok;
    return result;
}

} // namespace

} // namespace songsieve::sound

// C linkage keeps the name unmangled and default visibility exports it, because the loader looks
// it up with dlsym by exactly this name. The static table is never destroyed before the library
// is, so callers may keep the pointer.
extern "C" __attribute__((visibility("default"))) const songsieve::sound::ListeningModule* songsieve_listening_module()
{
    using namespace songsieve::sound;
    static const ListeningModule module{kListeningModuleVersion, &fileFingerprint, &samplesFingerprint};
    return &module;
}
