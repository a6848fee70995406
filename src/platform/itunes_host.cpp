// SPDX-License-Identifier: MIT
#include "platform/itunes_host.h"

#include "core/conversions.h"
#include "platform/hfs_path.h"
#include "platform/quit_signals.h"
#include "platform/script_texts.h"
#include "platform/system_services.h"
#include "platform/trash.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <array>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace songsieve {

// ---------------------------------------------------------------------------------------------
// Names

namespace {

struct KindName {
    ScriptKind kind;
    const char* name;
};

constexpr std::array<KindName, 19> kKindNames{{
    {ScriptKind::Version, "version"},
    {ScriptKind::PlaylistIndex, "playlistIndex"},
    {ScriptKind::TracksCount, "tracksCount"},
    {ScriptKind::FirstUserPlaylistNames, "firstUserPlaylistNames"},
    {ScriptKind::NonSmartUserPlaylistNames, "nonSmartUserPlaylistNames"},
    {ScriptKind::Stop, "stop"},
    {ScriptKind::PlaylistTrackCount, "playlistTrackCount"},
    {ScriptKind::TrackChunk, "trackChunk"},
    {ScriptKind::LocationByPersistentId, "locationByPersistentId"},
    {ScriptKind::Play, "play"},
    {ScriptKind::Mute, "mute"},
    {ScriptKind::Unmute, "unmute"},
    {ScriptKind::DeleteTrack, "deleteTrack"},
    {ScriptKind::DeleteFile, "deleteFile"},
    {ScriptKind::SetPlayedCount, "setPlayedCount"},
    {ScriptKind::SetRating, "setRating"},
    {ScriptKind::SetDateAdded, "setDateAdded"},
    {ScriptKind::PlaylistPlaces, "playlistPlaces"},
    {ScriptKind::DuplicateToPlaylist, "duplicateToPlaylist"},
}};

} // namespace

QString scriptKindName(ScriptKind kind)
{
    for (const auto& entry : kKindNames)
        if (entry.kind == kind)
            return QString::fromLatin1(entry.name);
    return {};
}

std::optional<ScriptKind> scriptKindFromName(const QString& name)
{
    for (const auto& entry : kKindNames)
        if (name.compare(QLatin1String(entry.name), Qt::CaseInsensitive) == 0)
            return entry.kind;
    return std::nullopt;
}

QString hostFaultName(HostFault fault)
{
    switch (fault) {
    case HostFault::None: return QStringLiteral("none");
    case HostFault::Silent: return QStringLiteral("silent");
    case HostFault::Slow: return QStringLiteral("slow");
    case HostFault::FailScript: return QStringLiteral("fail");
    }
    return {};
}

std::optional<HostFault> hostFaultFromName(const QString& name)
{
    for (HostFault f : {HostFault::None, HostFault::Silent, HostFault::Slow, HostFault::FailScript})
        if (name.compare(hostFaultName(f), Qt::CaseInsensitive) == 0)
            return f;
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Recognising the script texts

namespace {

// A template with one string placeholder, split around it.
struct StringTemplate {
    ScriptKind kind;
    std::function<QString(const QString&)> build;
    QString prefix;
    QString suffix;
};

// A template with integer placeholders, split into the fixed texts between them.
struct NumberTemplate {
    ScriptKind kind;
    int count;
    std::function<QString(const std::array<int, 4>&)> build;
    std::vector<QString> pieces; // count + 1 fixed texts
};

const QString kMarker = QStringLiteral("\x01placeholder\x02");
constexpr std::array<int, 4> kSentinels{{918273645, 827364519, 736451928, 645192837}};

// A template with string and integer placeholders in any order; the strings are the two of
// RecognisedScript (text, text2), the integers its numbers.
struct MixedTemplate {
    ScriptKind kind;
    std::function<QString(const QString&, const QString&, const std::array<int, 4>&)> build;
    std::vector<QString> pieces; // the fixed texts around the placeholders, as they follow in the text
    std::vector<int> holes;      // per placeholder in text order: 0 or 1 a string, 2 + i the integer i
};

MixedTemplate makeMixedTemplate(ScriptKind kind, int strings, int numbers,
                                std::function<QString(const QString&, const QString&, const std::array<int, 4>&)> build)
{
    const QString markers[2] = {QStringLiteral("\x01first\x02"), QStringLiteral("\x01second\x02")};
    const QString filled = build(markers[0], strings > 1 ? markers[1] : QString(), kSentinels);
    std::vector<std::pair<qsizetype, int>> found; // position, slot
    for (int i = 0; i < strings; ++i)
        found.emplace_back(filled.indexOf(markers[i]), i);
    for (int i = 0; i < numbers; ++i)
        found.emplace_back(filled.indexOf(QString::number(kSentinels[size_t(i)])), 2 + i);
    std::sort(found.begin(), found.end());
    MixedTemplate t{kind, std::move(build), {}, {}};
    qsizetype from = 0;
    for (const auto& [at, slot] : found) {
        t.pieces.push_back(filled.mid(from, at - from));
        t.holes.push_back(slot);
        from = at + (slot < 2 ? markers[slot].size() : QString::number(kSentinels[size_t(slot - 2)]).size());
    }
    t.pieces.push_back(filled.mid(from));
    return t;
}

StringTemplate makeStringTemplate(ScriptKind kind, std::function<QString(const QString&)> build)
{
    const QString filled = build(kMarker);
    const qsizetype at = filled.indexOf(kMarker);
    return StringTemplate{kind, build, filled.left(at), filled.mid(at + kMarker.size())};
}

NumberTemplate makeNumberTemplate(ScriptKind kind, int count, std::function<QString(const std::array<int, 4>&)> build)
{
    const QString filled = build(kSentinels);
    NumberTemplate t{kind, count, build, {}};
    qsizetype from = 0;
    for (int i = 0; i < count; ++i) {
        const QString sentinel = QString::number(kSentinels[size_t(i)]);
        const qsizetype at = filled.indexOf(sentinel, from);
        t.pieces.push_back(filled.mid(from, at - from));
        from = at + sentinel.size();
    }
    t.pieces.push_back(filled.mid(from));
    return t;
}

const std::vector<StringTemplate>& stringTemplates()
{
    static const std::vector<StringTemplate> templates = {
        makeStringTemplate(ScriptKind::PlaylistIndex, scripts::playlistIndex),
        makeStringTemplate(ScriptKind::LocationByPersistentId, scripts::locationByPersistentId),
        makeStringTemplate(ScriptKind::Play, scripts::play),
        makeStringTemplate(ScriptKind::DeleteTrack, scripts::deleteTrack),
        makeStringTemplate(ScriptKind::DeleteFile, scripts::deleteFile),
    };
    return templates;
}

const std::vector<NumberTemplate>& numberTemplates()
{
    static const std::vector<NumberTemplate> templates = {
        makeNumberTemplate(ScriptKind::PlaylistTrackCount, 1,
                           [](const std::array<int, 4>& n) { return scripts::playlistTrackCount(n[0]); }),
        makeNumberTemplate(ScriptKind::TrackChunk, 3,
                           [](const std::array<int, 4>& n) { return scripts::trackChunk(n[0], n[1], n[2]); }),
    };
    return templates;
}

const std::vector<std::pair<ScriptKind, QString>>& fixedTexts()
{
    static const std::vector<std::pair<ScriptKind, QString>> texts = {
        {ScriptKind::Version, scripts::version()},
        {ScriptKind::TracksCount, scripts::tracksCount()},
        {ScriptKind::FirstUserPlaylistNames, scripts::firstUserPlaylistNames()},
        {ScriptKind::NonSmartUserPlaylistNames, scripts::nonSmartUserPlaylistNames()},
        {ScriptKind::Stop, scripts::stop()},
        {ScriptKind::Mute, scripts::mute()},
        {ScriptKind::Unmute, scripts::unmute()},
    };
    return texts;
}

// A decimal integer as the texts write them: an optional minus and digits, within 32 bits.
std::optional<int> readDecimal(QStringView text, qsizetype& at)
{
    qsizetype i = at;
    bool negative = false;
    if (i < text.size() && text[i] == u'-') {
        negative = true;
        ++i;
    }
    const qsizetype digitsStart = i;
    qint64 value = 0;
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
        value = value * 10 + (text[i].unicode() - u'0');
        if (value > qint64(INT32_MAX) + 1)
            return std::nullopt;
        ++i;
    }
    if (i == digitsStart)
        return std::nullopt;
    value = negative ? -value : value;
    if (value > INT32_MAX || value < INT32_MIN)
        return std::nullopt;
    at = i;
    return int(value);
}

const std::vector<MixedTemplate>& mixedTemplates()
{
    using Numbers = std::array<int, 4>;
    static const std::vector<MixedTemplate> templates = {
        makeMixedTemplate(ScriptKind::SetPlayedCount, 1, 1,
                          [](const QString& pid, const QString&, const Numbers& n) { return scripts::setPlayedCount(pid, n[0]); }),
        makeMixedTemplate(ScriptKind::SetRating, 1, 1,
                          [](const QString& pid, const QString&, const Numbers& n) { return scripts::setRating(pid, n[0]); }),
        makeMixedTemplate(ScriptKind::SetDateAdded, 1, 4,
                          [](const QString& pid, const QString&, const Numbers& n) {
                              return scripts::setDateAdded(pid, n[0], n[1], n[2], n[3]);
                          }),
        makeMixedTemplate(ScriptKind::PlaylistPlaces, 2, 0,
                          [](const QString& removed, const QString& kept, const Numbers&) {
                              return scripts::playlistPlaces(removed, kept);
                          }),
        makeMixedTemplate(ScriptKind::DuplicateToPlaylist, 2, 1,
                          [](const QString& pid, const QString& name, const Numbers& n) {
                              return scripts::duplicateToPlaylist(pid, name, n[0]);
                          }),
    };
    return templates;
}

// The content of a string literal that starts at `at`: up to the first quote that no backslash
// escapes.
std::optional<QString> readLiteralContent(QStringView text, qsizetype& at)
{
    for (qsizetype i = at; i < text.size(); ++i) {
        if (text[i] == u'\\') {
            ++i;
            continue;
        }
        if (text[i] == u'"') {
            QString value = unescapeStringLiteral(text.mid(at, i - at));
            at = i;
            return value;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<ItunesHost::Parsed> ItunesHost::parse(const QString& source)
{
    for (const auto& [kind, text] : fixedTexts())
        if (source == text)
            return Parsed{kind, {}, {}};

    for (const StringTemplate& t : stringTemplates()) {
        if (source.size() < t.prefix.size() + t.suffix.size() || !source.startsWith(t.prefix) || !source.endsWith(t.suffix))
            continue;
        const QStringView content = QStringView(source).mid(t.prefix.size(), source.size() - t.prefix.size() - t.suffix.size());
        QString value = unescapeStringLiteral(content);
        // The text must be exactly what the program builds for that value: a literal that ends
        // early (an unescaped quote) or any other change makes it another script.
        if (t.build(value) == source)
            return Parsed{t.kind, std::move(value), {}};
    }

    for (const NumberTemplate& t : numberTemplates()) {
        if (!source.startsWith(t.pieces.front()))
            continue;
        Parsed parsed{t.kind, {}, {}};
        qsizetype at = t.pieces.front().size();
        bool ok = true;
        for (int i = 0; i < t.count && ok; ++i) {
            const auto number = readDecimal(source, at);
            const QString& next = t.pieces[size_t(i + 1)];
            ok = number && QStringView(source).mid(at).startsWith(next);
            if (ok) {
                parsed.numbers[size_t(i)] = *number;
                at += next.size();
            }
        }
        if (ok && at == source.size() && t.build(parsed.numbers) == source)
            return parsed;
    }

    for (const MixedTemplate& t : mixedTemplates()) {
        if (!source.startsWith(t.pieces.front()))
            continue;
        Parsed parsed{t.kind, {}, {}, {}};
        qsizetype at = t.pieces.front().size();
        bool ok = true;
        for (size_t i = 0; i < t.holes.size() && ok; ++i) {
            const int slot = t.holes[i];
            if (slot < 2) {
                auto value = readLiteralContent(source, at);
                ok = value.has_value();
                if (ok)
                    (slot == 0 ? parsed.text : parsed.text2) = std::move(*value);
            } else {
                const auto number = readDecimal(source, at);
                ok = number.has_value();
                if (ok)
                    parsed.numbers[size_t(slot - 2)] = *number;
            }
            ok = ok && QStringView(source).mid(at).startsWith(t.pieces[i + 1]);
            if (ok)
                at += t.pieces[i + 1].size();
        }
        // As above: only the very text the program builds for these values counts.
        if (ok && at == source.size() && t.build(parsed.text, parsed.text2, parsed.numbers) == source)
            return parsed;
    }
    return std::nullopt;
}

std::optional<ScriptKind> ItunesHost::recognise(const QString& source)
{
    const auto parsed = parse(source);
    return parsed ? std::optional<ScriptKind>(parsed->kind) : std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// The library model: the store's tracks by index, the playlists as lists of track indexes

namespace {

// A file as the file system knows it, whatever names it has.
struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const FileId&) const = default;
};

struct FileIdHash {
    size_t operator()(const FileId& id) const { return std::hash<quint64>()(quint64(id.ino) * 0x9E3779B97F4A7C15ull ^ quint64(id.dev)); }
};

} // namespace

// The files that tracks not deleted name, counted by device and inode: a file goes to the Trash only
// when no such track names it, by this path or any other. Made at the first file deletion of a run
// (one lstat of each track's file) and kept up to date as tracks are deleted.
struct ItunesHost::KeptFiles {
    bool built = false;
    std::unordered_map<FileId, int, FileIdHash> tracksNaming;
    // What each track's location names, as last seen: the file, and for a link also its target.
    std::vector<std::array<FileId, 2>> files;
    std::vector<uint8_t> fileCount;

    void add(const FileId& id) { ++tracksNaming[id]; }
    void remove(const FileId& id)
    {
        const auto it = tracksNaming.find(id);
        if (it != tracksNaming.end() && --it->second == 0)
            tracksNaming.erase(it);
    }
    bool contains(const FileId& id) const { return tracksNaming.count(id) != 0; }
    // A track leaves the library: its files are named by one track fewer.
    void forgetTrack(size_t track)
    {
        if (!built || track >= fileCount.size())
            return;
        for (int i = 0; i < fileCount[track]; ++i)
            remove(files[track][size_t(i)]);
        fileCount[track] = 0;
    }
};

// A deleted track stays in the playlists' lists until the next lookup by index, so that a deletion
// costs the same whatever the size of the library.
struct ItunesHost::Playlist {
    QString name;
    bool smart = false;
    bool special = false; // a folder or one of iTunes' own playlists
    std::vector<TrackIndex> tracks;
    // Beside `tracks` (but for the library): the file's item of each entry, or -1 for one added
    // since the file was read.
    std::vector<int32_t> items;
    uint64_t compactedAt = 0; // the deletion count when `tracks` last lost its deleted tracks

    const std::vector<TrackIndex>& liveTracks(const std::vector<bool>& deleted, uint64_t deletions)
    {
        if (compactedAt != deletions) {
            if (items.size() == tracks.size()) {
                size_t kept = 0;
                for (size_t i = 0; i < tracks.size(); ++i) {
                    if (deleted[tracks[i]])
                        continue;
                    tracks[kept] = tracks[i];
                    items[kept] = items[i];
                    ++kept;
                }
                tracks.resize(kept);
                items.resize(kept);
            } else {
                std::erase_if(tracks, [&](TrackIndex t) { return deleted[t]; });
            }
            compactedAt = deletions;
        }
        return tracks;
    }
};

namespace {

ScriptValue numberOrText(const QString& raw)
{
    const QString text = raw.trimmed();
    if (text.isEmpty())
        return ScriptValue::integer(0);
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? ScriptValue::integer(value) : ScriptValue::text(text);
}

uint64_t pidHash(const std::string& normalised)
{
    uint64_t h = 1469598103934665603ull;
    for (char c : normalised) {
        h ^= uint8_t(c);
        h *= 1099511628211ull;
    }
    return h;
}

} // namespace

ItunesHost::ItunesHost(HostOptions options)
    : options_(std::move(options)), keepFileBytes_(options_.keepFileBytes), kept_(std::make_unique<KeptFiles>()),
      trash_(std::make_unique<Trash>(options_.trashFolder.isEmpty() ? homeTrashFolderFromEnvironment()
                                                                    : options_.trashFolder))
{
    if (options_.loadInBackground) {
        loading_ = true;
        loader_ = std::thread([this] {
            loadLibrary();
            {
                std::lock_guard lock(loadMutex_);
                loading_ = false;
            }
            loadDone_.notify_all();
        });
    } else {
        loadLibrary();
    }
    if (options_.rewriteDelayMs > 0)
        writer_ = std::thread([this] { writerLoop(); });
}

void ItunesHost::waitUntilLoaded() const
{
    if (!loading_.load(std::memory_order_acquire))
        return;
    std::unique_lock lock(loadMutex_);
    loadDone_.wait(lock, [this] { return !loading_.load(std::memory_order_acquire); });
}

ItunesHost::~ItunesHost()
{
    if (loader_.joinable())
        loader_.join();
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (writer_.joinable())
        writer_.join();
    writeNow();
}

void ItunesHost::logLine(const QString& text) const
{
    if (options_.log)
        options_.log->line(text);
}

void ItunesHost::loadLibrary()
{
    std::lock_guard lock(mutex_);
    auto library = std::make_unique<Playlist>();
    library->name = QStringLiteral("Library");
    playlists_.clear();
    playlists_.push_back(std::move(library));
    // The programs ask for the error and tell the user; nothing is logged here, where the log may
    // still be the user's terminal.
    auto failed = [&](const QString& reason) { loadError_ = LibraryLoadError{options_.libraryFile, reason}; };
    if (options_.libraryFile.isEmpty()) {
        failed(QStringLiteral("no library file is set"));
        return;
    }
    QString error;
    auto store = loadStoreLocked(&error);
    if (!store) {
        // The programs name the file themselves: the store's words without it.
        const QString& file = options_.libraryFile;
        if (error.startsWith(file + QStringLiteral(": ")))
            error = error.mid(file.size() + 2);
        else if (error.startsWith(file + QLatin1Char(' ')))
            error = QStringLiteral("it") + error.mid(file.size());
        failed(error);
        return;
    }
    if (!store->hasTopDictionary()) {
        failed(QStringLiteral("it holds no property list dictionary"));
        return;
    }
    adoptStoreLocked(std::move(*store));
    loaded_ = true;
}

void ItunesHost::adoptStoreLocked(LibraryStore store)
{
    // Values set but not yet written apply to the file as it is now, by persistent ID; added
    // playlist items cannot be placed again once their neighbours may have moved.
    std::vector<ValueChange> unwrittenValues(valueChanges_.begin() + qsizetype(std::min(valueChangesWritten_, valueChanges_.size())),
                                             valueChanges_.end());
    const size_t unwrittenItems = addedItems_.size() - std::min(addedItemsWritten_, addedItems_.size());
    valueChanges_.clear();
    valueChangesWritten_ = 0;
    addedItems_.clear();
    addedItemsWritten_ = 0;
    changedValues_.clear();
    store_ = std::move(store);
    fileIdentity_ = store_.identity();
    kept_->built = false; // its track indexes were those of the store it replaces
    const size_t n = store_.trackCount();
    deleted_.assign(n, false);
    deletedIndices_.clear();
    live_ = n;
    ++deletions_;

    // Persistent IDs, in upper case, in an open table of track indexes (+1); a shared ID is there
    // once per track. An outline has no tracks to look up (readTracksLocked reads them first).
    size_t buckets = 16;
    while (!store_.isOutline() && buckets < n * 2)
        buckets *= 2;
    pidTable_.assign(buckets, 0);
    std::string key;
    for (TrackIndex i = 0; i < n && !store_.isOutline(); ++i) {
        normalisedPersistentId(store_.field(i, TrackField::PersistentId), key);
        if (key.empty())
            continue;
        size_t slot = size_t(pidHash(key)) & (buckets - 1);
        while (pidTable_[slot] != 0)
            slot = (slot + 1) & (buckets - 1);
        pidTable_[slot] = i + 1;
    }

    auto library = std::make_unique<Playlist>();
    library->name = QStringLiteral("Library");
    library->tracks.resize(n);
    for (TrackIndex i = 0; i < n; ++i)
        library->tracks[i] = i;
    library->compactedAt = deletions_;

    std::vector<std::unique_ptr<Playlist>> filePlaylists;
    int master = -1;
    for (const StoredPlaylist& stored : store_.playlists()) {
        auto playlist = std::make_unique<Playlist>();
        playlist->name = store_.string(stored.name);
        playlist->smart = stored.smart;
        playlist->special = stored.special;
        if (master < 0 && stored.master)
            master = int(filePlaylists.size());
        playlist->tracks.reserve(stored.itemCount);
        for (uint32_t k = 0; k < stored.itemCount; ++k) {
            const StoredPlaylistItem& item = store_.items()[stored.firstItem + k];
            if (item.track >= 0) {
                playlist->tracks.push_back(TrackIndex(item.track));
                playlist->items.push_back(int32_t(stored.firstItem + k));
            }
        }
        playlist->compactedAt = deletions_;
        filePlaylists.push_back(std::move(playlist));
    }
    // The library is the master playlist, or else the first; it holds every track of the file.
    if (!filePlaylists.empty()) {
        const size_t libraryIndex = master < 0 ? 0 : size_t(master);
        library->name = filePlaylists[libraryIndex]->name;
        filePlaylists.erase(filePlaylists.begin() + qsizetype(libraryIndex));
    }
    playlists_.clear();
    playlists_.push_back(std::move(library));
    for (auto& p : filePlaylists)
        playlists_.push_back(std::move(p));

    // Deletions not yet written apply to the file as it is now, by persistent ID: a track another
    // program removed meanwhile is gone already; an ID that now names several tracks stops the
    // rewrite.
    unresolved_.clear();
    QStringList stillPending;
    for (const QString& pid : pendingPids_) {
        const auto found = liveTracksWithPidLocked(pid);
        if (found.size() == 1) {
            markDeletedLocked(found.front());
            stillPending << pid;
        } else if (found.size() > 1) {
            unresolved_ << QStringLiteral("the persistent ID %1 names %2 tracks of the library file now")
                               .arg(pid)
                               .arg(found.size());
            stillPending << pid;
        }
    }
    pendingPids_ = stillPending;

    for (ValueChange& change : unwrittenValues) {
        const auto found = liveTracksWithPidLocked(change.pid);
        if (found.size() != 1 || !store_.canEditValue(found.front(), change.field)) {
            unresolved_ << QStringLiteral("the %1 of the track %2 cannot be written to the library file as it is now")
                               .arg(QString::fromLatin1(trackFieldKey(change.field)), change.pid);
            continue;
        }
        change.track = found.front();
        changedValues_.insert(quint64(change.track) * 16 + quint64(change.field), change.text);
        valueChanges_.push_back(std::move(change));
    }
    if (unwrittenItems > 0)
        unresolved_ << QStringLiteral("%1 playlist items added since the library file changed cannot be placed in it")
                           .arg(unwrittenItems);
}

QString ItunesHost::valueTextLocked(TrackIndex track, TrackField field) const
{
    const auto it = changedValues_.constFind(quint64(track) * 16 + quint64(field));
    return it != changedValues_.constEnd() ? QString::fromUtf8(*it) : store_.fieldString(track, field);
}

StoreEdits ItunesHost::editsLocked() const
{
    StoreEdits edits;
    // The latest text of each value.
    for (auto it = changedValues_.constBegin(); it != changedValues_.constEnd(); ++it)
        edits.values.push_back(ValueEdit{TrackIndex(it.key() / 16), TrackField(it.key() % 16), it.value()});
    for (const AddedItem& added : addedItems_)
        edits.items.push_back(ItemInsert{added.anchor, added.after, added.track});
    return edits;
}

std::optional<ScriptValue> ItunesHost::setValueLocked(const QString& pid, TrackField field, const QByteArray& text,
                                                      const QString& record)
{
    const auto found = liveTracksWithPidLocked(pid);
    if (found.size() != 1)
        return std::nullopt; // none, or no telling which of several
    const TrackIndex track = found.front();
    if (!store_.canEditValue(track, field)) {
        logLine(QStringLiteral("iTunes stand-in: the %1 of %2 is not written so that it can be changed")
                    .arg(QString::fromLatin1(trackFieldKey(field)), pid.trimmed()));
        return std::nullopt;
    }
    valueChanges_.push_back(ValueChange{track, field, text, trackPidLocked(track)});
    changedValues_.insert(quint64(track) * 16 + quint64(field), text);
    if (loaded_)
        scheduleRewrite();
    records_.changes << record.arg(trackPidLocked(track));
    return ScriptValue::missing();
}

std::optional<ScriptValue> ItunesHost::playlistPlacesLocked(const QString& removedPid, const QString& keptPid)
{
    // The tracks by index, looked up once: the playlists are compared by index.
    const std::vector<TrackIndex> removed = liveTracksWithPidLocked(removedPid);
    const std::vector<TrackIndex> kept = liveTracksWithPidLocked(keptPid);
    auto among = [](const std::vector<TrackIndex>& tracks, TrackIndex t) {
        return std::binary_search(tracks.begin(), tracks.end(), t);
    };
    std::vector<ScriptValue> places;
    for (size_t p = 1; p < playlists_.size(); ++p) {
        Playlist& playlist = *playlists_[p];
        if (playlist.smart || playlist.special)
            continue;
        const auto& tracks = playlist.liveTracks(deleted_, deletions_);
        std::vector<ScriptValue> positions;
        bool holdsKept = false;
        for (size_t i = 0; i < tracks.size(); ++i) {
            if (among(removed, tracks[i]))
                positions.push_back(ScriptValue::integer(qint64(i + 1)));
            holdsKept = holdsKept || among(kept, tracks[i]);
        }
        if (positions.empty() || holdsKept)
            continue;
        std::vector<ScriptValue> place;
        place.push_back(ScriptValue::text(playlist.name));
        place.push_back(ScriptValue::list(std::move(positions)));
        places.push_back(ScriptValue::list(std::move(place)));
    }
    std::vector<ScriptValue> result;
    result.push_back(ScriptValue::list(std::move(places)));
    return ScriptValue::list(std::move(result));
}

std::optional<ScriptValue> ItunesHost::duplicateLocked(const QString& pid, const QString& playlistName, int position)
{
    const auto found = liveTracksWithPidLocked(pid);
    if (found.size() != 1)
        return std::nullopt;
    Playlist* target = nullptr;
    for (size_t p = 1; p < playlists_.size() && !target; ++p)
        if (!playlists_[p]->smart && !playlists_[p]->special
            && playlists_[p]->name.compare(playlistName, Qt::CaseInsensitive) == 0)
            target = playlists_[p].get();
    if (!target)
        return std::nullopt;
    const auto& tracks = target->liveTracks(deleted_, deletions_);
    // "before track N": a track must be there.
    if (position < 1 || position > int(tracks.size()))
        return std::nullopt;
    const size_t at = size_t(position - 1);
    // Placed beside an item of the file: the one it goes before, else the file's item it follows.
    std::optional<AddedItem> added;
    for (size_t i = at; i < tracks.size() && !added; ++i)
        if (target->items[i] >= 0)
            added = AddedItem{uint32_t(target->items[i]), false, found.front()};
    for (size_t i = at; i-- > 0 && !added;)
        if (target->items[i] >= 0)
            added = AddedItem{uint32_t(target->items[i]), true, found.front()};
    if (!added || !store_.canCopyItem(added->anchor))
        return std::nullopt;
    target->tracks.insert(target->tracks.begin() + qsizetype(at), found.front());
    target->items.insert(target->items.begin() + qsizetype(at), -1);
    addedItems_.push_back(*added);
    if (loaded_)
        scheduleRewrite();
    records_.changes << QStringLiteral("duplicate %1 %2 %3").arg(trackPidLocked(found.front()), target->name, QString::number(position));
    return ScriptValue::missing();
}

std::optional<ScriptValue> ItunesHost::changeAndWrite(const Parsed& parsed)
{
    std::optional<ScriptValue> result;
    {
        std::lock_guard lock(mutex_);
        if (!changeAllowedLocked())
            return std::nullopt;
        switch (parsed.kind) {
        case ScriptKind::SetPlayedCount:
            if (parsed.numbers[0] >= 0)
                result = setValueLocked(parsed.text, TrackField::PlayCount, QByteArray::number(parsed.numbers[0]),
                                        QStringLiteral("playedCount %1 ") + QString::number(parsed.numbers[0]));
            break;
        case ScriptKind::SetRating:
            if (parsed.numbers[0] >= 0 && parsed.numbers[0] <= 100)
                result = setValueLocked(parsed.text, TrackField::Rating, QByteArray::number(parsed.numbers[0]),
                                        QStringLiteral("rating %1 ") + QString::number(parsed.numbers[0]));
            break;
        case ScriptKind::SetDateAdded: {
            const QDate day(parsed.numbers[0], parsed.numbers[1], parsed.numbers[2]);
            const int seconds = parsed.numbers[3];
            if (!day.isValid() || seconds < 0 || seconds >= 86400)
                break;
            // The script's date is the Mac's local time; the file's is UTC.
            const QDateTime local(day, QTime(0, 0).addSecs(seconds), Qt::LocalTime);
            const QByteArray text = local.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")).toLatin1();
            result = setValueLocked(parsed.text, TrackField::DateAdded, text,
                                    QStringLiteral("dateAdded %1 ") + QString::fromLatin1(text));
            break;
        }
        case ScriptKind::DuplicateToPlaylist:
            result = duplicateLocked(parsed.text, parsed.text2, parsed.numbers[0]);
            break;
        default:
            break;
        }
    }
    if (result && options_.rewriteDelayMs <= 0)
        writeNow();
    return result;
}

std::vector<TrackIndex> ItunesHost::liveTracksWithPidLocked(const QString& pid) const
{
    std::vector<TrackIndex> found;
    if (pidTable_.empty())
        return found;
    std::string wanted, have;
    normalisedPersistentId(pid.toUtf8(), wanted);
    if (wanted.empty())
        return found;
    const size_t mask = pidTable_.size() - 1;
    for (size_t slot = size_t(pidHash(wanted)) & mask; pidTable_[slot] != 0; slot = (slot + 1) & mask) {
        const TrackIndex i = pidTable_[slot] - 1;
        if (deleted_[i])
            continue;
        normalisedPersistentId(store_.field(i, TrackField::PersistentId), have);
        if (have == wanted)
            found.push_back(i);
    }
    std::sort(found.begin(), found.end());
    return found;
}

void ItunesHost::markDeletedLocked(TrackIndex track)
{
    deleted_[track] = true;
    deletedIndices_.push_back(track);
    --live_;
    ++deletions_;
}

QString ItunesHost::trackPidLocked(TrackIndex track) const
{
    return store_.fieldString(track, TrackField::PersistentId).trimmed();
}

void ItunesHost::refreshIfChanged()
{
    // Another program (or another of ours) may have changed the file since it was read: a search
    // answers from the file as it is now.
    std::lock_guard writing(writeMutex_);
    std::lock_guard lock(mutex_);
    if (!loaded_)
        return;
    if (const auto reason = reloadIfChangedLocked())
        logLine(QStringLiteral("iTunes stand-in: %1").arg(*reason));
}

std::optional<LibraryStore> ItunesHost::loadStoreLocked(QString* error, StoreExtent extent) const
{
    // Until the first change the file's bytes are not kept, and a search asks for nothing that an
    // outline cannot answer.
    auto store = LibraryStore::load(options_.libraryFile, error, options_.reading,
                                    keepFileBytes_ ? StoreExtent::Whole : extent);
    if (store && !keepFileBytes_)
        store->keepTextsOnly();
    return store;
}

std::optional<QString> ItunesHost::holdFileBytesLocked()
{
    keepFileBytes_ = true;
    if (!loaded_ || store_.holdsFileBytes())
        return std::nullopt;
    // Nothing was changed yet (every change comes here first): the store is simply read again, as it
    // is now, with its bytes.
    return readWholeAgainLocked();
}

std::optional<QString> ItunesHost::readTracksLocked()
{
    if (!loaded_ || !store_.isOutline())
        return std::nullopt;
    // Nothing was changed yet (an outline is read only before the first change): the store is read
    // again, as it is now, whole.
    return readWholeAgainLocked();
}

std::optional<QString> ItunesHost::readWholeAgainLocked()
{
    QString error;
    auto fresh = loadStoreLocked(&error, StoreExtent::Whole);
    if (!fresh)
        return QStringLiteral("the library file %1 could not be read again: %2").arg(options_.libraryFile, error);
    if (!fresh->hasTopDictionary())
        return QStringLiteral("the library file %1 holds no property list dictionary now").arg(options_.libraryFile);
    const bool changed = fresh->identity() != fileIdentity_;
    adoptStoreLocked(std::move(*fresh));
    if (changed)
        ++reloads_;
    return std::nullopt;
}

// Whether a change can be made: the file's bytes are there for its rewrite.
bool ItunesHost::changeAllowedLocked()
{
    if (const auto reason = holdFileBytesLocked()) {
        logLine(QStringLiteral("iTunes stand-in: %1; nothing changed").arg(*reason));
        return false;
    }
    return true;
}

std::optional<QString> ItunesHost::reloadIfChangedLocked()
{
    const auto now = identityOfFile(options_.libraryFile);
    if (now && *now == fileIdentity_ && (store_.holdsFileBytes() || !keepFileBytes_))
        return std::nullopt;
    QString error;
    auto fresh = loadStoreLocked(&error);
    if (!fresh)
        return QStringLiteral("the library file %1 changed and could not be read again: %2")
            .arg(options_.libraryFile, error);
    if (!fresh->hasTopDictionary())
        return QStringLiteral("the library file %1 changed and holds no property list dictionary now")
            .arg(options_.libraryFile);
    adoptStoreLocked(std::move(*fresh));
    ++reloads_;
    return std::nullopt;
}

std::optional<LibraryLoadError> ItunesHost::loadError() const
{
    waitUntilLoaded();
    std::lock_guard lock(mutex_);
    return loadError_;
}

QString libraryLoadErrorText(const LibraryLoadError& error)
{
    if (error.file.isEmpty())
        return QStringLiteral("No library file is set: choose one with --library FILE (or try --demo).");
    return QStringLiteral("The library file %1 could not be read: %2").arg(error.file, error.reason);
}

bool ItunesHost::libraryLoaded() const
{
    waitUntilLoaded();
    std::lock_guard lock(mutex_);
    return loaded_;
}

int ItunesHost::trackCount() const
{
    waitUntilLoaded();
    std::lock_guard lock(mutex_);
    return int(live_);
}

bool ItunesHost::tracksRead() const
{
    waitUntilLoaded();
    std::lock_guard lock(mutex_);
    return loaded_ && !store_.isOutline();
}

int ItunesHost::reloads() const
{
    std::lock_guard lock(mutex_);
    return reloads_;
}

// ---------------------------------------------------------------------------------------------
// Answering

std::optional<ScriptValue> ItunesHost::run(const QString& source)
{
    waitUntilLoaded();
    HostFault fault;
    ScriptKind failing;
    int slowMs;
    bool notLoaded;
    {
        std::lock_guard lock(mutex_);
        if (options_.keepScriptTexts)
            records_.scripts << source;
        fault = options_.fault;
        failing = options_.failingScript;
        slowMs = options_.slowDelayMs;
        notLoaded = loadError_.has_value();
    }
    if (fault == HostFault::Silent)
        return std::nullopt;
    if (fault == HostFault::Slow && slowMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(slowMs));

    const auto parsed = parse(source);
    if (!parsed)
        return std::nullopt; // not a script this stand-in knows: as a script that does not compile
    if (fault == HostFault::FailScript && parsed->kind == failing)
        return std::nullopt;
    // An iTunes that cannot load its library does not answer; the Finder still does.
    const bool finder = parsed->kind == ScriptKind::Mute || parsed->kind == ScriptKind::Unmute
                        || parsed->kind == ScriptKind::DeleteFile;
    if (notLoaded && !finder)
        return std::nullopt;
    // A search starts with these: it sees the file as it is now.
    switch (parsed->kind) {
    case ScriptKind::TracksCount:
    case ScriptKind::PlaylistIndex:
    case ScriptKind::PlaylistTrackCount:
    case ScriptKind::FirstUserPlaylistNames:
    case ScriptKind::NonSmartUserPlaylistNames:
        refreshIfChanged();
        break;
    default:
        break;
    }
    return answer(*parsed);
}

bool ItunesHost::needsTracks(const Parsed& parsed)
{
    switch (parsed.kind) {
    // The outline answers these: the playlists, and the tracks counted.
    case ScriptKind::Version:
    case ScriptKind::PlaylistIndex:
    case ScriptKind::TracksCount:
    case ScriptKind::FirstUserPlaylistNames:
    case ScriptKind::NonSmartUserPlaylistNames:
    case ScriptKind::Stop:
    case ScriptKind::Mute:
    case ScriptKind::Unmute:
        return false;
    // The library holds every track; another playlist's tracks are its items matched to tracks.
    case ScriptKind::PlaylistTrackCount:
        return parsed.numbers[0] != 1;
    default:
        return true;
    }
}

namespace {

// The POSIX path of a track's file URL, read as the library reader reads it; empty for a track that is
// no file track (its location is no file URL).
// With the library's folders mapped, the path is the file's here.
QString trackFilePath(const QString& location, const LibraryFiles* files)
{
    if (!location.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        return {};
    QString path = pathOfLocation(location).value_or(QString());
    if (files && !path.isEmpty())
        path = files->localPath(path);
    return path;
}

// iTunes' location: the file's path, or missing value when no file is there.
ScriptValue locationValue(const QString& location, const LibraryFiles* files)
{
    const QString path = trackFilePath(location, files);
    return fileExistsAt(path) ? ScriptValue::text(path) : ScriptValue::missing();
}

} // namespace

std::optional<ScriptValue> ItunesHost::answer(const Parsed& parsed)
{
    // Commands that return nothing give a missing value: a result without content.
    switch (parsed.kind) {
    case ScriptKind::Play:
        return play(parsed.text);
    case ScriptKind::DeleteFile:
        return deleteFile(parsed.text);
    case ScriptKind::SetPlayedCount:
    case ScriptKind::SetRating:
    case ScriptKind::SetDateAdded:
    case ScriptKind::DuplicateToPlaylist:
        return changeAndWrite(parsed);
    case ScriptKind::DeleteTrack: {
        std::optional<ScriptValue> result;
        {
            std::lock_guard lock(mutex_);
            result = deleteTrackLocked(parsed.text);
        }
        if (result && options_.rewriteDelayMs <= 0)
            writeNow();
        return result;
    }
    default:
        break;
    }

    std::lock_guard lock(mutex_);
    // Read here, under the lock the answer is made under: a reload meanwhile (another thread's
    // search) may have left an outline again.
    if (needsTracks(parsed))
        if (const auto reason = readTracksLocked()) {
            logLine(QStringLiteral("iTunes stand-in: %1").arg(*reason));
            return std::nullopt;
        }
    switch (parsed.kind) {
    case ScriptKind::Version:
        return ScriptValue::text(options_.version);
    case ScriptKind::PlaylistIndex: {
        // AppleScript's = on texts ignores case.
        int index = -1;
        for (size_t i = 0; i < playlists_.size(); ++i) {
            if (playlists_[i]->name.compare(parsed.text, Qt::CaseInsensitive) == 0) {
                index = int(i) + 1;
                break;
            }
        }
        std::vector<ScriptValue> items;
        items.push_back(ScriptValue::integer(index));
        return ScriptValue::list(std::move(items));
    }
    case ScriptKind::TracksCount:
        return ScriptValue::integer(qint64(live_));
    case ScriptKind::PlaylistTrackCount: {
        const int index = parsed.numbers[0];
        if (index < 1 || index > int(playlists_.size()))
            return std::nullopt;
        return ScriptValue::integer(qint64(playlists_[size_t(index - 1)]->liveTracks(deleted_, deletions_).size()));
    }
    case ScriptKind::FirstUserPlaylistNames:
    case ScriptKind::NonSmartUserPlaylistNames: {
        const bool nonSmartOnly = parsed.kind == ScriptKind::NonSmartUserPlaylistNames;
        std::vector<ScriptValue> names;
        for (size_t i = 1; i < playlists_.size(); ++i)
            if (!nonSmartOnly || !playlists_[i]->smart)
                names.push_back(ScriptValue::text(playlists_[i]->name));
        return ScriptValue::list(std::move(names));
    }
    case ScriptKind::TrackChunk:
        return answerChunk(parsed.numbers[0], parsed.numbers[1], parsed.numbers[2]);
    case ScriptKind::PlaylistPlaces:
        return playlistPlacesLocked(parsed.text, parsed.text2);
    case ScriptKind::LocationByPersistentId: {
        const auto found = liveTracksWithPidLocked(parsed.text);
        if (found.empty())
            return std::nullopt; // no such track: the location cannot be read
        std::vector<ScriptValue> items;
        items.push_back(locationValue(store_.fieldString(found.front(), TrackField::Location).trimmed(), options_.libraryFiles.get()));
        return ScriptValue::list(std::move(items));
    }
    case ScriptKind::Stop:
        ++records_.stops;
        records_.events << QStringLiteral("stop");
        return ScriptValue::missing();
    case ScriptKind::Mute:
        // A deletion begins: what is known of the files and the Trash folders is looked at afresh.
        startDeletionRun();
        ++records_.mutes;
        records_.events << QStringLiteral("mute");
        return ScriptValue::missing();
    case ScriptKind::Unmute:
        ++records_.unmutes;
        records_.events << QStringLiteral("unmute");
        return ScriptValue::missing();
    default:
        return std::nullopt;
    }
}

std::optional<ScriptValue> ItunesHost::answerChunk(int playlistIndex, int first, int last)
{
    if (playlistIndex < 1 || playlistIndex > int(playlists_.size()))
        return std::nullopt;
    const auto& tracks = playlists_[size_t(playlistIndex - 1)]->liveTracks(deleted_, deletions_);
    std::vector<ScriptValue> records;
    if (first <= last) {
        // A track index outside the playlist is an error of the whole script.
        if (first < 1 || last > int(tracks.size()))
            return std::nullopt;
        records.reserve(size_t(last - first + 1));
    }
    const LibraryStore& s = store_;
    for (int i = first; i <= last; ++i) {
        const TrackIndex t = tracks[size_t(i - 1)];
        auto text = [&](TrackField f) {
            const bool changeable = f == TrackField::PlayCount || f == TrackField::Rating || f == TrackField::DateAdded;
            return changeable && !changedValues_.isEmpty() ? valueTextLocked(t, f) : s.fieldString(t, f);
        };
        std::vector<ScriptValue> fields;
        fields.reserve(12);
        fields.push_back(ScriptValue::text(text(TrackField::Name)));
        fields.push_back(ScriptValue::text(text(TrackField::Artist)));
        fields.push_back(ScriptValue::text(text(TrackField::Album)));
        const QString totalTime = text(TrackField::TotalTime).trimmed();
        fields.push_back(ScriptValue::text(totalTime.isEmpty() ? QString() : SecToTime(readInt(totalTime))));
        fields.push_back(numberOrText(text(TrackField::BitRate)));
        fields.push_back(numberOrText(text(TrackField::Size)));
        const QDateTime added = parseLibraryDate(text(TrackField::DateAdded).trimmed());
        fields.push_back(added.isValid() ? ScriptValue::date(encodeScriptDate(added)) : ScriptValue::missing());
        fields.push_back(ScriptValue::integer(std::clamp(readInt(text(TrackField::Rating).trimmed()), 0, 100)));
        fields.push_back(ScriptValue::text(text(TrackField::PersistentId).trimmed()));
        fields.push_back(numberOrText(text(TrackField::PlayCount)));
        fields.push_back(locationValue(text(TrackField::Location).trimmed(), options_.libraryFiles.get()));
        std::vector<ScriptValue> artworks;
        const int artworkCount = std::max(0, readInt(text(TrackField::ArtworkCount).trimmed()));
        for (int a = 1; a <= artworkCount; ++a)
            artworks.push_back(ScriptValue::text(QStringLiteral("artwork %1").arg(a)));
        fields.push_back(ScriptValue::list(std::move(artworks)));
        records.push_back(ScriptValue::list(std::move(fields)));
    }
    std::vector<ScriptValue> result;
    result.push_back(ScriptValue::list(std::move(records)));
    return ScriptValue::list(std::move(result));
}

std::optional<ScriptValue> ItunesHost::play(const QString& hfsPath)
{
    const QString path = posixPathFromHfs(hfsPath, options_.bootVolumeName);
    if (!options_.workspace || !fileExistsAt(path))
        return std::nullopt;
    if (!options_.workspace->playFile(path))
        return std::nullopt;
    std::lock_guard lock(mutex_);
    records_.plays << path;
    records_.events << QStringLiteral("play ") + path;
    return ScriptValue::missing();
}

std::optional<ScriptValue> ItunesHost::deleteTrackLocked(const QString& pid)
{
    if (!changeAllowedLocked())
        return std::nullopt;
    const auto found = liveTracksWithPidLocked(pid);
    if (found.empty())
        return std::nullopt;
    // A deletion acts on exactly one track: with several under one ID there is no telling which
    // copy the program means.
    if (found.size() > 1) {
        logLine(QStringLiteral("iTunes stand-in: the persistent ID %1 names %2 tracks; nothing deleted")
                    .arg(pid.trimmed())
                    .arg(found.size()));
        return std::nullopt;
    }
    const TrackIndex track = found.front();
    markDeletedLocked(track);
    kept_->forgetTrack(track);
    const QString stored = trackPidLocked(track);
    // The file loses the track when it is next written: one pass for all the tracks deleted
    // meanwhile, rather than one per track.
    if (loaded_) {
        pendingPids_ << stored;
        scheduleRewrite();
    }
    records_.deletedTracks << stored;
    records_.events << QStringLiteral("deleteTrack ") + stored;
    return ScriptValue::missing();
}

void ItunesHost::startDeletionRun()
{
    // Called with mutex_ held.
    kept_->built = false;
    std::lock_guard trashLock(trashMutex_);
    trash_->forget();
}

void ItunesHost::buildKeptFilesLocked()
{
    KeptFiles& kept = *kept_;
    const size_t n = store_.trackCount();
    kept.tracksNaming.clear();
    kept.files.assign(n, {});
    kept.fileCount.assign(n, 0);
    for (size_t track = 0; track < n; ++track) {
        if (deleted_[track])
            continue;
        const QString path = trackFilePath(store_.fieldString(TrackIndex(track), TrackField::Location).trimmed(), options_.libraryFiles.get());
        if (path.isEmpty())
            continue;
        const QByteArray name = fileNameBytes(path);
        struct stat st;
        if (::lstat(name.constData(), &st) != 0)
            continue;
        auto& files = kept.files[track];
        uint8_t& count = kept.fileCount[track];
        files[count++] = FileId{st.st_dev, st.st_ino};
        // A track naming a link relies on what it points to as well.
        if (S_ISLNK(st.st_mode) && ::stat(name.constData(), &st) == 0)
            files[count++] = FileId{st.st_dev, st.st_ino};
        for (int i = 0; i < count; ++i)
            kept.add(files[size_t(i)]);
    }
    kept.built = true;
}

std::optional<ScriptValue> ItunesHost::deleteFile(const QString& hfsPath)
{
    const QString path = posixPathFromHfs(hfsPath, options_.bootVolumeName);
    // The path's exact bytes name the file (see fileNameBytes).
    const QByteArray name = fileNameBytes(path);
    auto refuse = [&](const QString& reason) -> std::optional<ScriptValue> {
        logLine(QStringLiteral("Finder stand-in: cannot move %1 to the Trash: %2").arg(path, reason));
        return std::nullopt;
    };
    struct stat st;
    QString reason;
    switch (checkFileForTrash(name, true, st, reason)) {
    case TrashCheck::Missing:
        // The alias cannot be resolved: nothing there, or gone with a track deleted before.
        logLine(QStringLiteral("Finder stand-in: no file at %1").arg(path));
        return std::nullopt;
    case TrashCheck::Refused:
        return refuse(reason);
    case TrashCheck::Movable:
        break;
    }
    {
        // Never a file that a track still in the library names, by this path or another.
        std::lock_guard lock(mutex_);
        if (const auto unread = readTracksLocked())
            return refuse(QStringLiteral("the library's tracks cannot be read: %1").arg(*unread));
        if (!kept_->built)
            buildKeptFilesLocked();
        if (kept_->contains(FileId{st.st_dev, st.st_ino}))
            return refuse(QStringLiteral("a track still in the library names it"));
    }

    QString error;
    std::optional<TrashedFile> trashed;
    {
        std::lock_guard trashLock(trashMutex_);
        trashed = trash_->moveToTrash(name, st, QDateTime::currentDateTime(), &error);
    }
    if (!trashed) {
        logLine(QStringLiteral("Finder stand-in: %1").arg(error));
        return std::nullopt;
    }
    std::lock_guard lock(mutex_);
    records_.deletedFiles << path;
    records_.trashedAs << trashed->trashedPath;
    records_.events << QStringLiteral("deleteFile ") + path;
    // As the Finder's delete, the item in the Trash.
    return ScriptValue::text(trashed->trashedPath);
}

// ---------------------------------------------------------------------------------------------
// Rewriting the library file

void ItunesHost::scheduleRewrite()
{
    // Called with mutex_ held. Each deletion moves the rewrite on: it comes once the deleting stops.
    dirty_ = true;
    deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, options_.rewriteDelayMs));
    wake_.notify_all();
}

void ItunesHost::writerLoop()
{
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (!dirty_) {
            wake_.wait(lock);
            continue;
        }
        if (std::chrono::steady_clock::now() < deadline_) {
            wake_.wait_until(lock, deadline_);
            continue;
        }
        lock.unlock();
        writeNow();
        lock.lock();
    }
}

void ItunesHost::flush() { writeNow(); }

std::optional<QString> ItunesHost::cannotRewriteReason()
{
    waitUntilLoaded();
    {
        std::lock_guard lock(mutex_);
        if (!loaded_)
            return QStringLiteral("the library file %1 was not read").arg(options_.libraryFile);
        // A deletion follows: the file is read again now, whole, so that a file that cannot be read
        // any more stops it before anything is deleted.
        if (auto unreadable = holdFileBytesLocked())
            return unreadable;
    }
    // The file is replaced by a new one written beside it: the folder must take a new file, and the
    // file itself must be writable, as the user expects of a file they may change.
    const QByteArray file = fileNameBytes(options_.libraryFile);
    const QFileInfo info(options_.libraryFile);
    const QByteArray folder = fileNameBytes(info.absolutePath());
    auto reason = [](const QString& what, int err) {
        return QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(err)));
    };
    if (::access(file.constData(), W_OK) != 0)
        return reason(QStringLiteral("the library file %1 cannot be written").arg(options_.libraryFile), errno);
    if (::access(folder.constData(), W_OK | X_OK) != 0)
        return reason(QStringLiteral("the folder of the library file %1 cannot be written").arg(info.absolutePath()), errno);
    // Another of our processes rewriting the file now. While this host writes, the lock is its own.
    std::unique_lock writing(writeMutex_, std::try_to_lock);
    if (writing.owns_lock()) {
        LibraryLock probe(options_.libraryFile);
        if (auto busy = probe.tryLock(0))
            return busy;
    }
    return std::nullopt;
}

std::optional<QString> ItunesHost::flushNow()
{
    writeNow();
    std::lock_guard lock(mutex_);
    return dirty_ ? rewriteError_ : std::nullopt;
}

std::optional<QString> ItunesHost::lastRewriteError()
{
    std::lock_guard lock(mutex_);
    return rewriteError_;
}

QString ItunesHost::libraryFilePath()
{
    std::lock_guard lock(mutex_);
    return loaded_ ? options_.libraryFile : QString();
}

bool ItunesHost::rewritePending() const
{
    std::lock_guard lock(mutex_);
    return dirty_;
}

int ItunesHost::rewritesDone() const
{
    std::lock_guard lock(mutex_);
    return rewrites_;
}

void ItunesHost::writeNow()
{
    waitUntilLoaded();
    // Whoever writes (the delayed writer, a flush, the exit), a repeated quit signal meanwhile waits
    // for the write instead of cutting it off: the deletions it holds are already gone from iTunes.
    const QuitSignalHold hold;
    std::lock_guard writing(writeMutex_);
    {
        std::lock_guard lock(mutex_);
        if (!dirty_ || !loaded_)
            return;
    }
    const QString path = options_.libraryFile;
    auto failed = [&](const QString& reason) {
        logLine(QStringLiteral("iTunes stand-in: cannot rewrite %1 (%2)").arg(path, reason));
        std::lock_guard lock(mutex_);
        rewriteError_ = QStringLiteral("the library file %1 could not be rewritten: %2").arg(path, reason);
        dirty_ = true; // tried again at the next deletion, at flush() and at exit
        deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    };

    // One of our processes at a time rewrites the file; the others wait a little, then say who has it.
    LibraryLock fileLock(path);
    if (auto busy = fileLock.tryLock(options_.lockWaitMs)) {
        failed(*busy);
        return;
    }
    QByteArray bytes;
    qsizetype taken = 0; // how many of pendingPids_ this write takes out
    size_t valuesTaken = 0, itemsTaken = 0;
    std::optional<QString> refused;
    {
        std::lock_guard lock(mutex_);
        if (!dirty_)
            return;
        // Changes other programs made since the file was read stay: the deletions are made again on
        // the file as it is now.
        refused = reloadIfChangedLocked();
        if (!refused && !unresolved_.isEmpty())
            refused = unresolved_.join(QStringLiteral("; ")) + QStringLiteral("; nothing written");
        if (!refused && !store_.holdsFileBytes()) // never so once something changed; kept as a guard
            refused = QStringLiteral("the library file was not read whole; nothing written");
        if (!refused) {
            bytes = store_.rewritten(deletedIndices_, editsLocked());
            taken = pendingPids_.size();
            valuesTaken = valueChanges_.size();
            itemsTaken = addedItems_.size();
            dirty_ = false;
        }
    }
    if (refused) {
        failed(*refused);
        return;
    }
    FileIdentity identity;
    if (auto error = saveAtomically(path, bytes, options_.writeStep, &identity)) {
        failed(*error);
        return;
    }
    std::lock_guard lock(mutex_);
    // The file now holds the store's bytes without the deleted tracks; the next rewrite starts from
    // the same bytes, as long as nobody else writes the file.
    fileIdentity_ = identity;
    pendingPids_.remove(0, std::min(taken, pendingPids_.size()));
    valueChangesWritten_ = std::max(valueChangesWritten_, valuesTaken);
    addedItemsWritten_ = std::max(addedItemsWritten_, itemsTaken);
    ++rewrites_;
    rewriteError_.reset();
}

// ---------------------------------------------------------------------------------------------
// Records and faults

HostRecords ItunesHost::records() const
{
    std::lock_guard lock(mutex_);
    return records_;
}

void ItunesHost::clearRecords()
{
    std::lock_guard lock(mutex_);
    records_ = HostRecords{};
}

void ItunesHost::setFault(HostFault fault, ScriptKind failingScript, int slowDelayMs)
{
    std::lock_guard lock(mutex_);
    options_.fault = fault;
    options_.failingScript = failingScript;
    options_.slowDelayMs = slowDelayMs;
}

} // namespace songsieve
