// SPDX-License-Identifier: MIT
#pragma once
// The grouping worker: sorts the candidates by the enabled criteria, numbers the runs of duplicates and
// hands each grouped record to the controller.

#include "app/app_controller.h"
#include "core/operation.h"
#include "core/track_record.h"

#include <memory>
#include <vector>

namespace songsieve {

// The sort order of the grouping: the enabled criteria in the order name, artist, album, time. It holds
// the parameters it reads, so every sort decides by the parameters it was given.
struct GroupingComparator {
    std::shared_ptr<const SearchParameters> groupingParams;

    // compareTracksForGrouping: -1, 0 or 1.
    int compare(const TrackRecord& a, const TrackRecord& b) const;
    bool operator()(const TrackRef& a, const TrackRef& b) const { return compare(*a, *b) < 0; }
};

class BuildResultProc : public Operation {
public:
    // initWithList:parameters:
    BuildResultProc(WorkerContext context, std::shared_ptr<TrackList> list, std::shared_ptr<const SearchParameters> params);

    void main() override;

    // IsSameTag:with: whether two records are duplicates under the enabled criteria.
    bool IsSameTag(const TrackRecord& a, const TrackRecord& b) const;

    // The order this worker sorts by (the parameters of the most recently created worker).
    const GroupingComparator& groupingOrder() const { return groupingOrder_; }

private:
    void group();

    WorkerContext context_;
    std::shared_ptr<TrackList> list;
    std::shared_ptr<const SearchParameters> searchparams;
    GroupingComparator groupingOrder_;
    // The records that left the list, released once the final message is out: most are in no group
    // and die with their last reference, a cost the result need not wait for.
    std::vector<TrackRef> left_;
};

} // namespace songsieve
