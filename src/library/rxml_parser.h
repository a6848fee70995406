// SPDX-License-Identifier: MIT
#pragma once
// The primary library reader: finds the iTunes library XML file, waits for it to be fresh after a
// deletion, walks it once with libxml2's SAX2 parser (node by node, as its text reader gives them),
// and turns the searched playlist's file tracks into the candidate list.

#include "app/app_controller.h"
#include "core/operation.h"
#include "core/track_record.h"
#include "core/track_section_split.h"
#include "library/record_builder.h"
#include "library/track_id_multiset.h"

#include <QDateTime>
#include <QString>
#include <memory>
#include <optional>

namespace songsieve {

class RXMLParser : public Operation {
public:
    // init: no list, no parameters, track count 0, no date, no deletion, both delays 0. Records are made
    // and counted but kept nowhere.
    explicit RXMLParser(WorkerContext context);
    // initWithList:parameters:trackCount:lastModified:hasDelete:readDelay:readDelayMax:
    RXMLParser(WorkerContext context, std::shared_ptr<TrackList> list, std::shared_ptr<const SearchParameters> params,
               int trackCount, std::optional<QDateTime> lastModified, bool hasDelete, int readDelay, int readDelayMax);

    void main() override;

    // Whether the record's "trackid" is among the playlist's ids; a found id is consumed.
    bool isInMusicPlaylist(const TrackRecord& record);
    // Asks iTunes for the track's current location and stores it in "location" when it has one.
    void refreshLocationApplescript(TrackRecord& record);

    // Record counts of the last walk (for the console's progress and the benchmarks).
    int walkedTrackCount() const { return trackCount_; }

    // How a large library file is read.
    PieceReading pieceReading;
    // How many pieces of the track section the last walk read side by side; 0 when it walked the
    // file in one go.
    size_t piecesRead() const { return piecesRead_; }

private:
    enum class Outcome { Walk, Ended };
    using Failure = ReadFailure;

    Outcome locateAndWait();
    Outcome walk();
    void buildCandidates();
    // The location URL of a candidate as a path; a failure when it is not a valid URL.
    std::optional<Failure> readLocation(TrackRecord& record);
    void endWith(QStringView message);
    void emptyList();
    void cleanUp();
    std::optional<FileAttributes> readAttributes();
    bool dateDiffers(const std::optional<FileAttributes>& attributes) const;
    // Sleeps whole seconds; false, at once, when the operation is cancelled.
    bool sleepTimes(int count);
    void logFailure(const QString& reason, const QString& userInfo);

    WorkerContext context_;
    std::shared_ptr<TrackList> list;
    std::shared_ptr<const SearchParameters> searchparams;
    int trueTrackCount = 0;
    std::optional<QDateTime> lastModified;
    bool hasDelete = false;
    int readDelay = 0;
    int readDelayMax = 0;

    // The searched playlist's track ids, collected by the walk.
    TrackIdMultiset songlist;
    int songlistCount = 0;
    QString libraryPath_;
    bool finalPosted_ = false;
    int trackCount_ = 0;
    size_t piecesRead_ = 0;
    QDateTime startTime_;
};

} // namespace songsieve
