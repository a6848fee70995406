// SPDX-License-Identifier: MIT
#pragma once
// The grouping worker of a search for copies that sound the same: each candidate's file is
// fingerprinted (from the cache when it has not changed, otherwise decoded, on all cores), the
// fingerprints are matched, and the connected copies are handed over as groups, in the order of the
// list. With tag criteria as well, two copies are joined only when they also agree in those.
//
// Files with no fingerprint (silent, too short, not decodable) are in no group; each is posted as
// "soundSkipped" with its path and reason, and written to the log.

#include "app/app_controller.h"
#include "core/operation.h"
#include "sound/audio_fingerprint.h"
#include "sound/recording_matcher.h"

#include <memory>

namespace songsieve {

struct SoundSearchOptions {
    sound::FingerprintOptions listening;
    sound::MatchOptions matching;
    QString cachePath;    // empty: no cache
    int threads = 0;      // files decoded side by side; 0: one per core
};

class SoundGroupingProc : public Operation {
public:
    SoundGroupingProc(WorkerContext context, std::shared_ptr<TrackList> list,
                      std::shared_ptr<const SearchParameters> params, SoundSearchOptions options);

    void main() override;

private:
    void group();

    WorkerContext context_;
    std::shared_ptr<TrackList> list_;
    std::shared_ptr<const SearchParameters> params_;
    SoundSearchOptions options_;
};

// The file a record's location names: a path as it stands, an HFS path (the script reader's) turned
// into one. Empty when there is none.
QString soundFilePath(const TrackRecord& record, const QString& bootVolumeName);

} // namespace songsieve
