// SPDX-License-Identifier: MIT
#include "library/add_proc.h"

#include "core/conversions.h"
#include "platform/script_texts.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <exception>

namespace songsieve {

namespace {

constexpr int kFieldCount = 12;
// Seconds from 1970-01-01 to 2001-01-01, the reference date of absolute times: the minute is rounded on
// that scale, so instants before 2001 round their halves towards the earlier minute.
constexpr qint64 kSeconds1970To2001 = 978307200;

} // namespace

AddProc::AddProc(WorkerContext context, std::shared_ptr<TrackList> list_, std::shared_ptr<const SearchParameters> params,
                 int musicInt_)
    : context_(std::move(context)), list(std::move(list_)), searchparams(std::move(params)), musicInt(musicInt_)
{
}

QDateTime AddProc::roundedDateAdded(const QByteArray& eightBytes)
{
    const QDateTime instant = decodeScriptDate(eightBytes);
    if (!instant.isValid())
        return {};
    const qint64 absolute = instant.toSecsSinceEpoch() - kSeconds1970To2001;
    const qint64 minutes = qint64(std::round(double(absolute) / 60.0));
    return QDateTime::fromSecsSinceEpoch(minutes * 60 + kSeconds1970To2001, Qt::UTC);
}

std::optional<TrackRecord> AddProc::recordOfTrack(const ScriptValue& fields)
{
    if (fields.kind() != ScriptValue::Kind::List || fields.numberOfItems() < kFieldCount)
        return std::nullopt;
    TrackRecord r = TrackRecord::scriptInitial();
    r.checkbox = false;
    r.name = fields.item(1).stringValue();
    r.artist = fields.item(2).stringValue();
    r.album = fields.item(3).stringValue();
    r.time = fields.item(4).stringValue();
    r.timev = TimestringToSec(r.time);
    r.bitrate = fields.item(5).stringValue();
    r.size = fields.item(6).stringValue();
    r.sizestring = sizeText(r.size);
    const QDateTime added = roundedDateAdded(fields.item(7).bytes());
    if (added.isValid()) {
        r.dateaddedv = added;
        r.dateadded = dateAddedText(added);
    }
    r.rating = ratingStars(fields.item(8).int32Value());
    r.pid = fields.item(9).stringValue();
    r.playcount = fields.item(10).stringValue();
    r.location = fields.item(11).stringValue();
    r.isdead = r.location == QLatin1String("msng");
    r.hasartwork = fields.item(12).numberOfItems() >= 1;
    return r;
}

void AddProc::readChunks()
{
    const Platform& platform = context_.platform;
    const std::optional<ScriptValue> count = platform.scripts->run(scripts::playlistTrackCount(musicInt));
    int remaining = count ? readInt(count->stringValue()) : 0;
    platform.logLine(QString::number(remaining));

    const bool ignoreDead = searchparams && searchparams->isignoredead;
    // A track that the playlist lists more than once is one candidate: a second record would be a
    // duplicate of itself, and deleting "the other copy" would delete the only one. Persistent IDs
    // are matched as iTunes looks a track up by them, whatever their letter case. A record without
    // one cannot be matched and is kept: it names no track that a deletion could find.
    QSet<QString> appended;
    int start = 1;
    int searched = 0;
    int missing = 0;
    for (;;) {
        if (remaining < 1 || isCancelled()) {
            if (platform.libraryFiles)
                platform.libraryFiles->setSearchTally(searched, missing);
            return;
        }
        const int n = std::min(kChunkSize, remaining);
        const int end = start + n - 1;
        remaining -= n;
        const std::optional<ScriptValue> result = platform.scripts->run(scripts::trackChunk(musicInt, start, end));
        start = end + 1;
        // A chunk that answers with fewer track lists than asked yields records for those it has.
        static const ScriptValue none = ScriptValue::missing();
        const ScriptValue& tracks = result ? result->item(1) : none;
        for (int k = 1; k <= n; ++k) {
            if (isCancelled())
                return; // the chunk is abandoned: no progress for it
            const std::optional<TrackRecord> record = recordOfTrack(tracks.item(k));
            if (!record)
                continue;
            ++searched;
            if (record->isdead)
                ++missing;
            if (record->isdead && ignoreDead)
                continue;
            if (!record->pid.isEmpty()) {
                const qsizetype before = appended.size();
                appended.insert(record->pid.toUpper());
                if (appended.size() == before)
                    continue; // listed again
            }
            list->push_back(makeTrack(std::move(*record)));
        }
        MessagePayload payload;
        payload.prg = n;
        context_.channel->post(msg::progressx, payload);
    }
}

void AddProc::main()
{
    context_.platform.logLine(QStringLiteral("Applescript Parsing"));
    std::exception_ptr failure;
    try {
        readChunks();
    } catch (...) {
        failure = std::current_exception();
    }
    if (isCancelled()) {
        list->clear();
        context_.channel->post(msg::addCancel);
    } else if (failure) {
        // What was read is not the playlist: nothing of it is handed on.
        list->clear();
        MessagePayload payload;
        payload.failure = describeFailure(failure);
        context_.platform.logLine(QStringLiteral("Applescript Parsing failed: ") + payload.failure);
        context_.channel->post(msg::searchFailed, payload);
    } else {
        context_.channel->post(msg::addFinish);
    }
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace songsieve
