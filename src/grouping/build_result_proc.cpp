#include "grouping/build_result_proc.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <utility>

namespace songsieve {

namespace {

int sign(int value) { return value < 0 ? -1 : value > 0 ? 1 : 0; }

int compareText(const QString& a, const QString& b) { return sign(QString::compare(a, b, Qt::CaseInsensitive)); }

bool sameText(const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseInsensitive) == 0; }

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

// A candidate with the folded text of the first criterion of the sort, which decides nearly every
// comparison; the later criteria are compared case-insensitively as they stand. An ASCII text is not
// copied: its units are lowered as they are compared, which is its fold.
constexpr size_t kPrefixWords = 4;

struct Keyed {
    const TrackRecord* record = nullptr; // kept alive by the list
    std::uint32_t index = 0;              // the record's place in the list before the sort
    bool lowerAscii = false;
    QStringView units; // the folded text (a copy the sort keeps), or the ASCII text itself
    // The first folded units, four to a word, the first in the highest bits, 0 past the end: unequal
    // prefixes order two texts as their units do, without reaching the texts (the comparisons of a
    // sort would otherwise wait on memory far more than they compute).
    std::array<std::uint64_t, kPrefixWords> prefix{};
};

bool isAscii(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

inline char16_t unitOf(const Keyed& k, qsizetype i)
{
    const char16_t c = k.units[i].unicode();
    return k.lowerAscii && c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
}

// folded keeps the folded copies (a deque: the keys' views stay valid as it grows).
void makeKey(Keyed& k, const QString& text, std::deque<QString>& folded)
{
    if (isAscii(text)) {
        k.lowerAscii = true;
        k.units = text;
    } else {
        folded.push_back(foldedUnits(text));
        k.units = folded.back();
    }
    for (size_t w = 0; w < kPrefixWords; ++w)
        for (qsizetype i = qsizetype(w * 4); i < qsizetype(w * 4 + 4); ++i)
            k.prefix[w] = (k.prefix[w] << 16) | (i < k.units.size() ? unitOf(k, i) : 0);
}

int compareKeys(const Keyed& a, const Keyed& b)
{
    for (size_t w = 0; w < kPrefixWords; ++w)
        if (a.prefix[w] != b.prefix[w])
            return a.prefix[w] < b.prefix[w] ? -1 : 1;
    const qsizetype n = std::min(a.units.size(), b.units.size());
    // Most comparisons are of texts alike up to the shorter one's end (the duplicates): equal units
    // are equal folded, so one block comparison settles them without folding unit by unit.
    if (n > 0 && std::memcmp(a.units.utf16(), b.units.utf16(), size_t(n) * sizeof(char16_t)) != 0)
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t x = unitOf(a, i), y = unitOf(b, i);
            if (x != y)
                return x < y ? -1 : 1;
        }
    return a.units.size() < b.units.size() ? -1 : a.units.size() > b.units.size() ? 1 : 0;
}

} // namespace

int GroupingComparator::compare(const TrackRecord& a, const TrackRecord& b) const
{
    if (!groupingParams)
        return 0;
    const SearchParameters& p = *groupingParams;
    if (p.issamename)
        if (const int c = compareText(a.name, b.name))
            return c;
    if (p.issameartist)
        if (const int c = compareText(a.artist, b.artist))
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
    if (p.issameartist && !sameText(a.artist, b.artist))
        return false;
    if (p.issamename && !sameText(a.name, b.name))
        return false;
    if (p.issamealbum && !sameText(a.album, b.album))
        return false;
    if (!p.issametime)
        return true;
    return !a.time.isEmpty() && !b.time.isEmpty() && a.time == b.time;
}

void BuildResultProc::group()
{
    TrackList& records = *list;
    const size_t n = records.size();
    const SearchParameters none;
    const SearchParameters& p = searchparams ? *searchparams : none;
    const SearchParameters& order = groupingOrder_.groupingParams ? *groupingOrder_.groupingParams : none;

    // Sorted by the grouping order (compareTracksForGrouping), with the first criterion's texts folded
    // once: the same order, without folding both texts again at every comparison.
    enum class First { None, Name, Artist, Album };
    const First first = order.issamename ? First::Name : order.issameartist ? First::Artist
                                                       : order.issamealbum  ? First::Album
                                                                            : First::None;
    auto firstText = [first](const TrackRecord& r) -> const QString& {
        return first == First::Name ? r.name : first == First::Artist ? r.artist : r.album;
    };
    std::vector<Keyed> keyed(n);
    std::deque<QString> folded;
    for (size_t i = 0; i < n; ++i) {
        Keyed& k = keyed[i];
        k.record = records[i].get();
        k.index = std::uint32_t(i);
        if (first != First::None)
            makeKey(k, firstText(*k.record), folded);
    }
    if (groupingOrder_.groupingParams)
        std::stable_sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
            const TrackRecord& ra = *a.record;
            const TrackRecord& rb = *b.record;
            int c = 0;
            if (first != First::None && (c = compareKeys(a, b)))
                return c < 0;
            if (first < First::Artist && order.issameartist && (c = compareText(ra.artist, rb.artist)))
                return c < 0;
            if (first < First::Album && order.issamealbum && (c = compareText(ra.album, rb.album)))
                return c < 0;
            if (order.issametime)
                return ra.timev < rb.timev;
            return false;
        });
    {
        std::vector<TrackRef> sorted(n);
        for (size_t i = 0; i < n; ++i)
            sorted[i] = std::move(records[keyed[i].index]);
        for (size_t i = 0; i < n; ++i)
            records[i] = std::move(sorted[i]);
    }

    // IsSameTag, with the folded texts where the sort made them: equal folded texts are the same text
    // to a comparison that ignores case, which is not made again.
    const bool foldedIsTested = (first == First::Name && p.issamename) || (first == First::Artist && p.issameartist) ||
                                (first == First::Album && p.issamealbum);
    auto sameTag = [&](const Keyed& a, const Keyed& b) {
        if (!foldedIsTested)
            return IsSameTag(*a.record, *b.record);
        if (compareKeys(a, b) != 0)
            return false;
        const TrackRecord& ra = *a.record;
        const TrackRecord& rb = *b.record;
        if (p.issameartist && first != First::Artist && !sameText(ra.artist, rb.artist))
            return false;
        if (p.issamename && first != First::Name && !sameText(ra.name, rb.name))
            return false;
        if (p.issamealbum && first != First::Album && !sameText(ra.album, rb.album))
            return false;
        return !p.issametime || (!ra.time.isEmpty() && !rb.time.isEmpty() && ra.time == rb.time);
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
            payload.record = records[j];
            context_.channel->post(msg::step2, payload);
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
    bool inRun = false;
    size_t runFirst = 0, runLast = 0, steps = 0;
    for (size_t i = 0; i + 1 < n; ++i) {
        if (isCancelled())
            break;
        MessagePayload payload;
        payload.record = records[i];
        context_.channel->post(msg::progress, payload);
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
    if (list)
        list->clear();
    context_.channel->post(isCancelled() ? msg::addCancel : msg::buildFinish);
    left_.clear();
    left_.shrink_to_fit();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace songsieve
