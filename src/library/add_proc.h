// SPDX-License-Identifier: MIT
#pragma once
// The script reader: asks iTunes for the tracks of one playlist, fifty at a time, and appends a record
// for each to the candidate list.

#include "app/app_controller.h"
#include "core/operation.h"
#include "core/track_record.h"
#include "platform/script_value.h"

#include <QDateTime>
#include <memory>

namespace songsieve {

class AddProc : public Operation {
public:
    static constexpr int kChunkSize = 50;

    // initWithList:parameters:lmusicInt:
    AddProc(WorkerContext context, std::shared_ptr<TrackList> list, std::shared_ptr<const SearchParameters> params,
            int musicInt);

    void main() override;

    // The record of one track from its twelve fields; none when the answer is not a track's field list.
    static std::optional<TrackRecord> recordOfTrack(const ScriptValue& fields);
    // The date item's instant, rounded to the nearest whole minute (halves away from zero).
    static QDateTime roundedDateAdded(const QByteArray& eightBytes);

private:
    void readChunks();

    WorkerContext context_;
    std::shared_ptr<TrackList> list;
    std::shared_ptr<const SearchParameters> searchparams;
    int musicInt = 1;
};

} // namespace songsieve
