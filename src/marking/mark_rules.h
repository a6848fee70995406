// SPDX-License-Identifier: MIT
#pragma once
// The auto-mark rules. Every rule runs the same walk over the duplicate groups of a row list: a first
// pass visits each row as the walk reaches it and may make it the group's kept row; when the group
// ends, a second pass decides each row's mark. Dead rows are always marked; with except one on, the
// kept row is left unmarked.

#include "core/track_record.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

namespace songsieve {

// One rule of the group walk.
class GroupRule {
public:
    virtual ~GroupRule() = default;
    // A new group begins: forget what the previous group left behind.
    virtual void startGroup() {}
    // First pass, for each alive row in order: whether it becomes the group's kept row. A rule that
    // looks for a best value takes the row's value as the new best when it answers yes.
    virtual bool takesKeptRow(const TrackRecord& row) = 0;
    // Second pass, once the whole group has been seen: whether the row is marked (dead rows are
    // marked whatever this says).
    virtual bool marks(const TrackRecord& row, bool exceptOne) const = 0;
};

// Runs the walk over the list in its order and rewrites "checkbox" of every row. A group is a run of
// adjacent rows whose "gid" has the same integer value.
void walkGroups(TrackList& rows, GroupRule& rule, bool exceptOne);

// The value rules by mark type code: 0/1 bit rate, 2/3 time, 4/5 size, 6/7 date added, 8/9 artwork,
// 10/11 rating, 12/13 play count; any other code marks dead rows only.
std::unique_ptr<GroupRule> makeValueRule(int markTyp);
// Rows whose kind equals the text exactly.
std::unique_ptr<GroupRule> makeKindRule(const QString& kind);
// Rows whose file lies in the folder.
std::unique_ptr<GroupRule> makeFolderRule(const QString& folder);

void markRowsByValue(TrackList& rows, int markTyp, bool exceptOne);
void markRowsByKind(TrackList& rows, const QString& kind, bool exceptOne);
void markRowsByFolder(TrackList& rows, const QString& folder, bool exceptOne);

// The extension of a path: the text after the last "." of its last component; empty when there is
// none.
QString pathExtension(const QString& path);
// A row's kind: the upper-cased extension of its "location"; none for a row without a location.
std::optional<QString> kindOfLocation(const QString& location);
// Whether the path is the folder itself or lies somewhere below it (exact, case-sensitive). A folder
// written with a trailing "/" is the same folder.
bool pathIsInFolder(const QString& folder, const QString& path);

// The auto-mark window's choice as a mark type code: the rule's radio tag and, for tags 0 to 6, the
// selected index of that rule's combo box (item 0 the first variant, any other index the second).
// Tag 7 (kind) gives 100, tag 8 (folder) 200, any other tag -1.
int markTypeForChoice(int tag, int comboIndex);
inline constexpr int kMarkTypeKind = 100;
inline constexpr int kMarkTypeFolder = 200;

// Keeping by priorities: an ordered list of criteria, each breaking the ties of the one before. In
// every group exactly one copy is kept and all the others are marked. A copy whose file exists
// always beats a dead one; among equals the earlier row in the table wins. A copy whose value is
// unknown (no bit rate, size or date added, a time of 0) loses to every copy that has one, whichever
// the direction, and ties with the other unknown ones.
enum class KeepValue { Bitrate, Time, Size, Rating, PlayCount, DateAdded, Artwork, Kind, Folder };
struct KeepCriterion {
    KeepValue value = KeepValue::Bitrate;
    // Keep the higher value (the longer, larger, more played, later added, with artwork); for kind
    // and folder not used: the copies outside the kind or folder are kept.
    bool higher = true;
    QString text; // the kind or the folder to move away from
};
using KeepPriorities = std::vector<KeepCriterion>;

// The radio tag of "By priority" and its mark type code in the log.
inline constexpr int kMarkTagPriorities = 10;
inline constexpr int kMarkTypePriorities = 300;

// A criterion by the name of the single rule that keeps the same copies: bitrate-highest ...
// artwork-without, kind=KIND (keeps the copies of other kinds), folder=PATH (those outside it).
std::optional<KeepCriterion> keepCriterionNamed(const QString& name);
QString nameOfKeepCriterion(const KeepCriterion& criterion);
// The value criteria's names in their usual order (without kind and folder).
QStringList keepValueCriterionNames();
// A comma-separated list of names; none, with the reason, when one is unknown, empty or repeated.
std::optional<KeepPriorities> parseKeepPriorities(const QString& list, QString* error);

std::unique_ptr<GroupRule> makePriorityRule(KeepPriorities priorities);
void markRowsByPriorities(TrackList& rows, const KeepPriorities& priorities);

} // namespace songsieve
