// SPDX-License-Identifier: MIT
#include "library/record_builder.h"

#include "core/conversions.h"
#include "platform/script_texts.h"

#include <QHash>
#include <QSet>
#include <unordered_map>
#include <utility>

namespace songsieve {

namespace {

// A batch is handed over when it holds this many values or bytes; at most kMaxQueued wait.
constexpr size_t kBatchItems = 4096;
constexpr size_t kBatchBytes = 256 * 1024;
constexpr size_t kMaxQueued = 8;

inline bool isAsciiSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Texts that many tracks share (artists, albums, bit rates, play counts), kept once per walk: the
// records share one copy of each.
class TextPool {
public:
    QString text(const TrimmedValue& v, std::string_view bytes)
    {
        if (bytes.empty() || bytes.size() > 256)
            return v.text();
        auto it = texts_.find(bytes);
        if (it == texts_.end())
            it = texts_.emplace(std::string(bytes), v.text()).first;
        return it->second;
    }

private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, QString, Hash, std::equal_to<>> texts_;
};

} // namespace

std::optional<std::uint64_t> hexPersistentId(const QString& pid)
{
    if (pid.size() != 16)
        return std::nullopt;
    std::uint64_t key = 0;
    for (const QChar ch : pid) {
        const char16_t c = ch.unicode();
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = unsigned(c - '0');
        else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f')
            digit = unsigned((c | 0x20) - 'a' + 10);
        else
            return std::nullopt;
        key = key << 4 | digit;
    }
    return key;
}

TrimmedValue::TrimmedValue(const char* text, size_t length)
{
    const auto* b = reinterpret_cast<const unsigned char*>(text);
    size_t from = 0, to = length;
    while (from < to && isAsciiSpace(b[from]))
        ++from;
    while (to > from && isAsciiSpace(b[to - 1]))
        --to;
    data_ = text + from;
    length_ = to - from;
    if (length_ > 0 && (b[from] >= 0x80 || b[to - 1] >= 0x80)) {
        unicode_ = true;
        text_ = QString::fromUtf8(data_, qsizetype(length_)).trimmed();
    }
}

int TrimmedValue::integer() const { return unicode_ ? readInt(text_) : readInt(data_, length_); }

bool TrimmedValue::equalsLowerAscii(const char* lower, size_t length) const
{
    // A value with a Unicode end was trimmed through QString: lowered the same way, it is compared
    // as text. Such values are rare; the common one compares its bytes (of the texts asked for, only
    // "file", no letter lowers from outside ASCII).
    if (unicode_)
        return text_.toLower() == QLatin1StringView(lower, qsizetype(length));
    if (length_ != length)
        return false;
    for (size_t i = 0; i < length; ++i) {
        char c = data_[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c + ('a' - 'A'));
        if (c != lower[i])
            return false;
    }
    return true;
}

// What the builder's thread keeps from one value to the next: the record being built and the texts
// shared across records.
class RecordBuilder::Records {
public:
    Records(TrackList* list, DateAddedFormatterShelf* dates) : list_(list)
    {
        if (dates)
            dates_.emplace(*dates);
    }

    int started() const { return started_; }

    void start()
    {
        finishCurrent();
        TrackRef record = makeTrack(TrackRecord::xmlInitial());
        current_ = record.get();
        if (list_)
            list_->push_back(std::move(record));
        else
            orphan_ = std::move(record);
        ++started_;
    }

    void value(TrackKey key, const TrimmedValue& v)
    {
        if (v.isEmpty())
            return;
        TrackRecord& r = *current_;
        switch (key) {
        case TrackKey::Name: r.name += v.text(); break;
        case TrackKey::Artist: appendShared(r.artist, v); break;
        case TrackKey::Album: appendShared(r.album, v); break;
        case TrackKey::Location: r.location += v.text(); break;
        case TrackKey::Size: {
            r.size = v.text();
            QString text = sizeText(r.size);
            auto known = sizeTexts_.constFind(text);
            r.sizestring = known != sizeTexts_.constEnd() ? *known : *sizeTexts_.insert(text);
            break;
        }
        case TrackKey::BitRate: r.bitrate = shared_.text(v, v.asciiTrimmedBytes()); break;
        case TrackKey::TrackId: r.trackid = v.text(); break;
        case TrackKey::TotalTime: {
            // The text depends on the whole seconds alone (500 ms round down, 501 up).
            const qint64 ms = v.integer();
            const qint64 seconds = ms / 1000 + (ms % 1000 > 500 ? 1 : 0);
            auto known = durations_.constFind(seconds);
            if (known == durations_.constEnd()) {
                QString text = SecToTime(ms);
                const int timev = TimestringToSec(text);
                known = durations_.insert(seconds, {std::move(text), timev});
            }
            r.time = known->first;
            r.timev = known->second;
            break;
        }
        case TrackKey::PersistentId: r.pid = v.text(); break;
        case TrackKey::Rating: r.rating = ratingStars(v.integer()); break;
        case TrackKey::PlayCount: r.playcount = shared_.text(v, v.asciiTrimmedBytes()); break;
        case TrackKey::ArtworkCount:
            if (v.integer() >= 1)
                r.hasartwork = true;
            break;
        case TrackKey::TrackType:
            if (v.equalsLowerAscii("file", 4))
                r.isfile = true;
            break;
        case TrackKey::DateAdded: {
            // "Z" reads as the offset -0000; a "Z" anywhere else leaves no date either way.
            const QDateTime date = parseLibraryDate(v.text());
            if (!date.isValid())
                throw ReadFailure{
                    QStringLiteral("The date added value \"%1\" of track %2 is not a date").arg(v.text(), r.trackid),
                    QStringLiteral("{key = \"date added\"; value = \"%1\"; pattern = \"yyyy-MM-dd'T'HH:mm:ssZ\"}")
                        .arg(v.text())};
            r.dateaddedv = date;
            r.dateadded = dates_ ? dates_->format(date) : dateAddedText(date);
            break;
        }
        default: break;
        }
    }

    // The record is whole: what the candidate list reads of it is read now, while it is at hand.
    void finishCurrent()
    {
        if (!current_)
            return;
        TrackRecord& r = *current_;
        if (!r.location.isEmpty()) {
            if (std::optional<QString> path = pathOfLocation(r.location)) {
                r.location = *std::move(path);
                r.locationReading = TrackRecord::LocationReading::Path;
            } else {
                r.locationReading = TrackRecord::LocationReading::NoUrl;
            }
        }
        if (const auto number = hexPersistentId(r.pid)) {
            r.pidIsHex = true;
            r.pidNumber = *number;
        }
        current_ = nullptr;
    }

private:
    // A repeated key adds to the text, as the walk does for every text key.
    void appendShared(QString& field, const TrimmedValue& v)
    {
        if (field.isEmpty())
            field = shared_.text(v, v.asciiTrimmedBytes());
        else
            field += v.text();
    }

    TrackList* list_;
    int started_ = 0;
    TrackRecord* current_ = nullptr;
    TrackRef orphan_; // without a list only the current record lives
    TextPool shared_;
    std::optional<LentDateAddedFormatter> dates_; // else the thread's own
    QHash<qint64, std::pair<QString, int>> durations_; // by whole seconds: the display text and the seconds
    QSet<QString> sizeTexts_;
};

RecordBuilder::RecordBuilder(std::shared_ptr<TrackList> list, std::shared_ptr<MessageChannel> channel, int progressBatch,
                             DateAddedFormatterShelf* dates, Building building)
    : list_(std::move(list)), channel_(std::move(channel)), progressBatch_(progressBatch), dates_(dates),
      buildsInPlace_(building == Building::InPlace), filling_(std::make_unique<Batch>())
{
    if (buildsInPlace_)
        inPlace_ = std::make_unique<Records>(list_.get(), dates_);
    else
        thread_ = std::thread([this] { run(); });
}

RecordBuilder::~RecordBuilder() { stop(); }

void RecordBuilder::startRecord()
{
    ++recordCount_;
    filling_->items.push_back(Item{filling_->bytes.size(), 0, TrackKey::Empty});
    if (filling_->items.size() >= kBatchItems)
        handOver();
}

void RecordBuilder::value(TrackKey key, const char* text, size_t length)
{
    filling_->items.push_back(Item{filling_->bytes.size(), length, key});
    filling_->bytes.append(text, length);
    if (filling_->items.size() >= kBatchItems || filling_->bytes.size() >= kBatchBytes)
        handOver();
}

void RecordBuilder::handOver()
{
    if (buildsInPlace_) {
        if (failure_) { // told again, as the builder's thread would
            reportProgress();
            std::rethrow_exception(failure_);
        }
        buildInPlace();
        return;
    }
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return queued_.size() < kMaxQueued || failed_; });
    if (failed_) {
        lock.unlock();
        reportProgress();
        std::rethrow_exception(failure_);
    }
    queued_.push_back(std::move(filling_));
    if (!spare_.empty()) {
        filling_ = std::move(spare_.back());
        spare_.pop_back();
    } else {
        filling_ = std::make_unique<Batch>();
    }
    lock.unlock();
    changed_.notify_all();
    reportProgress();
}

void RecordBuilder::buildInPlace()
{
    try {
        build(*inPlace_, *filling_);
    } catch (...) {
        // As from the builder's thread: the progress of the records built before the failure, then
        // the failure, now and at finish().
        built_ = inPlace_->started();
        failed_ = true;
        failure_ = std::current_exception();
        inPlace_.reset();
        reportProgress();
        throw;
    }
    built_ = inPlace_->started();
    reportProgress();
}

void RecordBuilder::build(Records& records, Batch& batch)
{
    for (const Item& item : batch.items) {
        if (item.key == TrackKey::Empty)
            records.start();
        else
            records.value(item.key, TrimmedValue(batch.bytes.data() + item.offset, item.length));
    }
    batch.items.clear();
    batch.bytes.clear();
}

void RecordBuilder::reportProgress()
{
    int built;
    {
        std::lock_guard lock(mutex_);
        built = built_;
    }
    // As many messages as the walk would have sent by the last record built.
    while (built - reported_ >= progressBatch_) {
        reported_ += progressBatch_;
        MessagePayload payload;
        payload.prg = progressBatch_;
        channel_->post(msg::progressx, payload);
    }
}

void RecordBuilder::run()
{
    Records records(list_.get(), dates_);
    for (;;) {
        std::unique_ptr<Batch> batch;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return !queued_.empty() || finished_ || stopping_; });
            if (stopping_)
                return;
            if (queued_.empty()) {
                records.finishCurrent(); // the last record is whole
                return;
            }
            batch = std::move(queued_.front());
            queued_.pop_front();
        }
        changed_.notify_all();
        try {
            build(records, *batch);
        } catch (...) {
            {
                std::lock_guard lock(mutex_);
                built_ = records.started();
                failed_ = true;
                failure_ = std::current_exception();
            }
            changed_.notify_all();
            return;
        }
        {
            std::lock_guard lock(mutex_);
            built_ = records.started();
            spare_.push_back(std::move(batch));
        }
    }
}

void RecordBuilder::join()
{
    if (thread_.joinable())
        thread_.join();
}

void RecordBuilder::finish()
{
    if (finishCalled_)
        return;
    finishCalled_ = true;
    if (buildsInPlace_) {
        if (!failure_ && !filling_->items.empty())
            buildInPlace();
        if (failure_)
            std::rethrow_exception(std::exchange(failure_, nullptr));
        inPlace_->finishCurrent(); // the last record is whole
        inPlace_.reset();
        return;
    }
    if (!filling_->items.empty())
        handOver();
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    changed_.notify_all();
    join();
    reportProgress();
    std::lock_guard lock(mutex_);
    if (failure_)
        std::rethrow_exception(std::exchange(failure_, nullptr));
}

void RecordBuilder::stop()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    join();
}

} // namespace songsieve
