// SPDX-License-Identifier: MIT
// The grouping worker of a search by sound, on the test's thread: which records take part, the groups
// it hands over (with and without tag criteria), the files it tells about, the cache it fills, and a
// cancelled search. The files are the demo's tunes, written by the program itself.
#include "app/demo_library.h"
#include "library/worker_recorder.h"
#include "sound/fingerprint_cache.h"
#include "sound/sound_grouping_proc.h"
#include "support/byte_files.h"

#include "core/conversions.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace songsieve::testing {
namespace {

class SoundGroupingTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    FakePlatform fake;
    MessageRecorder recorder;
    std::shared_ptr<TrackList> list = std::make_shared<TrackList>();

    QString file(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    void add(const QString& pid, const QString& name, const QString& location, bool dead = false)
    {
        TrackRecord r = TrackRecord::xmlInitial();
        r.pid = pid;
        r.name = name;
        r.artist = QStringLiteral("Artist");
        r.location = location;
        r.isdead = dead;
        list->push_back(makeTrack(std::move(r)));
    }
    std::shared_ptr<SoundGroupingProc> worker(SearchParameters p)
    {
        p.issamesound = true;
        SoundSearchOptions options;
        options.cachePath = dir.filePath(QStringLiteral("cache/fingerprints.db"));
        options.threads = 2;
        return std::make_shared<SoundGroupingProc>(WorkerContext{fake.platform(), recorder.channel}, list,
                                                   std::make_shared<const SearchParameters>(p), options);
    }
    // "pid:gid" of every "step2", in the order handed over.
    QStringList handed() const
    {
        QStringList out;
        for (const auto& m : recorder.messages)
            if (m.name == QLatin1String("step2"))
                out << m.record->pid + QLatin1Char(':') + m.gidWhenPosted;
        return out;
    }
    void fillLibrary()
    {
        const QString a0 = file(QStringLiteral("a0.wav"), demoTuneWav(1, 0));
        add(QStringLiteral("P1"), QStringLiteral("Track 01"), a0);
        add(QStringLiteral("Q1"), QStringLiteral("Other"), file(QStringLiteral("b0.wav"), demoTuneWav(2, 0)));
        add(QStringLiteral("P2"), QStringLiteral("Song"), file(QStringLiteral("a1.wav"), demoTuneWav(1, 1)));
        add(QStringLiteral("P1"), QStringLiteral("Track 01"), a0); // the same track listed again
        add(QStringLiteral("D1"), QStringLiteral("Song"), a0, true); // dead: takes no part
        QByteArray quiet = demoTuneWav(3, 0);
        quiet.fill(char(128), 44 + 6 * 8000);
        quiet.replace(0, 44, demoTuneWav(3, 0).left(44)); // the same header, nothing but silence
        add(QStringLiteral("S1"), QStringLiteral("Song"), file(QStringLiteral("quiet.wav"), quiet));
        // The script reader's locations are HFS paths of the boot volume.
        const QString a2 = file(QStringLiteral("a2.wav"), demoTuneWav(1, 2));
        add(QStringLiteral("P3"), QStringLiteral("Song"), QStringLiteral("Macintosh HD") + QString(a2).replace(QLatin1Char('/'), QLatin1Char(':')));
        // A name whose bytes are no UTF-8 (Latin-1 "é"): the file is the one those bytes name.
        const QByteArray latin1 = QFile::encodeName(dir.path()) + "/b1-caf\xE9.wav";
        EXPECT_TRUE(writeBytesNamed(latin1, demoTuneWav(2, 1)));
        add(QStringLiteral("Q2"), QStringLiteral("Other"), fileNameFromBytes(latin1));
        add(QStringLiteral("N1"), QStringLiteral("Song"), dir.filePath(QStringLiteral("gone.wav")));
        add(QStringLiteral("P4"), QStringLiteral("Track 01"), a0); // another entry for P1's file: a copy
    }
};

} // namespace

TEST_F(SoundGroupingTest, GroupsTheCopiesInListOrderAndTellsWhatItCouldNotHear)
{
    struct Case {
        const char* criteria;
        QStringList expected;
    } cases[] = {
        {"", {"P1:1", "P2:1", "P3:1", "P4:1", "Q1:2", "Q2:2"}},
        // "Track 01" is not "Song": the tune's copies are two groups, in the order of their first.
        {"name", {"P1:1", "P4:1", "Q1:2", "Q2:2", "P2:3", "P3:3"}},
        {"name,artist", {"P1:1", "P4:1", "Q1:2", "Q2:2", "P2:3", "P3:3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.criteria);
        recorder.messages.clear();
        list->clear();
        fillLibrary();
        SearchParameters p;
        p.issamename = QString::fromLatin1(c.criteria).contains(QLatin1String("name"));
        p.issameartist = QString::fromLatin1(c.criteria).contains(QLatin1String("artist"));
        worker(p)->main();
        EXPECT_EQ(handed(), c.expected);
        EXPECT_EQ(recorder.finals(), QStringList{QStringLiteral("buildFinish")});
        EXPECT_TRUE(list->empty());
        QStringList skipped;
        for (const auto& m : recorder.messages)
            if (m.name == QLatin1String("soundSkipped"))
                skipped << m.record->pid;
        EXPECT_EQ(skipped, (QStringList{QStringLiteral("S1"), QStringLiteral("N1")}));
        int progress = 0;
        for (int n : recorder.prgs())
            progress += n;
        EXPECT_EQ(progress, 6) << "one for each file heard or found in the cache";
    }
    EXPECT_TRUE(fake.log->contains(QStringLiteral("No fingerprint for ") + dir.filePath(QStringLiteral("quiet.wav")) +
                                   QStringLiteral(": silent")));
    // What was heard is kept, the silence with its reason.
    sound::FingerprintCache cache(dir.filePath(QStringLiteral("cache/fingerprints.db")));
    const auto quiet = cache.find(*sound::identifyFile(QFile::encodeName(dir.filePath(QStringLiteral("quiet.wav")))), 120);
    ASSERT_TRUE(quiet);
    EXPECT_EQ(int(quiet->status), int(sound::Fingerprint::Status::Silent));
    EXPECT_TRUE(cache.find(*sound::identifyFile(QFile::encodeName(dir.filePath(QStringLiteral("a1.wav")))), 120));
}

TEST_F(SoundGroupingTest, ACancelledSearchHandsNothingOverAndKeepsNothingItDidNotHear)
{
    fillLibrary();
    auto w = worker(SearchParameters{});
    w->cancel();
    w->main();
    EXPECT_EQ(handed(), QStringList{});
    EXPECT_EQ(recorder.finals(), QStringList{QStringLiteral("addCancel")});
    sound::FingerprintCache cache(dir.filePath(QStringLiteral("cache/fingerprints.db")));
    EXPECT_FALSE(cache.find(*sound::identifyFile(QFile::encodeName(dir.filePath(QStringLiteral("a1.wav")))), 120));
}

} // namespace songsieve::testing
