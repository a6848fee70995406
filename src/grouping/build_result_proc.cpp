// SPDX-License-Identifier: MIT
#include "grouping/build_result_proc.h"

#include "grouping/match_keys.h"
#include "core/parallel.h"
#include "core/prefetch.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <exception>
#include <utility>

namespace songsieve {

namespace {

// A text with each UTF-16 unit case-folded as the case-insensitive comparison folds it: a low
// surrogate after a high one by the fold of their code point, any other unit by its own fold. Two
// texts compare case-insensitively exactly as their folded forms compare unit by unit.
QString foldedUnits(const QString& text)
{
    const qsizetype n = text.size();
    const QChar* in = text.constData();
    qsizetype i = 0;
    auto fold = [&](qsizetype at) -> char16_t {
        const char16_t c = in[at].unicode();
        if (QChar::isLowSurrogate(c) && at > 0 && QChar::isHighSurrogate(in[at - 1].unicode()))
            return QChar::lowSurrogate(QChar::toCaseFolded(QChar::surrogateToUcs4(in[at - 1].unicode(), c)));
        return char16_t(QChar::toCaseFolded(char32_t(c)));
    };
    while (i < n && fold(i) == in[i].unicode())
        ++i;
    if (i == n)
        return text; // shared, nothing to fold
    QString out(text);
    QChar* data = out.data();
    for (; i < n; ++i)
        data[i] = QChar(fold(i));
    return out;
}

// Which kind of text a comparison has in hand: ASCII, composed, and folded by lowering its capitals;
// all below U+0300 (Latin letters, the accented ones composed, IPA letters, spacing modifiers), where
// every character is one that composition keeps and none combines with the one before it, so the text
// is composed already and so is its fold (which adds only the micro sign's mu, another such letter);
// or any other.
enum class Units { Ascii, BelowMarks, Other };

Units unitsOf(QStringView text)
{
    // The highest unit, without a branch per unit (the loop is vectorised).
    char16_t highest = 0;
    const char16_t* units = text.utf16();
    for (qsizetype i = 0, n = text.size(); i < n; ++i)
        highest = std::max(highest, units[i]);
    return highest < 0x80 ? Units::Ascii : highest < 0x300 ? Units::BelowMarks : Units::Other;
}

// The form in which the grouping compares a text that is not ASCII: composed (canonical composition,
// NFC), folded, and composed again. Canonically equivalent texts, such as "é" written as one letter or
// as "e" and a combining acute accent, come out the same, whatever their letter case; width and
// accents still keep texts apart (no compatibility mapping). Composing first makes equivalent texts
// one text before the fold, which does not treat a letter and its decomposition alike in every case;
// composing again joins what the fold left apart (a capital with no composed form, such as "J" and a
// caron, folds to a letter that has one). A text already in that form is shared, not copied.
QString canonicalFold(const QString& text, Units kind)
{
    if (kind == Units::BelowMarks)
        return foldedUnits(text);
    return foldedUnits(text.normalized(QString::NormalizationForm_C)).normalized(QString::NormalizationForm_C);
}

// A text in its compared form: an ASCII text as it stands, its capitals lowered as its units are
// compared (ASCII text is composed, and lowering is its fold), any other text its canonical fold.
struct FoldedText {
    QStringView units;
    bool lowerAscii = false;
};

inline char16_t unitOf(const FoldedText& t, qsizetype i)
{
    const char16_t c = t.units[i].unicode();
    return t.lowerAscii && c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
}

// The compared form of text; holder keeps a canonical fold that is not the text itself.
FoldedText foldedText(const QString& text, QString& holder)
{
    const Units kind = unitsOf(text);
    if (kind == Units::Ascii)
        return {text, true};
    holder = canonicalFold(text, kind);
    return {holder, false};
}

// Two compared forms unit by unit: -1, 0 or 1.
inline int compareFolded(const FoldedText& a, const FoldedText& b)
{
    // One text that both records share (their artist's or album's, as the reader shares them): alike
    // without reading it.
    if (a.units.utf16() == b.units.utf16() && a.units.size() == b.units.size())
        return 0;
    const qsizetype n = std::min(a.units.size(), b.units.size());
    // Most comparisons are of texts alike up to the shorter one's end (the duplicates): equal units
    // are equal compared (a canonical fold holds no ASCII capital), so one block comparison settles
    // them without lowering unit by unit.
    if (n > 0 && std::memcmp(a.units.utf16(), b.units.utf16(), size_t(n) * sizeof(char16_t)) != 0)
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t x = unitOf(a, i), y = unitOf(b, i);
            if (x != y)
                return x < y ? -1 : 1;
        }
    return a.units.size() < b.units.size() ? -1 : a.units.size() > b.units.size() ? 1 : 0;
}

// Letter case aside, and canonically equivalent texts alike: -1, 0 or 1.
int compareText(const QString& a, const QString& b)
{
    QString heldA, heldB;
    return compareFolded(foldedText(a, heldA), foldedText(b, heldB));
}

bool sameText(const QString& a, const QString& b) { return compareText(a, b) == 0; }

// A candidate with the compared form of the first criterion of the sort, which decides nearly every
// comparison.
constexpr size_t kPrefixWords = 4;

struct Keyed {
    const TrackRecord* record = nullptr; // kept alive by the list
    std::uint32_t index = 0;              // the record's place in the list before the sort
    bool lowerAscii = false;              // the first criterion's compared form: units, lowerAscii
    QStringView units;
    // The first compared units, four to a word, the first in the highest bits, 0 past the end: unequal
    // prefixes order two texts as their units do, without reaching the texts (the comparisons of a
    // sort would otherwise wait on memory far more than they compute).
    std::array<std::uint64_t, kPrefixWords> prefix{};

    FoldedText text() const { return {units, lowerAscii}; }
};

void makeKey(Keyed& k, const QString& text, QString& holder)
{
    const FoldedText form = foldedText(text, holder);
    k.units = form.units;
    k.lowerAscii = form.lowerAscii;
    for (size_t w = 0; w < kPrefixWords; ++w)
        for (qsizetype i = qsizetype(w * 4); i < qsizetype(w * 4 + 4); ++i)
            k.prefix[w] = (k.prefix[w] << 16) | (i < form.units.size() ? unitOf(form, i) : 0);
}

int compareKeys(const Keyed& a, const Keyed& b)
{
    for (size_t w = 0; w < kPrefixWords; ++w)
        if (a.prefix[w] != b.prefix[w])
            return a.prefix[w] < b.prefix[w] ? -1 : 1;
    // Equal prefixes that hold both texts whole: their units are alike, so the lengths decide, as
    // they would after a comparison unit by unit. Most texts are that short, and the duplicates'
    // comparisons then never reach the texts.
    constexpr qsizetype kPrefixUnits = qsizetype(kPrefixWords * 4);
    if (a.units.size() <= kPrefixUnits && b.units.size() <= kPrefixUnits)
        return a.units.size() < b.units.size() ? -1 : a.units.size() > b.units.size() ? 1 : 0;
    return compareFolded(a.text(), b.text());
}

// The texts the grouping compares: the name's and the artist's match keys where they are matched
// loosely, else the texts themselves.
QString comparedName(const TrackRecord& r, const MatchOptions& m)
{
    if (!m.looseNames)
        return r.name;
    const NameKey k = nameMatchKey(r.name);
    return m.mergeVersions || k.version.isEmpty() ? k.key : k.key + QChar(1) + k.version;
}

QString comparedArtist(const TrackRecord& r, const MatchOptions& m)
{
    return m.looseArtists ? artistMatchKey(r.artist) : r.artist;
}

bool sameTime(const TrackRecord& a, const TrackRecord& b, const MatchOptions& m)
{
    if (a.time.isEmpty() || b.time.isEmpty())
        return false;
    if (m.timeTolerance)
        return std::abs(qint64(a.timev) - qint64(b.timev)) <= m.toleranceSeconds;
    return a.time == b.time;
}

} // namespace

int GroupingComparator::compare(const TrackRecord& a, const TrackRecord& b) const
{
    if (!groupingParams)
        return 0;
    const SearchParameters& p = *groupingParams;
    if (p.issamename)
        if (const int c = compareText(comparedName(a, p.match), comparedName(b, p.match)))
            return c;
    if (p.issameartist)
        if (const int c = compareText(comparedArtist(a, p.match), comparedArtist(b, p.match)))
            return c;
    if (p.issamealbum)
        if (const int c = compareText(a.album, b.album))
            return c;
    if (p.issametime)
        return a.timev < b.timev ? -1 : a.timev > b.timev ? 1 : 0;
    return 0;
}

BuildResultProc::BuildResultProc(WorkerContext context, std::shared_ptr<TrackList> list_,
                                 std::shared_ptr<const SearchParameters> params)
    : context_(std::move(context)), list(std::move(list_)), searchparams(params), groupingOrder_{std::move(params)}
{
}

bool BuildResultProc::IsSameTag(const TrackRecord& a, const TrackRecord& b) const
{
    if (!searchparams)
        return true;
    const SearchParameters& p = *searchparams;
    if (p.issameartist && !sameText(comparedArtist(a, p.match), comparedArtist(b, p.match)))
        return false;
    if (p.issamename && !sameText(comparedName(a, p.match), comparedName(b, p.match)))
        return false;
    if (p.issamealbum && !sameText(a.album, b.album))
        return false;
    return !p.issametime || sameTime(a, b, p.match);
}

void BuildResultProc::group()
{
    TrackList& records = *list;
    const size_t n = records.size();
    const SearchParameters none;
    const SearchParameters& p = searchparams ? *searchparams : none;
    const SearchParameters& order = groupingOrder_.groupingParams ? *groupingOrder_.groupingParams : none;

    // Every text criterion that the sort or the sameness test reads, in its compared form, made once
    // per record: the order of compareTracksForGrouping and the answers of IsSameTag, without making
    // those forms again at every comparison. The sort's first criterion has its form in the keys, the
    // others are made when first compared.
    enum Text { Name, Artist, Album, NoText };
    const bool enabled[] = {order.issamename || p.issamename, order.issameartist || p.issameartist,
                            order.issamealbum || p.issamealbum};
    const Text first = order.issamename ? Name : order.issameartist ? Artist : order.issamealbum ? Album : NoText;
    // Loose matching compares keys made once per record (and notes each title's version on it).
    const MatchOptions& match = p.match;
    std::vector<QString> nameKeys, artistKeys; // by the record's place before the sort
    // A text that comes again (an artist's every track, a song's copies) is looked up, not remade.
    if (match.looseNames && enabled[Name]) {
        nameKeys.resize(n);
        QHash<QString, std::pair<QString, QString>> made; // name: key, version
        for (size_t i = 0; i < n; ++i) {
            auto it = made.constFind(records[i]->name);
            if (it == made.constEnd()) {
                NameKey k = nameMatchKey(records[i]->name);
                QString key = match.mergeVersions || k.version.isEmpty() ? k.key : k.key + QChar(1) + k.version;
                it = made.insert(records[i]->name, {std::move(key), std::move(k.version)});
            }
            nameKeys[i] = it->first;
            records[i]->version = it->second;
        }
    }
    if (match.looseArtists && enabled[Artist]) {
        artistKeys.resize(n);
        QHash<QString, QString> made;
        for (size_t i = 0; i < n; ++i) {
            auto it = made.constFind(records[i]->artist);
            if (it == made.constEnd())
                it = made.insert(records[i]->artist, artistMatchKey(records[i]->artist));
            artistKeys[i] = *it;
        }
    }
    auto textOf = [&](const Keyed& k, int t) -> const QString& {
        if (t == Name)
            return nameKeys.empty() ? k.record->name : nameKeys[k.index];
        if (t == Artist)
            return artistKeys.empty() ? k.record->artist : artistKeys[k.index];
        return k.record->album;
    };
    // The compared forms are made for every record side by side before the sort, which then only
    // reads them and runs side by side too (its order is std::stable_sort's).
    const unsigned threads = workerThreads();
    std::vector<Keyed> keyed(n);
    std::array<std::vector<FoldedText>, 3> later; // by criterion, then by the record's place before the sort
    std::array<std::vector<QString>, 4> held;     // the canonical folds the forms are views of, by criterion
    if (first != NoText)
        held[first].resize(n);
    for (int t = Name; t <= Album; ++t)
        if (enabled[t] && t != first) {
            later[t].resize(n);
            held[t].resize(n);
        }
    inParallel(n, threads, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            Keyed& k = keyed[i];
            k.record = records[i].get();
            k.index = std::uint32_t(i);
            if (first != NoText)
                makeKey(k, textOf(k, first), held[first][i]);
            for (int t = Name; t <= Album; ++t)
                if (!later[t].empty())
                    later[t][i] = foldedText(textOf(k, t), held[t][i]);
        }
    });
    auto compareLater = [&](int t, const Keyed& a, const Keyed& b) {
        return compareFolded(later[t][a.index], later[t][b.index]);
    };
    if (groupingOrder_.groupingParams)
        parallelStableSort(keyed, [&](const Keyed& a, const Keyed& b) {
            int c = 0;
            if (first != NoText && (c = compareKeys(a, b)))
                return c < 0;
            if (first < Artist && order.issameartist && (c = compareLater(Artist, a, b)))
                return c < 0;
            if (first < Album && order.issamealbum && (c = compareLater(Album, a, b)))
                return c < 0;
            if (order.issametime)
                return a.record->timev < b.record->timev;
            return false;
        }, threads);
    {
        std::vector<TrackRef> sorted(n);
        for (size_t i = 0; i < n; ++i)
            sorted[i] = std::move(records[keyed[i].index]);
        for (size_t i = 0; i < n; ++i)
            records[i] = std::move(sorted[i]);
    }

    // IsSameTag on the compared forms; the sort's first criterion first, as its keys settle most pairs.
    const bool tested[] = {p.issamename, p.issameartist, p.issamealbum};
    auto sameTag = [&](const Keyed& a, const Keyed& b) {
        if (first != NoText && tested[first] && compareKeys(a, b) != 0)
            return false;
        for (int t = Name; t <= Album; ++t)
            if (tested[t] && t != first && compareLater(t, a, b) != 0)
                return false;
        const TrackRecord& ra = *a.record;
        const TrackRecord& rb = *b.record;
        return !p.issametime || sameTime(ra, rb, match);
    };

    // The record goes into the payload and back, moved, not copied: the count of its owners is then
    // raised only where the main thread keeps it, and its memory does not go back and forth between
    // the two threads' cores. Nothing reads the list while a message is handled.
    auto handOverRecord = [&](QStringView name, MessagePayload& payload, TrackRef& record) {
        payload.record = std::move(record);
        context_.channel->post(name, payload);
        record = std::move(payload.record);
    };

    // A run of equal rows is handed over as one group when it ends, with only distinct tracks in it:
    // a row whose persistent ID (letter case aside, as iTunes looks it up) came earlier in the run is
    // the same track again, never a duplicate of it, and a run that keeps fewer than two tracks is no
    // group. A row without a persistent ID (empty, or the "0" a record keeps when its library entry
    // has none) cannot be matched and counts as a track of its own.
    std::vector<std::pair<QString, std::uint32_t>> runPids; // the run's IDs and their places in it
    std::vector<char> again;                                 // per place: the same track as an earlier one
    int g = 0;
    auto handOver = [&](size_t first, size_t last) {
        const size_t length = last - first + 1;
        again.assign(length, 0);
        runPids.clear();
        for (size_t j = first; j <= last; ++j)
            if (const QString& pid = records[j]->pid; !pid.isEmpty() && pid != QLatin1String("0"))
                runPids.emplace_back(pid.toUpper(), std::uint32_t(j - first));
        std::sort(runPids.begin(), runPids.end());
        size_t tracks = length;
        for (size_t j = 1; j < runPids.size(); ++j)
            if (runPids[j].first == runPids[j - 1].first) {
                again[runPids[j].second] = 1;
                --tracks;
            }
        if (tracks < 2)
            return;
        const QString gid = QString::number(++g);
        MessagePayload payload;
        for (size_t j = first; j <= last; ++j) {
            if (again[j - first])
                continue;
            records[j]->gid = gid;
            handOverRecord(msg::step2, payload, records[j]);
        }
    };

    left_.reserve(n);
    // Consumed from the front by index: record i is the front of the list at step i. A record leaves
    // the list once it is in no run that may still be handed over.
    size_t gone = 0;
    auto leave = [&](size_t upTo) {
        for (; gone < upTo; ++gone)
            left_.push_back(std::move(records[gone]));
    };
    // The sorted records lie all over memory: a record is asked for a few pairs ahead, with the
    // compared forms it has in the tables, and the texts the test reads a little later.
    auto askAhead = [&](size_t i) {
        if (i + kRecordsAhead < n) {
            const Keyed& k = keyed[i + kRecordsAhead];
            prefetchRecord(*k.record);
            for (int t = Name; t <= Album; ++t)
                if (!later[t].empty())
                    touchMemory(&later[t][k.index]);
        }
        if (i + kTextsAhead < n) {
            const Keyed& k = keyed[i + kTextsAhead];
            for (int t = Name; t <= Album; ++t)
                if (tested[t] && !later[t].empty())
                    if (const char16_t* units = later[t][k.index].units.utf16())
                        touchMemory(units);
            if (p.issametime)
                prefetchText(k.record->time);
        }
    };
    bool inRun = false;
    size_t runFirst = 0, runLast = 0, steps = 0;
    for (size_t i = 0; i + 1 < n; ++i) {
        if (isCancelled())
            break;
        askAhead(i + 1);
        MessagePayload payload;
        handOverRecord(msg::progress, payload, records[i]);
        if (sameTag(keyed[i], keyed[i + 1])) {
            if (!inRun)
                runFirst = i;
            inRun = true;
            runLast = i + 1;
        } else if (inRun) {
            handOver(runFirst, runLast);
            inRun = false;
        }
        steps = i + 1;
        if (!inRun)
            leave(steps);
    }
    if (inRun)
        handOver(runFirst, runLast); // the pairs compared so far, also when cancelled
    leave(steps);
}

void BuildResultProc::main()
{
    std::exception_ptr failure;
    try {
        if (list)
            group();
    } catch (...) {
        failure = std::current_exception();
    }
    if (list) {
        if (context_.recordsKeptToProcessEnd)
            keepUntilProcessEnds(std::make_shared<TrackList>(std::move(*list)));
        list->clear();
    }
    if (failure && !isCancelled()) {
        // The groups handed over so far are not the result.
        MessagePayload payload;
        payload.failure = describeFailure(failure);
        context_.channel->post(msg::searchFailed, payload);
    } else {
        context_.channel->post(isCancelled() ? msg::addCancel : msg::buildFinish);
    }
    if (context_.recordsKeptToProcessEnd)
        keepUntilProcessEnds(std::make_shared<std::vector<TrackRef>>(std::move(left_)));
    left_.clear();
    left_.shrink_to_fit();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace songsieve
