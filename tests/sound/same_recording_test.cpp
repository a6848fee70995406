// SPDX-License-Identifier: MIT
// Real audio, made here: sentences spoken by espeak-ng and sounds made by sox, encoded by ffmpeg to
// MP3, AAC, Ogg Vorbis and FLAC at several bit rates, some trimmed at the start; fingerprinted and
// matched as a search does. The same sentence groups in every encoding and trim; different ones
// never do; silence, very short files and files that are no audio get no fingerprint.
#include "sound/audio_fingerprint.h"
#include "sound/recording_matcher.h"
#include "support/generated_audio.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>

using namespace songsieve;
using namespace songsieve::sound;
using namespace songsieve::testing;

namespace {

// Makes encoded and trimmed copies of a few sounds once for the suite, runs them through
// fingerprintFile(), sameRecordingPairs() and connectedGroups(), and compares the groups of file
// names with an expected set. SetUpTestSuite() fills a shared temporary folder and the list made_,
// and SetUp() skips or fails each test according to how that went. A second test gives
// fingerprintFile() input that must yield no fingerprint and checks the status and the reason
// reported.
const char* const kSentences[] = {
    "The quick brown fox jumps over the lazy dog while the farmer watches from the old wooden gate, and the "
    "rain begins to fall on the quiet hills beyond the river.",
    "Seven silver ships sailed slowly past the harbour lights at midnight, carrying spices, letters and a "
    "single violin to a city that nobody remembers any more.",
    "Please remember to water the tomatoes on Tuesday, feed the cat twice a day, and never open the blue "
    "door at the end of the corridor upstairs.",
};

// One generated file: its name, and the recording it is a copy of ("" for none).
struct Made {
    QString name;
    // The tests only ask whether this is empty, to tell if a fingerprint is expected; the groups
    // themselves are written out by hand in the first test.
    QString recording;
};

class GeneratedAudio : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // With a tool missing, dir_ stays null and made_ empty; SetUp() skips each test before
        // path() could use them.
        skip_ = missingAudioTools();
        if (!skip_.isEmpty())
            return;
        dir_ = std::make_unique<QTemporaryDir>();
        auto at = [](const QString& name) { return dir_->filePath(name); };
        // Carries the first failure through the whole setup: once it is false, each later "ok &&
        // ..." skips its tool call, and generated_ ends up false.
        bool ok = true;
        for (int s = 0; s < 3; ++s) {
            const QString r = QStringLiteral("sentence%1").arg(s);
            const QString wav = at(r + QStringLiteral(".wav"));
            ok = ok && speak(QString::fromUtf8(kSentences[s]), wav);
            struct Encoding {
                const char* suffix;
                QStringList args;
                // Seconds cut from the start, at most 2 here. That keeps a copy's duration within
                // the matcher's default tolerance of 5 seconds.
                double trim;
            } encodings[] = {
                {"-64k.mp3", {QStringLiteral("-b:a"), QStringLiteral("64k")}, 0},
                {"-192k.mp3", {QStringLiteral("-b:a"), QStringLiteral("192k")}, 0},
                {"-96k.m4a", {QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"), QStringLiteral("96k")}, 0},
                {"-q2.ogg", {QStringLiteral("-c:a"), QStringLiteral("libvorbis"), QStringLiteral("-q:a"), QStringLiteral("2")}, 0},
                {"-trim1.flac", {}, 1.0},
                {"-trim2-128k.mp3", {QStringLiteral("-b:a"), QStringLiteral("128k")}, 2.0},
                {"-trim1.5-48k.m4a", {QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"), QStringLiteral("48k")}, 1.5},
            };
            for (const Encoding& e : encodings) {
                const QString name = r + QLatin1String(e.suffix);
                ok = ok && encode(wav, at(name), e.args, e.trim);
                // Added even when the encoding failed; the check of generated_ in SetUp() keeps
                // the tests from using such a list.
                made_.push_back({name, r});
            }
        }
        // A sweep, and noise two ways: one noise encoded twice is one recording, another noise is not.
        ok = ok && synthesize({QStringLiteral("9"), QStringLiteral("sine"), QStringLiteral("220-880")}, at(QStringLiteral("sweep.wav")));
        ok = ok && encode(at(QStringLiteral("sweep.wav")), at(QStringLiteral("sweep-96k.mp3")), {QStringLiteral("-b:a"), QStringLiteral("96k")});
        ok = ok && encode(at(QStringLiteral("sweep.wav")), at(QStringLiteral("sweep-trim1.ogg")), {QStringLiteral("-c:a"), QStringLiteral("libvorbis")}, 1.0);
        made_.push_back({QStringLiteral("sweep-96k.mp3"), QStringLiteral("sweep")});
        made_.push_back({QStringLiteral("sweep-trim1.ogg"), QStringLiteral("sweep")});
        ok = ok && synthesize({QStringLiteral("-R"), QStringLiteral("9"), QStringLiteral("pinknoise")}, at(QStringLiteral("noise.wav")));
        ok = ok && encode(at(QStringLiteral("noise.wav")), at(QStringLiteral("noise-128k.mp3")), {QStringLiteral("-b:a"), QStringLiteral("128k")});
        ok = ok && encode(at(QStringLiteral("noise.wav")), at(QStringLiteral("noise.flac")));
        made_.push_back({QStringLiteral("noise-128k.mp3"), QStringLiteral("noise")});
        made_.push_back({QStringLiteral("noise.flac"), QStringLiteral("noise")});
        ok = ok && synthesize({QStringLiteral("9"), QStringLiteral("brownnoise")}, at(QStringLiteral("other-noise.wav")));
        ok = ok && encode(at(QStringLiteral("other-noise.wav")), at(QStringLiteral("other-noise.ogg")), {QStringLiteral("-c:a"), QStringLiteral("libvorbis")});
        // It has no recording because it is the only copy of its noise, yet it is long and loud
        // enough to get a fingerprint.
        made_.push_back({QStringLiteral("other-noise.ogg"), QString()});
        // The unencoded source joins its own copies, so this sentence forms a group of eight while
        // the other two form groups of seven.
        made_.push_back({QStringLiteral("sentence0.wav"), QStringLiteral("sentence0")});
        // Ten seconds of silence in two encodings, and a tone of one second in two: no fingerprints.
        ok = ok && synthesize({QStringLiteral("10"), QStringLiteral("sine"), QStringLiteral("0"), QStringLiteral("vol"), QStringLiteral("0")}, at(QStringLiteral("silence.wav")));
        ok = ok && encode(at(QStringLiteral("silence.wav")), at(QStringLiteral("silence.mp3")));
        ok = ok && encode(at(QStringLiteral("silence.wav")), at(QStringLiteral("silence.flac")));
        ok = ok && synthesize({QStringLiteral("1"), QStringLiteral("sine"), QStringLiteral("440")}, at(QStringLiteral("short.wav")));
        ok = ok && encode(at(QStringLiteral("short.wav")), at(QStringLiteral("short.mp3")));
        ok = ok && encode(at(QStringLiteral("short.wav")), at(QStringLiteral("short.ogg")), {QStringLiteral("-c:a"), QStringLiteral("libvorbis")});
        for (const char* name : {"silence.mp3", "silence.flac", "short.mp3", "short.ogg"})
            made_.push_back({QString::fromLatin1(name), QString()});
        // Set only at the very end, so the early return above leaves it false.
        generated_ = ok;
    }
    // Destroying the QTemporaryDir deletes the folder with the generated files.
    static void TearDownTestSuite() { dir_.reset(); }

    void SetUp() override
    {
        // The skip has to come before the assertion: without the tools generated_ is false as
        // well, and the test would be reported as failed rather than skipped.
        if (!skip_.isEmpty())
            GTEST_SKIP() << audioToolsSkipReason(skip_).toStdString();
        ASSERT_TRUE(generated_) << "the audio tools failed to make the test audio";
    }

    static QByteArray path(const QString& name) { return QFile::encodeName(dir_->filePath(name)); }

    // GoogleTest builds a new fixture object for each test, so what the suite setup makes has to
    // live in static members.
    static inline QStringList skip_;
    static inline std::unique_ptr<QTemporaryDir> dir_;
    static inline std::vector<Made> made_;
    static inline bool generated_ = false;
};

} // namespace

TEST_F(GeneratedAudio, SameRecordingGroupsInEveryEncodingAndTrimAndNothingElseDoes)
{
    std::vector<Fingerprint> prints;
    std::vector<FingerprintView> views;
    // Maps a position in views back to one in made_, since files without a fingerprint get no
    // view. If file 3 had none, view 3 would be file 4.
    std::vector<size_t> madeOf;
    for (size_t i = 0; i < made_.size(); ++i) {
        prints.push_back(fingerprintFile(path(made_[i].name)));
        // "other-noise.ogg" names no recording but must have a fingerprint, so it is let in by its
        // prefix; "silence.mp3" meets neither condition and must have none.
        const bool expectPrint = made_[i].recording.size() > 0 || made_[i].name.startsWith(QLatin1String("other"));
        EXPECT_EQ(prints.back().usable(), expectPrint) << made_[i].name.toStdString() << ": "
                                                       << describeNoFingerprint(prints.back()).toStdString();
    }
    // A second loop, because each view points into the items of an entry in prints: the views are
    // taken once prints has stopped growing, and prints must stay unchanged until the matching is
    // done.
    for (size_t i = 0; i < made_.size(); ++i)
        if (prints[i].usable()) {
            views.push_back({prints[i].items.data(), std::uint32_t(prints[i].items.size()), prints[i].durationSeconds});
            madeOf.push_back(i);
        }
    // Sets of sets, so neither the order of the groups nor that of the names within one affects
    // the comparison.
    std::set<std::set<QString>> found;
    for (const auto& group : connectedGroups(std::uint32_t(views.size()), sameRecordingPairs(views, MatchOptions{}))) {
        std::set<QString> names;
        for (std::uint32_t m : group)
            names.insert(made_[madeOf[m]].name);
        found.insert(names);
    }
    // These five groups hold 26 of the 27 files expected to have a fingerprint. The one left over
    // is "other-noise.ogg": it should match nothing, and connectedGroups() leaves singles out.
    const std::set<std::set<QString>> expected{
        {"sentence0-64k.mp3", "sentence0-192k.mp3", "sentence0-96k.m4a", "sentence0-q2.ogg", "sentence0-trim1.flac",
         "sentence0-trim2-128k.mp3", "sentence0-trim1.5-48k.m4a", "sentence0.wav"},
        {"sentence1-64k.mp3", "sentence1-192k.mp3", "sentence1-96k.m4a", "sentence1-q2.ogg", "sentence1-trim1.flac",
         "sentence1-trim2-128k.mp3", "sentence1-trim1.5-48k.m4a"},
        {"sentence2-64k.mp3", "sentence2-192k.mp3", "sentence2-96k.m4a", "sentence2-q2.ogg", "sentence2-trim1.flac",
         "sentence2-trim2-128k.mp3", "sentence2-trim1.5-48k.m4a"},
        {"sweep-96k.mp3", "sweep-trim1.ogg"},
        {"noise-128k.mp3", "noise.flac"},
    };
    EXPECT_EQ(found, expected);
}

TEST_F(GeneratedAudio, SilenceShortFilesAndNonAudioGetNoFingerprintAndSaySo)
{
    // The name ends in .mp3 on purpose: the result has to come from the content, not from the
    // extension.
    QFile text(dir_->filePath(QStringLiteral("notes.mp3")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("These are my notes, not a song.\n");
    text.close();
    // The first 3000 bytes of an MP3 file: its start decodes, the rest is missing.
    QFile whole(dir_->filePath(QStringLiteral("sentence1-192k.mp3")));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    QFile cut(dir_->filePath(QStringLiteral("cut.mp3")));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    // At 192 kbit/s, 3000 bytes hold about 3000 * 8 / 192000 = 0.125 seconds of sound, far below
    // the 3 seconds a fingerprint needs.
    cut.write(whole.read(3000));
    // Closed before the cases run, so that the buffered bytes are in the file when
    // fingerprintFile() opens it by path.
    cut.close();

    struct Case {
        const char* name;
        Fingerprint::Status status;
        const char* reason; // what the user is told, or its start
    } cases[] = {
        {"silence.mp3", Fingerprint::Status::Silent, "silent"},
        {"silence.flac", Fingerprint::Status::Silent, "silent"},
        {"short.mp3", Fingerprint::Status::TooShort, "shorter than 3 seconds"},
        {"short.ogg", Fingerprint::Status::TooShort, "shorter than 3 seconds"},
        {"cut.mp3", Fingerprint::Status::TooShort, "shorter than 3 seconds"},
        {"notes.mp3", Fingerprint::Status::Undecodable, "not an audio file FFmpeg can read"},
        {"no such file.mp3", Fingerprint::Status::Undecodable, "cannot open the file"},
    };
    // The silent files last ten seconds, so their status cannot be due to length, and the short
    // ones hold an audible tone, so theirs cannot be due to silence. The notes and the absent file
    // share a status and differ only in the reason, which is why the text is checked too.
    for (const Case& c : cases) {
        const Fingerprint f = fingerprintFile(path(QString::fromLatin1(c.name)));
        EXPECT_EQ(int(f.status), int(c.status)) << c.name;
        EXPECT_TRUE(f.items.empty()) << c.name;
        EXPECT_TRUE(describeNoFingerprint(f).startsWith(QLatin1String(c.reason)))
            << c.name << ": " << describeNoFingerprint(f).toStdString();
    }
    // Durations as decoded: a trimmed copy is shorter by its trim.
    EXPECT_NEAR(fingerprintFile(path(QStringLiteral("sentence0-trim2-128k.mp3"))).durationSeconds + 2.0,
                fingerprintFile(path(QStringLiteral("sentence0.wav"))).durationSeconds, 0.1);
}
