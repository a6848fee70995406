// SPDX-License-Identifier: MIT
// The grouping worker sorts and splits into runs exactly as its public comparator and IsSameTag
// decide, for texts whose case folding is tricky (non-ASCII letters, letters outside the BMP, letters
// whose fold is not their lower case), short and long, with a NUL unit among them, and for texts of
// letters and marks that compose; and those decide that a text is the same as its canonical forms.

#include "grouping/build_result_proc.h"
#include "library/worker_recorder.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>
#include <algorithm>

namespace songsieve::testing {
namespace {

QString randomText(QRandomGenerator& random, const QString& stem, const QStringList& pieces)
{
    QString text = stem;
    const int length = int(random.bounded(0, 4));
    for (int i = 0; i < length; ++i)
        text += pieces[random.bounded(int(pieces.size()))];
    return text;
}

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
    return randomText(random, stem, pieces);
}

// Letters and marks that compose, in either case and order: composed and decomposed letters, marks
// that reorder, a capital with no composed form, Hangul syllables and their letters, the Angstrom and
// Kelvin signs, Greek with the iota subscript (which folds to a letter of its own), the micro sign (which
// folds to the Greek mu), fullwidth letters and a ligature (which only a compatibility mapping would
// join), a lone surrogate.
QString randomComposingText(QRandomGenerator& random, const QString& stem)
{
    static const QStringList pieces = {
        QStringLiteral("e"), QStringLiteral("E"), QStringLiteral("\u00e9"), QStringLiteral("\u00c9"),
        QStringLiteral("\u0301"), QStringLiteral("\u0300"), QStringLiteral("a"), QStringLiteral("\u0323"),
        QStringLiteral("\u0307"), QStringLiteral("\u1ea1"), QStringLiteral("J"), QStringLiteral("j"),
        QStringLiteral("\u030c"), QStringLiteral("\u01f0"), QStringLiteral("\ud55c"), QStringLiteral("\u1112"),
        QStringLiteral("\u1161"), QStringLiteral("\u11ab"), QStringLiteral("\u212b"), QStringLiteral("\u00c5"),
        QStringLiteral("\u212a"), QStringLiteral("k"), QStringLiteral("\u0391"), QStringLiteral("\u03b1"),
        QStringLiteral("\u0345"), QStringLiteral("\u1fb3"), QStringLiteral("\u1f88"), QStringLiteral("\u1f00"),
        QStringLiteral("\uff21"), QStringLiteral("\uff41"), QStringLiteral("A"), QStringLiteral("\ufb01"),
        QStringLiteral("f"), QStringLiteral("i"), QStringLiteral("\u0130"), QStringLiteral("\u00b5"),
        QStringLiteral("\u03bc"), QStringLiteral("\u039c"), QString(QChar(0xdc00))};
    return randomText(random, stem, pieces);
}

struct Criteria {
    const char* label;
    bool name, artist, album, time;
};

using TextMaker = QString (*)(QRandomGenerator&, const QString&);

void sortsAndSplitsAsTheComparatorAndIsSameTagDecide(TextMaker randomText, quint32 seed)
{
    const Criteria criteria[] = {
        {"name", true, false, false, false},
        {"name artist", true, true, false, false},
        {"artist album", false, true, true, false},
        {"all four", true, true, true, true},
        {"time only", false, false, false, true},
    };
    QRandomGenerator random(seed);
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

TEST(GroupingOrderEquivalence, SortsAndSplitsAsTheComparatorAndIsSameTagDecide)
{
    sortsAndSplitsAsTheComparatorAndIsSameTagDecide(randomText, 21);
}

TEST(GroupingOrderEquivalence, SortsAndSplitsAsTheComparatorAndIsSameTagDecideOnComposingLetters)
{
    sortsAndSplitsAsTheComparatorAndIsSameTagDecide(randomComposingText, 22);
}

TEST(GroupingOrderEquivalence, ATextIsItsCanonicalDecompositionAndComposition)
{
    auto params = std::make_shared<SearchParameters>();
    params->issamename = params->issameartist = params->issamealbum = true;
    MessageRecorder recorder;
    BuildResultProc worker(WorkerContext{FakePlatform().platform(), recorder.channel}, std::make_shared<TrackList>(),
                           params);
    QRandomGenerator random(23);
    int changed = 0;
    for (int i = 0; i < 2000; ++i) {
        TrackRecord a = TrackRecord::xmlInitial();
        a.name = a.artist = a.album = randomComposingText(random, QString());
        for (const auto form : {QString::NormalizationForm_D, QString::NormalizationForm_C}) {
            TrackRecord b = a;
            b.name = b.artist = b.album = a.name.normalized(form);
            changed += b.name != a.name;
            EXPECT_EQ(worker.groupingOrder().compare(a, b), 0) << qPrintable(a.name);
            EXPECT_EQ(worker.groupingOrder().compare(b, a), 0) << qPrintable(a.name);
            EXPECT_TRUE(worker.IsSameTag(a, b)) << qPrintable(a.name);
        }
    }
    EXPECT_GT(changed, 500); // of the 4000 forms
}

} // namespace
} // namespace songsieve::testing
