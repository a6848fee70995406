// SPDX-License-Identifier: MIT
#pragma once
// The XML reader's records, built on a thread of their own while the reader goes on through the file.
//
// The walk decides, node by node, where a track begins and which of its values are kept; it hands
// each such value's text over as it stands, in the file's order. The builder turns them into records
// exactly as the walk would have in place (a repeated key adds to the text, the shared texts are kept
// once, the date is read and written out) and appends the records to the list. Progress goes out on
// the walk's own thread (the walk's thread may be the one that dispatches the messages), counted by
// the records built.
// Libxml2's reading and the building of records are the two halves of the walk's time; here they
// run side by side. A walk that is one of several pieces read side by side builds in place instead:
// the pieces keep the cores busy, and a second thread for each would only take turns with them.

#include "core/conversions.h"
#include "core/track_record.h"
#include "core/worker_message.h"

#include <QString>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace songsieve {

// A failure of the walk or of the building of its records, as the reader logs it.
struct ReadFailure {
    QString reason;
    QString userInfo;
};

// The keys of the library the reader acts on. Empty: no key seen yet.
enum class TrackKey : unsigned char {
    Empty, Other, Name, Artist, Album, Size, BitRate, TrackId, TotalTime, PersistentId, Location, Rating,
    PlayCount, ArtworkCount, TrackType, DateAdded, Playlists
};

// A text node's value with white space and line breaks trimmed from both ends. The ASCII trim works on
// the bytes; when an end is not ASCII (it may be a Unicode space) the value goes through QString.
class TrimmedValue {
public:
    TrimmedValue(const char* text, size_t length);
    bool isEmpty() const { return unicode_ ? text_.isEmpty() : length_ == 0; }
    // The trimmed bytes, when the value needs no Unicode trimming; empty otherwise.
    std::string_view asciiTrimmedBytes() const { return unicode_ ? std::string_view() : std::string_view(data_, length_); }
    QString text() const { return unicode_ ? text_ : QString::fromUtf8(data_, qsizetype(length_)); }
    int integer() const;
    // Whether the trimmed value in lower case is the given lower-case ASCII text.
    bool equalsLowerAscii(const char* lower, size_t length) const;

private:
    const char* data_ = nullptr;
    size_t length_ = 0;
    bool unicode_ = false;
    QString text_;
};

// A persistent ID of sixteen hexadecimal digits (either case) as a number; none for any other text.
std::optional<std::uint64_t> hexPersistentId(const QString& pid);

class RecordBuilder {
public:
    // Where the records are built: on a thread of the builder's own, side by side with the walk, or
    // on the walk's thread as its values come (when the walk is one of several side by side, which
    // keep the cores busy already).
    enum class Building { OnItsOwnThread, InPlace };

    // Records go to the end of list; without a list only the current record is kept. Every
    // progressBatch records built, a "progressx" message goes through the channel, posted from the
    // walk's calls. The dates are written with a formatter from `dates` where one is given.
    RecordBuilder(std::shared_ptr<TrackList> list, std::shared_ptr<MessageChannel> channel, int progressBatch,
                  DateAddedFormatterShelf* dates = nullptr, Building building = Building::OnItsOwnThread);
    ~RecordBuilder(); // stops building, as stop()
    RecordBuilder(const RecordBuilder&) = delete;
    RecordBuilder& operator=(const RecordBuilder&) = delete;

    // The walk's side, in the file's order.
    void startRecord();
    void value(TrackKey key, const char* text, size_t length);
    // Hands over what is left, waits until every record is built and reports their progress.
    // Rethrows the first failure of the building (a ReadFailure, or whatever else was thrown), after
    // the progress of the records built before it. Once called, later calls do nothing.
    void finish();
    // Stops building at once (the walk was cancelled), dropping what was not built yet, without
    // reporting progress or failures.
    void stop();

    // The number of records started, once finish() or stop() returned.
    int recordCount() const { return recordCount_; }

private:
    struct Item {
        size_t offset = 0;
        size_t length = 0;
        TrackKey key = TrackKey::Empty; // Empty: a record starts here
    };
    struct Batch {
        std::string bytes;
        std::vector<Item> items;
    };
    class Records;

    void handOver();
    void buildInPlace();
    static void build(Records& records, Batch& batch); // empties the batch
    void reportProgress();
    void run();
    void join();

    // Set before the builder's thread starts; the list is filled by that thread alone until it ends.
    std::shared_ptr<TrackList> list_;
    std::shared_ptr<MessageChannel> channel_;
    int progressBatch_;
    DateAddedFormatterShelf* dates_;
    bool buildsInPlace_;
    // The walk's own.
    int recordCount_ = 0;
    int reported_ = 0;
    bool finishCalled_ = false;
    std::unique_ptr<Batch> filling_;

    // Shared with the builder's thread, under mutex_.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::unique_ptr<Batch>> queued_; // handed over, not built yet
    std::vector<std::unique_ptr<Batch>> spare_; // built, to be filled again
    bool finished_ = false;
    bool stopping_ = false;
    bool failed_ = false;
    int built_ = 0; // records started by the builder's thread
    std::exception_ptr failure_;
    std::thread thread_;
    std::unique_ptr<Records> inPlace_; // building in place: the records being built
};

} // namespace songsieve
