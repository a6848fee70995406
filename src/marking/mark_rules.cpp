// SPDX-License-Identifier: MIT
#include "marking/mark_rules.h"

#include "core/conversions.h"
#include "core/track_value_number.h"

#include <optional>

namespace songsieve {

void walkGroups(TrackList& rows, GroupRule& rule, bool exceptOne)
{
    size_t start = 0;
    while (start < rows.size()) {
        const int gid = readInt(rows[start]->gid);
        rule.startGroup();
        std::optional<size_t> kept;
        bool aliveMet = false;

        // First pass: find the kept row.
        size_t end = start;
        for (; end < rows.size() && readInt(rows[end]->gid) == gid; ++end) {
            const TrackRecord& row = *rows[end];
            const bool dead = row.isdead;
            if (exceptOne && end == start)
                kept = end;
            if (!aliveMet && !dead) {
                kept = end;
                aliveMet = true;
            }
            if (!dead && rule.takesKeptRow(row))
                kept = end;
        }

        // Second pass: the marks, now that the group's best is known.
        for (size_t i = start; i < end; ++i) {
            TrackRecord& row = *rows[i];
            row.checkbox = row.isdead || rule.marks(row, exceptOne);
        }
        if (exceptOne && kept)
            rows[*kept]->checkbox = false;
        start = end;
    }
}

namespace {

qint64 integerOf(const TrackValue& value) { return integerValue(value).value_or(0); }

// A track's date added as milliseconds since 1970; none when the track has no date added. A record
// starts at 1970 itself and keeps it when the library gives no date, so exactly 1970 reads as none.
std::optional<qint64> instantOf(const QDateTime& date)
{
    if (!date.isValid())
        return std::nullopt;
    const qint64 ms = date.toMSecsSinceEpoch();
    if (ms == 0)
        return std::nullopt;
    return ms;
}

// Keeps the row with the highest (or lowest) integer value, marks the others.
class IntegerRule : public GroupRule {
public:
    IntegerRule(QString key, bool highest) : key_(std::move(key)), highest_(highest) {}
    void startGroup() override { best_ = -1; bestSet_ = false; }
    bool takesKeptRow(const TrackRecord& row) override
    {
        const qint64 v = integerOf(row.value(key_));
        // The first alive row sets the best: a damaged library may hold negative values.
        const bool better = !bestSet_ || (highest_ ? v > best_ : v < best_);
        if (better) {
            best_ = v;
            bestSet_ = true;
        }
        return better;
    }
    bool marks(const TrackRecord& row, bool exceptOne) const override
    {
        const qint64 v = integerOf(row.value(key_));
        if (highest_)
            return exceptOne ? v <= best_ : v < best_;
        return exceptOne ? v >= best_ : v > best_;
    }
private:
    QString key_;
    bool highest_;
    qint64 best_ = -1;
    bool bestSet_ = false;
};

// Keeps the earliest (or latest) added row. A row without a date added is neither the earliest nor
// the latest: it is never the kept row while the group has an alive dated row, and without except
// one it is not marked either, since nothing says it was added later (or earlier) than the kept one.
class DateAddedRule : public GroupRule {
public:
    explicit DateAddedRule(bool earliest) : earliest_(earliest) {}
    void startGroup() override { best_.reset(); }
    bool takesKeptRow(const TrackRecord& row) override
    {
        const std::optional<qint64> d = instantOf(row.dateaddedv);
        if (!d)
            return false;
        const bool better = !best_ || (earliest_ ? *d < *best_ : *d > *best_);
        if (better)
            best_ = d;
        return better;
    }
    bool marks(const TrackRecord& row, bool exceptOne) const override
    {
        // With except one every row but the kept one is marked: the kept row is the group's best,
        // and an undated row is no better than it.
        if (exceptOne)
            return true;
        const std::optional<qint64> d = instantOf(row.dateaddedv);
        if (!d || !best_)
            return false;
        return earliest_ ? *d > *best_ : *d < *best_;
    }
private:
    bool earliest_;
    std::optional<qint64> best_;
};

// Code 8 keeps a row with artwork and marks those without; code 9 the other way round. The last
// alive row of the kept sort wins.
class ArtworkRule : public GroupRule {
public:
    explicit ArtworkRule(bool keepWithArtwork) : keepWith_(keepWithArtwork) {}
    bool takesKeptRow(const TrackRecord& row) override { return row.hasartwork == keepWith_; }
    bool marks(const TrackRecord& row, bool exceptOne) const override
    {
        return exceptOne || row.hasartwork != keepWith_;
    }
private:
    bool keepWith_;
};

// No rule: only the dead rows are marked.
class DeadOnlyRule : public GroupRule {
public:
    bool takesKeptRow(const TrackRecord&) override { return false; }
    bool marks(const TrackRecord&, bool) const override { return false; }
};

// Marks the matching rows; the last alive row that does not match is the kept one.
template <typename Matches>
class MatchRule : public GroupRule {
public:
    explicit MatchRule(Matches matches) : matches_(std::move(matches)) {}
    bool takesKeptRow(const TrackRecord& row) override { return !matches_(row); }
    bool marks(const TrackRecord& row, bool exceptOne) const override { return exceptOne || matches_(row); }
private:
    Matches matches_;
};

template <typename Matches>
std::unique_ptr<GroupRule> makeMatchRule(Matches matches)
{
    return std::make_unique<MatchRule<Matches>>(std::move(matches));
}

struct NamedCriterion {
    const char* name;
    KeepValue value;
    bool higher;
};

// The names of the single rules, which say which copies they keep.
constexpr NamedCriterion kNamedCriteria[] = {
    {"bitrate-highest", KeepValue::Bitrate, true},    {"bitrate-lowest", KeepValue::Bitrate, false},
    {"time-longest", KeepValue::Time, true},          {"time-shortest", KeepValue::Time, false},
    {"size-largest", KeepValue::Size, true},          {"size-smallest", KeepValue::Size, false},
    {"rating-highest", KeepValue::Rating, true},      {"rating-lowest", KeepValue::Rating, false},
    {"playcount-most", KeepValue::PlayCount, true},   {"playcount-least", KeepValue::PlayCount, false},
    {"added-earliest", KeepValue::DateAdded, false},  {"added-latest", KeepValue::DateAdded, true},
    {"artwork-with", KeepValue::Artwork, true},       {"artwork-without", KeepValue::Artwork, false},
};

// A row's value for one criterion, larger meaning better once the direction is applied; none when
// the row does not have it.
std::optional<qint64> keepKey(const TrackRecord& row, const KeepCriterion& c)
{
    std::optional<qint64> v;
    switch (c.value) {
    case KeepValue::Bitrate:
        if (!row.bitrate.trimmed().isEmpty())
            v = integerOf(row.bitrate);
        break;
    case KeepValue::Time:
        if (row.timev != 0)
            v = row.timev;
        break;
    case KeepValue::Size:
        if (!row.size.trimmed().isEmpty())
            v = integerOf(row.size);
        break;
    case KeepValue::Rating: v = row.rating; break;
    case KeepValue::PlayCount: v = integerOf(row.playcount); break; // no count: never played
    case KeepValue::DateAdded: v = instantOf(row.dateaddedv); break;
    case KeepValue::Artwork: v = row.hasartwork ? 1 : 0; break;
    case KeepValue::Kind: {
        const std::optional<QString> kind = kindOfLocation(row.location);
        return (kind && *kind == c.text) ? 0 : 1;
    }
    case KeepValue::Folder:
        return (!row.location.isEmpty() && pathIsInFolder(c.text, row.location)) ? 0 : 1;
    }
    if (v && !c.higher)
        return -*v;
    return v;
}

// Keeps one copy per group: the first alive row that no later row beats on the list of criteria.
class PriorityRule : public GroupRule {
public:
    explicit PriorityRule(KeepPriorities priorities) : priorities_(std::move(priorities)) {}
    void startGroup() override { best_ = nullptr; }
    bool takesKeptRow(const TrackRecord& row) override
    {
        if (best_ && !beats(row, *best_))
            return false;
        best_ = &row;
        return true;
    }
    bool marks(const TrackRecord&, bool) const override { return true; }

private:
    bool beats(const TrackRecord& a, const TrackRecord& b) const
    {
        for (const KeepCriterion& c : priorities_) {
            const std::optional<qint64> ka = keepKey(a, c);
            const std::optional<qint64> kb = keepKey(b, c);
            if (ka != kb)
                return ka > kb; // an unknown value (none) is below every known one
        }
        return false;
    }
    KeepPriorities priorities_;
    const TrackRecord* best_ = nullptr;
};

} // namespace

std::optional<KeepCriterion> keepCriterionNamed(const QString& name)
{
    for (const NamedCriterion& n : kNamedCriteria)
        if (name == QLatin1String(n.name))
            return KeepCriterion{n.value, n.higher, {}};
    if (name.startsWith(QLatin1String("kind=")) && name.size() > 5)
        return KeepCriterion{KeepValue::Kind, true, name.mid(5)};
    if (name.startsWith(QLatin1String("folder=")) && name.size() > 7)
        return KeepCriterion{KeepValue::Folder, true, name.mid(7)};
    return std::nullopt;
}

QString nameOfKeepCriterion(const KeepCriterion& criterion)
{
    if (criterion.value == KeepValue::Kind)
        return QStringLiteral("kind=") + criterion.text;
    if (criterion.value == KeepValue::Folder)
        return QStringLiteral("folder=") + criterion.text;
    for (const NamedCriterion& n : kNamedCriteria)
        if (n.value == criterion.value && n.higher == criterion.higher)
            return QString::fromLatin1(n.name);
    return {};
}

QStringList keepValueCriterionNames()
{
    QStringList names;
    for (const NamedCriterion& n : kNamedCriteria)
        names << QString::fromLatin1(n.name);
    return names;
}

std::optional<KeepPriorities> parseKeepPriorities(const QString& list, QString* error)
{
    KeepPriorities priorities;
    QStringList seen;
    for (const QString& part : list.split(u',')) {
        const QString name = part.trimmed();
        const std::optional<KeepCriterion> criterion = keepCriterionNamed(name);
        if (!criterion) {
            if (error)
                *error = name.isEmpty() ? QStringLiteral("an empty criterion in '%1'").arg(list)
                                        : QStringLiteral("unknown criterion '%1'").arg(name);
            return std::nullopt;
        }
        // bitrate-highest and bitrate-lowest name the same value: only its first place can decide.
        const QString value = criterion->value == KeepValue::Kind || criterion->value == KeepValue::Folder
            ? name
            : name.section(u'-', 0, 0);
        if (seen.contains(value)) {
            if (error)
                *error = QStringLiteral("'%1' is named twice").arg(value);
            return std::nullopt;
        }
        seen << value;
        priorities.push_back(*criterion);
    }
    return priorities;
}

std::unique_ptr<GroupRule> makePriorityRule(KeepPriorities priorities)
{
    return std::make_unique<PriorityRule>(std::move(priorities));
}

void markRowsByPriorities(TrackList& rows, const KeepPriorities& priorities)
{
    walkGroups(rows, *makePriorityRule(priorities), true);
}

std::unique_ptr<GroupRule> makeValueRule(int markTyp)
{
    switch (markTyp) {
    case 0: return std::make_unique<IntegerRule>(QStringLiteral("bitrate"), true);
    case 1: return std::make_unique<IntegerRule>(QStringLiteral("bitrate"), false);
    case 2: return std::make_unique<IntegerRule>(QStringLiteral("timev"), true);
    case 3: return std::make_unique<IntegerRule>(QStringLiteral("timev"), false);
    case 4: return std::make_unique<IntegerRule>(QStringLiteral("size"), true);
    case 5: return std::make_unique<IntegerRule>(QStringLiteral("size"), false);
    case 6: return std::make_unique<DateAddedRule>(true);
    case 7: return std::make_unique<DateAddedRule>(false);
    case 8: return std::make_unique<ArtworkRule>(true);
    case 9: return std::make_unique<ArtworkRule>(false);
    case 10: return std::make_unique<IntegerRule>(QStringLiteral("rating"), true);
    case 11: return std::make_unique<IntegerRule>(QStringLiteral("rating"), false);
    case 12: return std::make_unique<IntegerRule>(QStringLiteral("playcount"), true);
    case 13: return std::make_unique<IntegerRule>(QStringLiteral("playcount"), false);
    default: return std::make_unique<DeadOnlyRule>();
    }
}

std::unique_ptr<GroupRule> makeKindRule(const QString& kind)
{
    return makeMatchRule([kind](const TrackRecord& row) {
        const std::optional<QString> rowKind = kindOfLocation(row.location);
        return rowKind && *rowKind == kind;
    });
}

std::unique_ptr<GroupRule> makeFolderRule(const QString& folder)
{
    return makeMatchRule([folder](const TrackRecord& row) {
        return !row.location.isEmpty() && pathIsInFolder(folder, row.location);
    });
}

void markRowsByValue(TrackList& rows, int markTyp, bool exceptOne)
{
    walkGroups(rows, *makeValueRule(markTyp), exceptOne);
}

void markRowsByKind(TrackList& rows, const QString& kind, bool exceptOne)
{
    walkGroups(rows, *makeKindRule(kind), exceptOne);
}

void markRowsByFolder(TrackList& rows, const QString& folder, bool exceptOne)
{
    walkGroups(rows, *makeFolderRule(folder), exceptOne);
}

QString pathExtension(const QString& path)
{
    qsizetype end = path.size();
    while (end > 1 && path[end - 1] == u'/')
        --end; // "a/b.mp3/" names the same file as "a/b.mp3"
    const qsizetype slash = path.lastIndexOf(u'/', end - 1);
    const qsizetype dot = path.lastIndexOf(u'.', end - 1);
    if (dot < 0 || dot < slash)
        return {};
    return path.mid(dot + 1, end - dot - 1);
}

std::optional<QString> kindOfLocation(const QString& location)
{
    if (location.isEmpty())
        return std::nullopt;
    return pathExtension(location).toUpper();
}

bool pathIsInFolder(const QString& folder, const QString& path)
{
    if (path == folder)
        return true;
    // "/x/A/" names the folder "/x/A" (and "/" the root, whose files all begin with "/").
    QStringView name(folder);
    while (!name.isEmpty() && name.back() == u'/')
        name.chop(1);
    if (path == name)
        return true;
    return path.size() > name.size() && path.startsWith(name, Qt::CaseSensitive) && path[name.size()] == u'/';
}

int markTypeForChoice(int tag, int comboIndex)
{
    // Per tag: the code for item 0 and the code for any other item.
    static constexpr int codes[7][2] = {
        {0, 1},   // bit rate
        {2, 3},   // time
        {4, 5},   // size
        {10, 11}, // rating
        {12, 13}, // play count
        {6, 7},   // date added
        {8, 9},   // artwork
    };
    if (tag >= 0 && tag <= 6)
        return codes[tag][comboIndex == 0 ? 0 : 1];
    if (tag == 7)
        return kMarkTypeKind;
    if (tag == 8)
        return kMarkTypeFolder;
    if (tag == kMarkTagPriorities)
        return kMarkTypePriorities;
    return -1;
}

} // namespace songsieve
