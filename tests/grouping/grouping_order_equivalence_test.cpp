// The grouping worker sorts and splits into runs exactly as its public comparator and IsSameTag
// decide, for texts whose case folding is tricky (non-ASCII letters, letters outside the BMP, letters
// whose fold is not their lower case), short and long, with a NUL unit among them.

#include "grouping/build_result_proc.h"
#include "library/worker_recorder.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>
#include <algorithm>

namespace songsieve::testing {
namespace {

QString randomText(QRandomGenerator& random, const QString& stem)
{
    // Plain letters, accented and Greek letters, the Kelvin and Ångström signs, the long s, sharp s,
    // dotted and dotless i, final sigma, Deseret and Osage letters (surrogate pairs), a lone surrogate.
    static const QStringList pieces = {
        QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("b"), QStringLiteral("B"), QStringLiteral(" "),
        QStringLiteral("\u00e9"), QStringLiteral("\u00c9"), QStringLiteral("\u00df"), QStringLiteral("\u1e9e"),
        QStringLiteral("\u017f"), QStringLiteral("s"), QStringLiteral("S"), QStringLiteral("\u212a"),
        QStringLiteral("k"), QStringLiteral("\u212b"), QStringLiteral("\u00e5"), QStringLiteral("\u0130"),
        QStringLiteral("\u0131"), QStringLiteral("i"), QStringLiteral("I"), QStringLiteral("\u03c3"),
        QStringLiteral("\u03c2"), QStringLiteral("\u03a3"), QStringLiteral("\u0345"), QStringLiteral("\u13a0"),
        QStringLiteral("\uab70"), QString::fromUcs4(U"\U00010400"), QString::fromUcs4(U"\U00010428"),
        QString::fromUcs4(U"\U000104b0"), QString::fromUcs4(U"\U000104d8"), QString(QChar(0xd801)),
        QStringLiteral("\u6771"), QStringLiteral("\u00ff"), QStringLiteral("\u0178"), QString(QChar(0))};
    QString text = stem;
    const int length = int(random.bounded(0, 4));
    for (int i = 0; i < length; ++i)
        text += pieces[random.bounded(int(pieces.size()))];
    return text;
}

struct Criteria {
    const char* label;
    bool name, artist, album, time;
};

TEST(GroupingOrderEquivalence, SortsAndSplitsAsTheComparatorAndIsSameTagDecide)
{
    const Criteria criteria[] = {
        {"name", true, false, false, false},
        {"name artist", true, true, false, false},
        {"artist album", false, true, true, false},
        {"all four", true, true, true, true},
        {"time only", false, false, false, true},
    };
    QRandomGenerator random(21);
    for (const Criteria& c : criteria) {
        SCOPED_TRACE(c.label);
        auto params = std::make_shared<SearchParameters>();
        params->issamename = c.name;
        params->issameartist = c.artist;
        params->issamealbum = c.album;
        params->issametime = c.time;

        TrackList tracks;
        for (int i = 0; i < 5000; ++i) {
            TrackRecord r = TrackRecord::xmlInitial();
            // A third of the tracks have texts on a stem one unit short of the sixteen the sort
            // compares in place, so the tricky letters fall on both sides of that line.
            const QString stem = random.bounded(3) == 0 ? QStringLiteral("Heart Fire Blue") : QString();
            r.name = randomText(random, stem);
            r.artist = randomText(random, stem);
            r.album = randomText(random, stem);
            r.timev = int(random.bounded(0, 3));
            r.time = r.timev == 0 && random.bounded(2) ? QString() : QStringLiteral("0:0%1").arg(r.timev);
            r.pid = QString::number(i);
            tracks.push_back(makeTrack(r));
        }

        // What the public order and test decide.
        MessageRecorder recorder;
        const WorkerContext context{FakePlatform().platform(), recorder.channel};
        auto list = std::make_shared<TrackList>(tracks);
        BuildResultProc worker(context, list, params);
        TrackList expectedOrder = tracks;
        std::stable_sort(expectedOrder.begin(), expectedOrder.end(), worker.groupingOrder());
        QStringList expected;
        int g = 0;
        bool newGroup = true;
        for (size_t i = 0; i + 1 < expectedOrder.size(); ++i) {
            const TrackRecord& a = *expectedOrder[i];
            const TrackRecord& b = *expectedOrder[i + 1];
            if (worker.IsSameTag(a, b)) {
                if (newGroup) {
                    ++g;
                    expected << QStringLiteral("%1 %2").arg(g).arg(a.pid);
                    newGroup = false;
                }
                expected << QStringLiteral("%1 %2").arg(g).arg(b.pid);
            } else {
                newGroup = true;
            }
        }

        worker.main();
        QStringList got;
        for (const RecordedMessage& m : recorder.messages)
            if (m.name == QLatin1String("step2"))
                got << m.gidWhenPosted + u' ' + m.record->pid;
        EXPECT_GT(expected.size(), 100);
        EXPECT_EQ(got, expected);
    }
}

} // namespace
} // namespace songsieve::testing
