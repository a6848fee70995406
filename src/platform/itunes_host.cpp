#include "platform/itunes_host.h"

#include "core/conversions.h"
#include "platform/hfs_path.h"
#include "platform/script_texts.h"
#include "platform/system_services.h"
#include "platform/trash.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>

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

constexpr std::array<KindName, 14> kKindNames{{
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

struct ItunesHost::Parsed {
    ScriptKind kind;
    QString text;              // a string-literal placeholder, unescaped
    std::array<int, 3> numbers{}; // integer placeholders in order
};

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
    std::function<QString(const std::array<int, 3>&)> build;
    std::vector<QString> pieces; // count + 1 fixed texts
};

const QString kMarker = QStringLiteral("\x01placeholder\x02");
constexpr std::array<int, 3> kSentinels{{918273645, 827364519, 736451928}};

StringTemplate makeStringTemplate(ScriptKind kind, std::function<QString(const QString&)> build)
{
    const QString filled = build(kMarker);
    const qsizetype at = filled.indexOf(kMarker);
    return StringTemplate{kind, build, filled.left(at), filled.mid(at + kMarker.size())};
}

NumberTemplate makeNumberTemplate(ScriptKind kind, int count, std::function<QString(const std::array<int, 3>&)> build)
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
                           [](const std::array<int, 3>& n) { return scripts::playlistTrackCount(n[0]); }),
        makeNumberTemplate(ScriptKind::TrackChunk, 3,
                           [](const std::array<int, 3>& n) { return scripts::trackChunk(n[0], n[1], n[2]); }),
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
    return std::nullopt;
}

std::optional<ScriptKind> ItunesHost::recognise(const QString& source)
{
    const auto parsed = parse(source);
    return parsed ? std::optional<ScriptKind>(parsed->kind) : std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// The library model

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

struct ItunesHost::Track {
    QString entryKey; // the key of its dictionary in the track section
    QString trackId;
    QString pid;
    QString name, artist, album;
    QString totalTime, bitRate, size, playCount, rating, dateAdded, location, artworkCount;
    bool deleted = false;
    std::vector<Playlist*> memberOf; // one entry per appearance in a playlist
    // What its location names, as KeptFiles last saw it: the file, and for a link also its target.
    std::array<FileId, 2> files;
    int fileCount = 0;
};

// The files that tracks not deleted name, counted by device and inode: a file goes to the Trash only
// when no such track names it, by this path or any other. Made at the first file deletion of a run
// (one lstat of each track's file) and kept up to date as tracks are deleted.
struct ItunesHost::KeptFiles {
    bool built = false;
    std::unordered_map<FileId, int, FileIdHash> tracksNaming;

    void add(const FileId& id) { ++tracksNaming[id]; }
    void remove(const FileId& id)
    {
        const auto it = tracksNaming.find(id);
        if (it != tracksNaming.end() && --it->second == 0)
            tracksNaming.erase(it);
    }
    bool contains(const FileId& id) const { return tracksNaming.count(id) != 0; }
};

// A deleted track stays in the playlists' vectors until the next lookup by index, so that a deletion
// costs the same whatever the size of the library; `live` counts the tracks not deleted.
struct ItunesHost::Playlist {
    QString name;
    bool smart = false;
    bool library = false;
    std::vector<std::shared_ptr<Track>> tracks;
    size_t live = 0;

    // Called once the playlists are final.
    void registerTracks()
    {
        for (const auto& track : tracks)
            track->memberOf.push_back(this);
        live = tracks.size();
    }
    const std::vector<std::shared_ptr<Track>>& liveTracks()
    {
        if (live != tracks.size())
            std::erase_if(tracks, [](const std::shared_ptr<Track>& t) { return t->deleted; });
        return tracks;
    }
};

namespace {

PlistNode* topDictionary(PlistDocument& document)
{
    if (document.root.name == u"dict")
        return &document.root;
    for (PlistNode& child : document.root.children)
        if (child.name == u"dict")
            return &child;
    return nullptr;
}

// The track section: the first dictionary among the top dictionary's values.
PlistNode* trackSection(PlistNode& top)
{
    for (size_t i = 1; i < top.children.size(); ++i)
        if (top.children[i].name == u"dict" && top.children[i - 1].name == u"key")
            return &top.children[i];
    return nullptr;
}

ScriptValue numberOrText(const QString& raw)
{
    const QString text = raw.trimmed();
    if (text.isEmpty())
        return ScriptValue::integer(0);
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? ScriptValue::integer(value) : ScriptValue::text(text);
}

} // namespace

ItunesHost::ItunesHost(HostOptions options)
    : options_(std::move(options)), kept_(std::make_unique<KeptFiles>()),
      trash_(std::make_unique<Trash>(options_.trashFolder.isEmpty() ? homeTrashFolderFromEnvironment()
                                                                    : options_.trashFolder))
{
    loadLibrary();
    if (options_.rewriteDelayMs > 0)
        writer_ = std::thread([this] { writerLoop(); });
}

ItunesHost::~ItunesHost()
{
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
    auto library = std::make_shared<Playlist>();
    library->library = true;
    library->name = QStringLiteral("Library");

    playlists_ = {library};
    // The programs ask for the error and tell the user; nothing is logged here, where the log may
    // still be the user's terminal.
    auto failed = [&](const QString& reason) { loadError_ = LibraryLoadError{options_.libraryFile, reason}; };
    if (options_.libraryFile.isEmpty()) {
        failed(QStringLiteral("no library file is set"));
        return;
    }
    QString error;
    auto document = readPlistTree(options_.libraryFile, &error);
    if (!document) {
        failed(error);
        return;
    }
    PlistNode* top = topDictionary(*document);
    if (!top) {
        failed(QStringLiteral("it holds no property list dictionary"));
        return;
    }
    document_ = std::move(*document);
    top = topDictionary(document_);
    loaded_ = true;

    QHash<QString, std::shared_ptr<Track>> byTrackId;
    if (PlistNode* section = top ? trackSection(*top) : nullptr) {
        for (size_t i = 1; i < section->children.size(); ++i) {
            const PlistNode& value = section->children[i];
            const PlistNode& key = section->children[i - 1];
            if (value.name != u"dict" || key.name != u"key")
                continue;
            auto track = std::make_shared<Track>();
            track->entryKey = key.text;
            track->trackId = value.valueText(u"Track ID").trimmed();
            if (track->trackId.isEmpty())
                track->trackId = key.text.trimmed();
            track->pid = value.valueText(u"Persistent ID").trimmed();
            track->name = value.valueText(u"Name");
            track->artist = value.valueText(u"Artist");
            track->album = value.valueText(u"Album");
            track->totalTime = value.valueText(u"Total Time");
            track->bitRate = value.valueText(u"Bit Rate");
            track->size = value.valueText(u"Size");
            track->playCount = value.valueText(u"Play Count");
            track->rating = value.valueText(u"Rating");
            track->dateAdded = value.valueText(u"Date Added");
            track->location = value.valueText(u"Location").trimmed();
            track->artworkCount = value.valueText(u"Artwork Count");
            library->tracks.push_back(track);
            byTrackId.insert(track->trackId, track);
            if (!track->pid.isEmpty() && !byPid_.contains(track->pid.toUpper()))
                byPid_.insert(track->pid.toUpper(), track);
        }
    }

    std::vector<std::shared_ptr<Playlist>> filePlaylists;
    int master = -1;
    const PlistNode* playlists = top ? top->value(u"Playlists") : nullptr;
    if (playlists && playlists->name == u"array") {
        for (const PlistNode& entry : playlists->children) {
            if (entry.name != u"dict")
                continue;
            auto playlist = std::make_shared<Playlist>();
            playlist->name = entry.valueText(u"Name");
            playlist->smart = entry.value(u"Smart Info") || entry.value(u"Smart Criteria");
            const PlistNode* isMaster = entry.value(u"Master");
            if (master < 0 && isMaster && isMaster->name == u"true")
                master = int(filePlaylists.size());
            if (const PlistNode* items = entry.value(u"Playlist Items")) {
                for (const PlistNode& item : items->children) {
                    const auto it = byTrackId.constFind(item.valueText(u"Track ID").trimmed());
                    if (it != byTrackId.constEnd())
                        playlist->tracks.push_back(*it);
                }
            }
            filePlaylists.push_back(std::move(playlist));
        }
    }
    // The library is the master playlist, or else the first; it holds every track of the file.
    if (!filePlaylists.empty()) {
        const size_t libraryIndex = master < 0 ? 0 : size_t(master);
        library->name = filePlaylists[libraryIndex]->name;
        filePlaylists.erase(filePlaylists.begin() + qsizetype(libraryIndex));
    }
    playlists_.clear();
    playlists_.push_back(library);
    for (auto& p : filePlaylists)
        playlists_.push_back(std::move(p));
    for (auto& p : playlists_)
        p->registerTracks();
}

std::optional<LibraryLoadError> ItunesHost::loadError() const { return loadError_; }

QString libraryLoadErrorText(const LibraryLoadError& error)
{
    if (error.file.isEmpty())
        return QStringLiteral("No library file is set: choose one with --library FILE (or try --demo).");
    return QStringLiteral("The library file %1 could not be read: %2").arg(error.file, error.reason);
}

bool ItunesHost::libraryLoaded() const
{
    std::lock_guard lock(mutex_);
    return loaded_;
}

int ItunesHost::trackCount() const
{
    std::lock_guard lock(mutex_);
    return int(playlists_.front()->live);
}

// ---------------------------------------------------------------------------------------------
// Answering

std::optional<ScriptValue> ItunesHost::run(const QString& source)
{
    HostFault fault;
    ScriptKind failing;
    int slowMs;
    {
        std::lock_guard lock(mutex_);
        if (options_.keepScriptTexts)
            records_.scripts << source;
        fault = options_.fault;
        failing = options_.failingScript;
        slowMs = options_.slowDelayMs;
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
    if (loadError_ && !finder)
        return std::nullopt;
    return answer(*parsed);
}

namespace {

// The POSIX path of a track's file URL, read as the library reader reads it; empty for a track that is
// no file track (its location is no file URL).
QString trackFilePath(const QString& location)
{
    if (!location.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        return {};
    return pathOfLocation(location).value_or(QString());
}

// iTunes' location: the file's path, or missing value when no file is there.
ScriptValue locationValue(const QString& location)
{
    const QString path = trackFilePath(location);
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
        return ScriptValue::integer(qint64(playlists_.front()->live));
    case ScriptKind::PlaylistTrackCount: {
        const int index = parsed.numbers[0];
        if (index < 1 || index > int(playlists_.size()))
            return std::nullopt;
        return ScriptValue::integer(qint64(playlists_[size_t(index - 1)]->live));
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
    case ScriptKind::LocationByPersistentId: {
        const auto it = byPid_.constFind(parsed.text.toUpper());
        if (it == byPid_.constEnd())
            return std::nullopt; // no such track: the location cannot be read
        std::vector<ScriptValue> items;
        items.push_back(locationValue((*it)->location));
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
    const auto& tracks = playlists_[size_t(playlistIndex - 1)]->liveTracks();
    std::vector<ScriptValue> records;
    if (first <= last) {
        // A track index outside the playlist is an error of the whole script.
        if (first < 1 || last > int(tracks.size()))
            return std::nullopt;
        records.reserve(size_t(last - first + 1));
    }
    for (int i = first; i <= last; ++i) {
        const Track& t = *tracks[size_t(i - 1)];
        std::vector<ScriptValue> fields;
        fields.reserve(12);
        fields.push_back(ScriptValue::text(t.name));
        fields.push_back(ScriptValue::text(t.artist));
        fields.push_back(ScriptValue::text(t.album));
        const QString totalTime = t.totalTime.trimmed();
        fields.push_back(ScriptValue::text(totalTime.isEmpty() ? QString() : SecToTime(readInt(totalTime))));
        fields.push_back(numberOrText(t.bitRate));
        fields.push_back(numberOrText(t.size));
        const QDateTime added = parseLibraryDate(t.dateAdded.trimmed());
        fields.push_back(added.isValid() ? ScriptValue::date(encodeScriptDate(added)) : ScriptValue::missing());
        fields.push_back(ScriptValue::integer(std::clamp(readInt(t.rating.trimmed()), 0, 100)));
        fields.push_back(ScriptValue::text(t.pid));
        fields.push_back(numberOrText(t.playCount));
        fields.push_back(locationValue(t.location));
        std::vector<ScriptValue> artworks;
        const int artworkCount = std::max(0, readInt(t.artworkCount.trimmed()));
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
    const auto found = byPid_.constFind(pid.toUpper());
    if (found == byPid_.constEnd())
        return std::nullopt;
    const std::shared_ptr<Track> track = *found;
    byPid_.erase(found);
    track->deleted = true;
    for (Playlist* playlist : track->memberOf)
        --playlist->live;
    if (kept_->built)
        for (int i = 0; i < track->fileCount; ++i)
            kept_->remove(track->files[size_t(i)]);

    // The document loses the track when it is next written: one pass for all the tracks deleted
    // meanwhile, rather than one per track.
    if (loaded_) {
        deletedSinceWrite_.push_back(track);
        scheduleRewrite();
    }
    records_.deletedTracks << track->pid;
    records_.events << QStringLiteral("deleteTrack ") + track->pid;
    return ScriptValue::missing();
}

void ItunesHost::dropDeletedFromDocument()
{
    // Called with mutex_ held.
    if (deletedSinceWrite_.empty())
        return;
    PlistNode* top = topDictionary(document_);
    if (!top) {
        deletedSinceWrite_.clear();
        return;
    }
    // Each deleted track takes out the first entry of the track section under its key with its
    // persistent ID, and every item of every playlist with its track ID.
    QHash<QString, std::vector<const Track*>> byEntryKey;
    QSet<QString> trackIds;
    for (const auto& track : deletedSinceWrite_) {
        byEntryKey[track->entryKey].push_back(track.get());
        trackIds.insert(track->trackId);
    }
    if (PlistNode* section = trackSection(*top)) {
        auto& entries = section->children;
        std::vector<bool> drop(entries.size(), false);
        bool any = false;
        for (size_t i = 1; i < entries.size(); ++i) {
            if (drop[i - 1] || entries[i - 1].name != u"key" || entries[i].name != u"dict")
                continue;
            const auto it = byEntryKey.find(entries[i - 1].text);
            if (it == byEntryKey.end())
                continue;
            const QString entryPid = entries[i].valueText(u"Persistent ID").trimmed();
            auto& pending = *it;
            const auto match = std::find_if(pending.begin(), pending.end(),
                                            [&](const Track* t) { return t->pid == entryPid; });
            if (match == pending.end())
                continue;
            pending.erase(match);
            drop[i - 1] = drop[i] = true;
            any = true;
        }
        if (any) {
            size_t out = 0;
            for (size_t i = 0; i < entries.size(); ++i)
                if (!drop[i]) {
                    if (out != i)
                        entries[out] = std::move(entries[i]);
                    ++out;
                }
            entries.erase(entries.begin() + qsizetype(out), entries.end());
        }
    }
    if (PlistNode* playlists = top->value(u"Playlists")) {
        for (PlistNode& playlist : playlists->children) {
            PlistNode* items = playlist.name == u"dict" ? playlist.value(u"Playlist Items") : nullptr;
            if (!items)
                continue;
            std::erase_if(items->children, [&](const PlistNode& item) {
                return trackIds.contains(item.valueText(u"Track ID").trimmed());
            });
        }
    }
    deletedSinceWrite_.clear();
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
    kept_->tracksNaming.clear();
    for (const auto& track : playlists_.front()->tracks) {
        track->fileCount = 0;
        if (track->deleted)
            continue;
        const QString path = trackFilePath(track->location);
        if (path.isEmpty())
            continue;
        const QByteArray name = fileNameBytes(path);
        struct stat st;
        if (::lstat(name.constData(), &st) != 0)
            continue;
        track->files[size_t(track->fileCount++)] = FileId{st.st_dev, st.st_ino};
        // A track naming a link relies on what it points to as well.
        if (S_ISLNK(st.st_mode) && ::stat(name.constData(), &st) == 0)
            track->files[size_t(track->fileCount++)] = FileId{st.st_dev, st.st_ino};
        for (int i = 0; i < track->fileCount; ++i)
            kept_->add(track->files[size_t(i)]);
    }
    kept_->built = true;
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
    if (path.isEmpty() || ::lstat(name.constData(), &st) != 0) {
        // The alias cannot be resolved: nothing there, or gone with a track deleted before.
        logLine(QStringLiteral("Finder stand-in: no file at %1").arg(path));
        return std::nullopt;
    }
    // Only a file (or a link, moved as itself) that this user owns; never a folder, a device, a fifo
    // or a socket, whatever path the library names. Its mode is left as it is: moving a file needs
    // the right to write its folder, not the file, so a file locked against writing moves as it is.
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
        return refuse(QStringLiteral("not a regular file"));
    if (st.st_uid != ::getuid())
        return refuse(QStringLiteral("owned by another user"));
    {
        // Never a file that a track still in the library names, by this path or another.
        std::lock_guard lock(mutex_);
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
    return ScriptValue::missing();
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
    {
        std::lock_guard lock(mutex_);
        if (!loaded_)
            return QStringLiteral("the library file %1 was not read").arg(options_.libraryFile);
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

namespace {

// Sets a file's modification date, leaving its access date.
bool setModificationTime(const QString& path, const QDateTime& when)
{
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = time_t(when.toSecsSinceEpoch());
    times[1].tv_nsec = 0;
    return ::utimensat(AT_FDCWD, fileNameBytes(path).constData(), times, 0) == 0;
}

} // namespace

void ItunesHost::writeNow()
{
    std::lock_guard writing(writeMutex_);
    QByteArray bytes;
    {
        std::lock_guard lock(mutex_);
        if (!dirty_ || !loaded_)
            return;
        dropDeletedFromDocument();
        bytes = writePlistTree(document_);
        dirty_ = false;
    }
    const QString path = options_.libraryFile;
    const QFileInfo before(path);
    const QDateTime previous = before.exists() ? before.lastModified() : QDateTime();

    // Written beside the file and renamed over it: a reader sees the old file or the new one, whole.
    QSaveFile file(path);
    bool ok = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    ok = ok && file.commit();
    if (!ok) {
        if (file.isOpen())
            file.cancelWriting();
        const QString reason = file.errorString();
        logLine(QStringLiteral("iTunes stand-in: cannot rewrite %1 (%2)").arg(path, reason));
        std::lock_guard lock(mutex_);
        rewriteError_ = QStringLiteral("the library file %1 could not be rewritten: %2").arg(path, reason);
        dirty_ = true; // tried again at the next deletion, at flush() and at exit
        deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        return;
    }
    // Readers compare modification dates; make sure this one differs from the previous one even
    // when both writes fall in the same second.
    const QDateTime written = QFileInfo(path).lastModified();
    if (previous.isValid() && written.toSecsSinceEpoch() <= previous.toSecsSinceEpoch())
        setModificationTime(path, previous.addSecs(1));
    std::lock_guard lock(mutex_);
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
