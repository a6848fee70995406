// SPDX-License-Identifier: MIT
#include "library/rxml_parser.h"

#include "core/conversions.h"
#include "core/piece_workers.h"
#include "core/prefetch.h"
#include "core/read_at.h"
#include "library/record_builder.h"
#include "library/xml_node_walk.h"
#include "platform/script_texts.h"

#include <QSet>
#include <QUrl>
#include <QVariantList>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <mutex>
#include <sys/stat.h>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlreader.h>

namespace songsieve {

namespace {

constexpr int kProgressBatch = 500;
// The candidates whose files are looked up together.
constexpr size_t kCandidateRun = 4000;

// An entity reference that the walk finds unexpanded: the library file declares entities of its own
// (iTunes never writes any). Its values cannot be read faithfully without expanding them, and
// expanding or fetching what outside input declares is not safe, so the walk fails on it.

struct KnownKey {
    const char* text;
    size_t length;
    TrackKey key;
};

#define KNOWN(s, k) KnownKey{s, sizeof(s) - 1, TrackKey::k}
constexpr KnownKey kKnownKeys[] = {
    KNOWN("name", Name),           KNOWN("artist", Artist),         KNOWN("album", Album),
    KNOWN("size", Size),           KNOWN("bit rate", BitRate),      KNOWN("track id", TrackId),
    KNOWN("total time", TotalTime), KNOWN("persistent id", PersistentId), KNOWN("location", Location),
    KNOWN("rating", Rating),       KNOWN("play count", PlayCount),  KNOWN("artwork count", ArtworkCount),
    KNOWN("track type", TrackType), KNOWN("date added", DateAdded), KNOWN("playlists", Playlists),
};
#undef KNOWN

constexpr size_t kShortestKey = [] {
    size_t n = SIZE_MAX;
    for (const KnownKey& k : kKnownKeys)
        n = std::min(n, k.length);
    return n;
}();
constexpr size_t kLongestKey = [] {
    size_t n = 0;
    for (const KnownKey& k : kKnownKeys)
        n = std::max(n, k.length);
    return n;
}();

TrackKey knownKey(const char* lower, size_t length)
{
    // Most keys of a library are not known: their length alone tells.
    if (length < kShortestKey || length > kLongestKey)
        return TrackKey::Other;
    for (const KnownKey& k : kKnownKeys)
        if (k.length == length && k.text[0] == lower[0] && std::memcmp(k.text, lower, length) == 0)
            return k.key;
    return TrackKey::Other;
}

// A key's text in lower case, classified. ASCII keys are lowered in a stack buffer; a key with other
// characters goes through the full Unicode lower-casing (a few of those characters lower to ASCII).
TrackKey classifyKey(const char* text, size_t length)
{
    char lower[32];
    bool ascii = true;
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            ascii = false;
            break;
        }
        if (i < sizeof lower)
            lower[i] = (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : char(c);
    }
    if (ascii)
        return length <= sizeof lower ? knownKey(lower, length) : TrackKey::Other;
    const QByteArray lowered = QString::fromUtf8(text, qsizetype(length)).toLower().toUtf8();
    return knownKey(lowered.constData(), size_t(lowered.size()));
}

} // namespace


// The controller makes its readers on the main thread: libxml2 is set up there, once, before any
// reader's thread uses it.
RXMLParser::RXMLParser(WorkerContext context) : context_(std::move(context)) { xmlInitParser(); }

RXMLParser::RXMLParser(WorkerContext context, std::shared_ptr<TrackList> list_, std::shared_ptr<const SearchParameters> params,
                       int trackCount, std::optional<QDateTime> lastModified_, bool hasDelete_, int readDelay_,
                       int readDelayMax_)
    : context_(std::move(context)), list(std::move(list_)), searchparams(std::move(params)), trueTrackCount(trackCount),
      lastModified(std::move(lastModified_)), hasDelete(hasDelete_), readDelay(readDelay_), readDelayMax(readDelayMax_)
{
    xmlInitParser();
}

void RXMLParser::main()
{
    finalPosted_ = false;
    trackCount_ = 0;
    try {
        context_.platform.logLine(QStringLiteral("XML Parsing"));
        songlist.clear();
        songlistCount = 0;
        if (locateAndWait() == Outcome::Walk && walk() == Outcome::Walk)
            buildCandidates();
    } catch (...) {
        // An unexpected failure still ends the run with a final message.
        if (!finalPosted_ && !isCancelled()) {
            emptyList();
            MessagePayload payload;
            payload.failure = describeFailure(std::current_exception());
            context_.platform.logLine(QStringLiteral("Parse XML failed: ") + payload.failure);
            context_.channel->post(msg::searchFailed, payload);
            finalPosted_ = true;
        }
        cleanUp();
        throw;
    }
    cleanUp();
}

void RXMLParser::endWith(QStringView message)
{
    if (isCancelled())
        return;
    context_.channel->post(message);
    finalPosted_ = true;
}

void RXMLParser::emptyList()
{
    if (list)
        list->clear();
}

void RXMLParser::cleanUp()
{
    context_.platform.logLine(QStringLiteral("Begin XML Finally"));
    songlist.clear();
    songlistCount = 0;
    libraryPath_.clear();
    if (isCancelled() && !finalPosted_) {
        if (list && !list->empty())
            list->clear();
        context_.channel->post(msg::addCancel);
        finalPosted_ = true;
    }
    context_.platform.logLine(QStringLiteral("End XML Finally"));
}

void RXMLParser::logFailure(const QString& reason, const QString& userInfo)
{
    context_.platform.logLine(QStringLiteral("Parse XML exception [reason] : ") + reason);
    context_.platform.logLine(QStringLiteral("Parse XML exception [userInfo] : ") + userInfo);
}

// --- Location and freshness ---

std::optional<FileAttributes> RXMLParser::readAttributes() { return context_.platform.files->attributes(libraryPath_); }

bool RXMLParser::dateDiffers(const std::optional<FileAttributes>& attributes) const
{
    if (!lastModified || !attributes)
        return true;
    return !(*lastModified == attributes->modificationDate);
}

bool RXMLParser::sleepTimes(int count)
{
    // A second at a time, so that a cancel ends the wait before the next second.
    for (int i = 0; i < count; ++i) {
        if (isCancelled())
            return false;
        context_.platform.clock->sleepSeconds(1);
    }
    return !isCancelled();
}

RXMLParser::Outcome RXMLParser::locateAndWait()
{
    const Platform& platform = context_.platform;
    const QString domainName = QStringLiteral("com.apple.iApps");

    std::optional<QVariantMap> prefs = platform.preferences->persistentDomain(domainName);
    if (!prefs) {
        QString home = platform.preferences->homeFolder();
        while (home.endsWith(QLatin1Char('/')))
            home.chop(1);
        const QString file = home + QStringLiteral("/Library/Preferences/com.apple.iApps.plist");
        platform.logLine(QStringLiteral("Home folder: ") + file);
        prefs = platform.preferences->readPropertyListFile(file);
    }

    QVariantList databases;
    if (prefs) {
        const QVariant value = prefs->value(QStringLiteral("iTunesRecentDatabases"));
        if (value.typeId() == QMetaType::QVariantList)
            databases = value.toList();
        else if (value.typeId() == QMetaType::QStringList)
            for (const QString& s : value.toStringList())
                databases << s;
    }
    if (databases.isEmpty()) {
        platform.logLine(QStringLiteral("RecentDatabases !> 0"));
        endWith(msg::xmlErrorParsing);
        return Outcome::Ended;
    }

    libraryPath_ = pathOfFileUrl(databases.front().toString());
    platform.logLine(QStringLiteral("iTunes library file : ") + libraryPath_);
    if (libraryPath_.isEmpty() || !platform.files->exists(libraryPath_)) {
        platform.logLine(QStringLiteral("Cannot locate iTunes XML"));
        endWith(msg::xmlErrorParsing);
        return Outcome::Ended;
    }

    std::optional<FileAttributes> attributes = readAttributes();
    if (hasDelete) {
        platform.logLine(QStringLiteral("Xml enter delay"));
        if (!dateDiffers(attributes)) {
            platform.logLine(QStringLiteral("Xml enter sleep"));
            // A cancel ends the wait at once; the clean-up step posts "addCancel".
            if (!sleepTimes(readDelay))
                return Outcome::Ended;
            attributes = readAttributes();
            if (!dateDiffers(attributes)) {
                platform.logLine(QStringLiteral("Xml enter sleep2"));
                // The counter runs from readDelay - 1 while it is below readDelayMax.
                if (!sleepTimes(readDelay - 1 < readDelayMax ? readDelayMax - (readDelay - 1) : 0))
                    return Outcome::Ended;
                attributes = readAttributes();
                if (!dateDiffers(attributes)) {
                    endWith(msg::xmlErrorParsing);
                    return Outcome::Ended;
                }
            }
        }
    }

    if (attributes) {
        MessagePayload payload;
        payload.attributes = attributes;
        context_.channel->post(msg::xmlModifiedDate, payload);
    } else {
        context_.channel->post(msg::xmlModifiedDate);
    }
    return Outcome::Walk;
}

// --- The walk ---

namespace {

// The walk's reading of the nodes, in document order: the records of the track section and the
// searched playlist's track ids. One reading goes over the whole file, or, when the file is read in
// pieces, one over each piece of the track section (in its wrapper) and one over the rest.
class LibraryWalk {
public:
    struct Hooks {
        std::function<bool()> cancelled;
        std::function<void(const QString&)> log;
        const QString* libraryPath = nullptr;
        TrackIdMultiset* songlist = nullptr;
        int* songlistCount = nullptr;
    };

    LibraryWalk(std::optional<QString> target, Hooks hooks) : target_(std::move(target)), hooks_(std::move(hooks)) {}

    // Made when the file is open, before the first node.
    std::optional<RecordBuilder> records;
    bool playlistFound = false;
    int recordCount = 0;

    void finishRecords()
    {
        records->finish();
        recordCount = records->recordCount();
    }

    // One node of the file, in document order; false once the walk is cancelled.
    bool onNode(const XmlNode& node)
    {
        if (hooks_.cancelled()) {
            return false;
        }
        switch (node.kind) {
        case XmlNodeKind::EntityReference:
            throw ReadFailure{QStringLiteral("The library file refers to the entity \"%1\", which is not read")
                                  .arg(QString::fromUtf8(node.text, qsizetype(node.length))),
                              QStringLiteral("{file = \"%1\"; line = %2}").arg(*hooks_.libraryPath).arg(node.line)};
        case XmlNodeKind::ElementStart:
            if (isNamed(node, "dict", 4)) {
                if (dictDepth_ == 2) {
                    dictDepth_ = 3;
                    if (section_ == 0) {
                        records->startRecord();
                        recordStarted_ = true;
                    }
                } else if (dictDepth_ == 1) {
                    dictDepth_ = 2;
                    tracksSeen_ = true;
                    // A playlist dictionary begins: the searched playlist's items have ended,
                    // whether or not this playlist has a name, and whatever its name is.
                    if (inPlaylists_)
                        inTargetPlaylist_ = false;
                } else {
                    ++dictDepth_;
                }
                elementName_ = Element::Other;
            } else {
                elementName_ = isNamed(node, "key", 3) ? Element::Key : Element::Other;
            }
            return true;
        case XmlNodeKind::ElementEnd:
            if (isNamed(node, "dict", 4)) {
                --dictDepth_;
                if (dictDepth_ < 2 && tracksSeen_ && section_ == 0) {
                    section_ = 1;
                    finishRecords(); // the playlists are read once every record is built
                }
            }
            return true;
        case XmlNodeKind::Text: break;
        }
        if (section_ == 2 || elementName_ == Element::None)
            return true;
        // Most values of a track are under keys the walk does not keep: they are passed over
        // before their text is looked at.
        if (section_ == 0 && elementName_ != Element::Key &&
            (lastKey_ == TrackKey::Empty || lastKey_ == TrackKey::Other || !recordStarted_))
            return true;
        const char* text = node.text;
        const size_t length = node.length;
        if (elementName_ == Element::Key) {
            lastKey_ = classifyKey(text, length);
            if (section_ == 1 && dictDepth_ == 1) {
                if (lastKey_ == TrackKey::Playlists) {
                    inPlaylists_ = true;
                    hooks_.log(QStringLiteral("Playlists Begin"));
                } else {
                    if (inPlaylists_) {
                        hooks_.log(QStringLiteral("Playlists End"));
                        section_ = 2;
                    }
                    inPlaylists_ = false;
                }
            }
            return true;
        }
        if (section_ == 0) {
            records->value(lastKey_, text, length);
            return true;
        }
        // section 1: the playlists
        if (dictDepth_ == 2 && inPlaylists_ && lastKey_ == TrackKey::Name) {
            // Every name ends the searched playlist's items, an empty or blank one too.
            const TrimmedValue v(text, length);
            if (target_ && !playlistFound && v.text().toLower() == *target_) {
                hooks_.log(QStringLiteral("Music Playlist Begin"));
                playlistFound = true;
                inTargetPlaylist_ = true;
            } else {
                inTargetPlaylist_ = false;
                hooks_.log(QStringLiteral("Music Playlist End"));
            }
        } else if (dictDepth_ == 3 && inTargetPlaylist_ && lastKey_ == TrackKey::TrackId) {
            const TrimmedValue v(text, length);
            if (!v.isEmpty()) {
                if (const std::string_view bytes = v.asciiTrimmedBytes(); !bytes.empty())
                    hooks_.songlist->add(bytes);
                else
                    hooks_.songlist->add(v.text());
                ++*hooks_.songlistCount;
            }
        }
        return true;
    }

private:
    enum class Element : unsigned char { None, Key, Other };

    static bool isNamed(const XmlNode& node, const char* name, size_t length)
    {
        return node.length == length && std::memcmp(node.text, name, length) == 0;
    }

    std::optional<QString> target_;
    Hooks hooks_;
    Element elementName_ = Element::None;
    TrackKey lastKey_ = TrackKey::Empty;
    int dictDepth_ = 0;
    int section_ = 0;
    bool tracksSeen_ = false;
    bool inPlaylists_ = false;
    bool inTargetPlaylist_ = false;
    bool recordStarted_ = false;
};

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

enum class InPieces { Read, NotRead, Cancelled };

// What a walk in pieces works with and what it gives back.
struct PiecesWalk {
    QByteArray path;
    std::optional<QString> target;
    LibraryWalk::Hooks hooks;
    std::shared_ptr<MessageChannel> channel;
    PieceReading reading;
    TrackList* list = nullptr;
    DateAddedFormatterShelf dates; // for the pieces' builders, one piece after another on each thread
    // Set by the walk.
    bool opened = false; // "Begin Parse XML" logged
    size_t pieces = 0;
    int trackCount = 0;
};

// Reads the library file with its track section in pieces side by side, each piece's records
// built on its own, the rest of the file (the playlists) walked on this thread meanwhile. Read: the
// records are at the end of the list, `walk` holds the reading of the rest. NotRead: nothing is
// kept (nor logged but the opening), and the file is to be walked in one go, which alone says what
// is wrong with it. Cancelled: nothing is kept.
InPieces walkInPieces(PiecesWalk& w, std::optional<LibraryWalk>& walk)
{
    const int fd = ::open(w.path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return InPieces::NotRead;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat before {};
    if (::fstat(fd, &before) != 0 || !S_ISREG(before.st_mode) || size_t(before.st_size) < 2 * w.reading.pieceBytes)
        return InPieces::NotRead;
    const size_t size = size_t(before.st_size);
    w.hooks.log(QStringLiteral("Begin Parse XML"));
    w.opened = true;

    struct Piece {
        size_t begin = 0;
        size_t end = 0;
        TrackList records;
        int count = 0;
    };
    std::atomic<bool> stopped{false};
    const std::string prefix(kTrackPiecePrefix);
    const std::string suffix(kTrackPieceSuffix);
    // Each piece's records are built on their own; anything a piece's reading throws, and anything
    // else than a clean end, stops the pieces, and the file is walked in one go.
    PieceWorkers<Piece> workers(w.reading.threadCount(), [&](Piece& piece) {
        std::string bytes;
        bytes.resize(prefix.size() + (piece.end - piece.begin) + suffix.size());
        std::memcpy(bytes.data(), prefix.data(), prefix.size());
        const size_t length = piece.end - piece.begin;
        if (readFullyAt(fd, bytes.data() + prefix.size(), length, off_t(piece.begin)) != ssize_t(length))
            throw std::runtime_error("a piece cannot be read");
        std::memcpy(bytes.data() + prefix.size() + length, suffix.data(), suffix.size());
        TrackIdMultiset noPlaylist;
        int noItems = 0;
        LibraryWalk::Hooks hooks;
        hooks.cancelled = w.hooks.cancelled;
        hooks.log = [](const QString&) { throw std::runtime_error("a piece holds no playlists"); };
        hooks.libraryPath = w.hooks.libraryPath;
        hooks.songlist = &noPlaylist;
        hooks.songlistCount = &noItems;
        LibraryWalk reading(std::nullopt, hooks);
        // Each piece builds its records as it reads them (the pieces keep the cores busy); their
        // progress is told once they are all read.
        reading.records.emplace(std::shared_ptr<TrackList>(&piece.records, [](TrackList*) {}), w.channel,
                                std::numeric_limits<int>::max(), &w.dates, RecordBuilder::Building::InPlace);
        const XmlWalkResult result =
            walkXmlBytes(bytes.data(), bytes.size(), [&](const XmlNode& node) { return reading.onNode(node); });
        if (result.outcome == XmlWalkResult::Outcome::Stopped) {
            reading.records->stop();
            stopped = true;
            throw std::runtime_error("cancelled");
        }
        reading.finishRecords();
        if (result.outcome != XmlWalkResult::Outcome::Ended)
            throw std::runtime_error("a piece is not well-formed");
        piece.count = reading.recordCount;
    });
    bool failed = false;

    // The scan hands out the pieces as it finds them.
    TrackSectionScanner scanner(w.reading.pieceBytesFor(size),
                                [&](size_t begin, size_t end) { workers.add(Piece{begin, end, {}, 0}); });
    if (!scanFile(scanner, fd, size, [&](size_t, const char*, size_t) { return !w.hooks.cancelled(); }))
        failed = true;
    if (scanner.state() != TrackSectionScanner::State::Done || scanner.pieceCount() < 2)
        failed = true;
    if (failed)
        workers.stop();
    else
        workers.noMore();
    // While the helpers read the pieces, this thread reads the rest of the file, then helps them.
    QStringList logged;
    if (!failed) {
        LibraryWalk::Hooks hooks = w.hooks;
        hooks.log = [&logged](const QString& line) { logged << line; };
        walk.emplace(w.target, hooks);
        walk->records.emplace(nullptr, w.channel, kProgressBatch);
        const size_t skipFrom = scanner.entriesBegin();
        const size_t skipTo = scanner.entriesEnd();
        size_t at = 0;
        auto read = [&](char* data, size_t want) -> ssize_t {
            if (at == skipFrom)
                at = skipTo;
            const size_t limit = at < skipFrom ? skipFrom : size;
            const ssize_t n = readFullyAt(fd, data, std::min(want, limit - at), off_t(at));
            if (n > 0)
                at += size_t(n);
            return n;
        };
        try {
            const XmlWalkResult result = walkXmlStream(read, [&](const XmlNode& node) { return walk->onNode(node); });
            if (result.outcome == XmlWalkResult::Outcome::Stopped)
                stopped = true;
            else if (result.outcome != XmlWalkResult::Outcome::Ended)
                failed = true;
            walk->finishRecords();
        } catch (...) {
            failed = true;
        }
        if (failed || stopped)
            workers.stop();
    }
    workers.finish();
    failed = failed || workers.threw();
    struct stat after {};
    if (::fstat(fd, &after) != 0 || !sameFile(before, after))
        failed = true; // written over while it was read: walked again, in one go
    if (stopped || w.hooks.cancelled()) {
        if (walk && walk->records)
            walk->records->stop();
        walk.reset();
        return InPieces::Cancelled;
    }
    if (failed) {
        if (walk && walk->records)
            walk->records->stop();
        walk.reset();
        return InPieces::NotRead;
    }

    for (const QString& line : logged)
        w.hooks.log(line);
    int count = 0;
    std::deque<Piece>& pieces = workers.pieces();
    for (Piece& piece : pieces) {
        count += piece.count;
        if (w.list)
            for (TrackRef& record : piece.records)
                w.list->push_back(std::move(record));
        piece.records.clear();
    }
    for (int told = 0; count - told >= kProgressBatch; told += kProgressBatch) {
        MessagePayload payload;
        payload.prg = kProgressBatch;
        w.channel->post(msg::progressx, payload);
    }
    w.trackCount = count;
    w.pieces = pieces.size();
    return InPieces::Read;
}

} // namespace

RXMLParser::Outcome RXMLParser::walk()
{
    const Platform& platform = context_.platform;
    const QByteArray path = libraryPath_.toUtf8();

    const std::optional<QString> target =
        searchparams && searchparams->playlist ? std::optional<QString>(searchparams->playlist->toLower()) : std::nullopt;

    trackCount_ = 0;
    if (list && trueTrackCount > 0)
        list->reserve(size_t(std::min(trueTrackCount, 1 << 21)));
    startTime_ = platform.clock->now();

    LibraryWalk::Hooks hooks;
    hooks.cancelled = [this] { return isCancelled(); };
    hooks.log = [&platform](const QString& line) { platform.logLine(line); };
    hooks.libraryPath = &libraryPath_;
    hooks.songlist = &songlist;
    hooks.songlistCount = &songlistCount;

    bool opened = false;
    std::optional<LibraryWalk> walk;
    try {
        try {
            // A large file is read in pieces side by side; one that cannot be is walked in one go.
            PiecesWalk inPieces{path, target, hooks, context_.channel, pieceReading, list.get()};
            const InPieces outcome = walkInPieces(inPieces, walk);
            opened = inPieces.opened;
            piecesRead_ = inPieces.pieces;
            if (outcome == InPieces::Cancelled)
                return Outcome::Ended; // the clean-up step posts "addCancel"
            if (outcome == InPieces::Read) {
                trackCount_ = inPieces.trackCount;
                walk->recordCount = inPieces.trackCount;
            }
            if (outcome == InPieces::NotRead) {
                walk.emplace(target, hooks);
                auto onOpen = [&] {
                    if (!opened)
                        platform.logLine(QStringLiteral("Begin Parse XML"));
                    opened = true;
                    walk->records.emplace(list, context_.channel, kProgressBatch);
                };
                const XmlWalkResult result =
                    walkXmlFile(path, [&](const XmlNode& node) { return walk->onNode(node); }, onOpen);
                switch (result.outcome) {
                case XmlWalkResult::Outcome::CannotOpen:
                    endWith(msg::xmlErrorParsing);
                    return Outcome::Ended;
                case XmlWalkResult::Outcome::Stopped:
                    walk->records->stop();
                    return Outcome::Ended; // cancelled: the clean-up step posts "addCancel"
                case XmlWalkResult::Outcome::Failed:
                    throw Failure{QStringLiteral("The library file cannot be read to its end: %1").arg(result.error),
                                  QStringLiteral("{file = \"%1\"; line = %2}").arg(libraryPath_).arg(result.errorLine)};
                case XmlWalkResult::Outcome::Ended: break;
                }
                walk->finishRecords();
                trackCount_ = walk->recordCount;
            }
            platform.logLine(QStringLiteral("End Parse XML"));
            // A file without the searched playlist (no playlists at all, a master playlist
            // under another name, a file older than iTunes' own list) says nothing about
            // that playlist's tracks: iTunes is asked for them instead.
            if (!walk->playlistFound) {
                const QString name = target ? *searchparams->playlist : QString();
                throw Failure{QStringLiteral("The library file holds no playlist named \"%1\"").arg(name),
                              QStringLiteral("{file = \"%1\"; playlist = \"%2\"}").arg(libraryPath_, name)};
            }
        } catch (...) {
            // The records handed over are built first, as the walk would have built them before it
            // got here: a failure they meet came earlier in the file and is the one rethrown.
            if (walk && walk->records) {
                walk->records->finish();
                trackCount_ = walk->recordCount;
            }
            throw;
        }
    } catch (const Failure& failure) {
        logFailure(failure.reason, failure.userInfo);
        emptyList();
        endWith(msg::xmlErrorParsing);
        return Outcome::Ended;
    } catch (const std::exception& e) {
        logFailure(QString::fromLocal8Bit(e.what()), QStringLiteral("(null)"));
        emptyList();
        endWith(msg::xmlErrorParsing);
        return Outcome::Ended;
    }
    return Outcome::Walk;
}

// --- The candidate list ---

bool RXMLParser::isInMusicPlaylist(const TrackRecord& record)
{
    if (!songlist.take(record.trackid))
        return false;
    --songlistCount;
    return true;
}

namespace {

// Whether a script result has a text to store: a text or a number, or a list of one such item.
bool hasText(const ScriptValue& value)
{
    switch (value.kind()) {
    case ScriptValue::Kind::Text:
    case ScriptValue::Kind::Integer:
    case ScriptValue::Kind::Missing: return true;
    case ScriptValue::Kind::List: return value.numberOfItems() == 1 && hasText(value.item(1));
    case ScriptValue::Kind::Date: return false;
    }
    return false;
}

// Asks for the texts the candidate list reads of a record.
void prefetchCandidateTexts(const TrackRecord& r)
{
    prefetchText(r.pid);
    prefetchText(r.trackid);
    prefetchText(r.location);
}

// Counts the library's persistent IDs, letter case ignored. An ID as iTunes writes it, sixteen hex
// digits, is counted as its 64-bit value in an open-addressed table sized once; any other text goes
// through a hash of its upper-cased text.
class PidCounter {
public:
    explicit PidCounter(size_t ids)
    {
        size_t capacity = 16;
        while (capacity < ids + ids / 2)
            capacity *= 2;
        slots_.resize(capacity);
        shift_ = 64;
        for (size_t c = capacity; c > 1; c /= 2)
            --shift_;
    }

    void add(const TrackRecord& r)
    {
        if (const auto key = keyOf(r))
            ++slot(*key).count;
        else
            ++other_[r.pid.toUpper()];
    }

    int count(const TrackRecord& r)
    {
        if (const auto key = keyOf(r))
            return slot(*key).count;
        return other_.value(r.pid.toUpper());
    }

private:
    struct Slot {
        std::uint64_t key = 0;
        int count = 0; // 0: empty
    };

    // Read when the record was built, or now.
    static std::optional<std::uint64_t> keyOf(const TrackRecord& r)
    {
        if (r.pidIsHex)
            return r.pidNumber;
        return hexPersistentId(r.pid);
    }

    // The key's slot: the one holding it, else the empty one where it belongs (given the key, so that
    // a count of 1 or more follows).
    Slot& slot(std::uint64_t key)
    {
        const size_t mask = slots_.size() - 1;
        for (size_t i = size_t((key * 0x9E3779B97F4A7C15ull) >> shift_);; i = (i + 1) & mask) {
            Slot& s = slots_[i];
            if (s.count == 0)
                s.key = key;
            if (s.key == key)
                return s;
        }
    }

    std::vector<Slot> slots_;
    int shift_ = 60;
    QHash<QString, int> other_;
};

} // namespace

void RXMLParser::refreshLocationApplescript(TrackRecord& record)
{
    const std::optional<ScriptValue> result = context_.platform.scripts->run(scripts::locationByPersistentId(record.pid));
    if (!result || !hasText(*result))
        return;
    const QString text = result->stringValue();
    if (text.toLower() != QLatin1String("msng"))
        record.location = text;
}

std::optional<RXMLParser::Failure> RXMLParser::readLocation(TrackRecord& r)
{
    if (r.location.isEmpty())
        return std::nullopt;
    // Read when the record was built, or now.
    using Reading = TrackRecord::LocationReading;
    std::optional<QString> path;
    if (r.locationReading == Reading::Path)
        path = std::move(r.location);
    else if (r.locationReading == Reading::NotYet)
        path = pathOfLocation(r.location);
    r.locationReading = Reading::NotYet;
    if (path) {
        r.location = *std::move(path);
        // A folder of the library's own computer mapped to one here: the file is looked for there.
        if (const auto& files = context_.platform.libraryFiles)
            if (std::optional<QString> mapped = files->mappedPath(r.location)) {
                r.libraryLocation = std::move(r.location);
                r.location = *std::move(mapped);
            }
        return std::nullopt;
    }
    // Not even a tolerant reading finds a URL in it: the library cannot be trusted.
    const QUrl url(r.location, QUrl::TolerantMode);
    return Failure{QStringLiteral("The location \"%1\" of track %2 is not a valid URL").arg(r.location, r.trackid),
                   QStringLiteral("{location = \"%1\"; error = \"%2\"}").arg(r.location, url.errorString())};
}

void RXMLParser::buildCandidates()
{
    const Platform& platform = context_.platform;
    if (trackCount_ != trueTrackCount) {
        platform.logLine(QStringLiteral("trackCount (%1) != trueTrackCount (%2)").arg(trackCount_).arg(trueTrackCount));
        emptyList();
        endWith(msg::xmlErrorParsing);
        return;
    }
    context_.channel->post(msg::xmlDoneParsing);

    // The ids are kept as a multiset, so the order of the ids does not matter to the look-ups.
    platform.logLine(QStringLiteral("Songs count in Music playlist Begin: %1").arg(songlistCount));
    platform.logLine(QStringLiteral("Begin Processing List"));

    const bool ignoreDead = searchparams && searchparams->isignoredead;
    int batchCount = 0;
    try {
        if (list) {
            TrackList& records = *list;
            // Walked from the last record to the first, as the ids are consumed; the records that
            // leave are dropped together at the end, so the rest keep the file's order. The files of
            // a run of candidates are looked up together.
            std::vector<bool> keep(records.size(), false);
            // Every track of the library counts, the candidates' and the others': a track that iTunes
            // cannot tell from another by its persistent ID cannot be deleted safely.
            PidCounter pids(records.size());
            std::vector<size_t> run;
            std::vector<QString> paths;
            int searched = 0;
            int missingCount = 0;
            SharedFolder unmappedMissing; // where the missing files that no rule maps lie
            int missingInMusicFolder = 0;
            const QString musicFolder = platform.libraryFiles ? platform.libraryFiles->musicFolder() : QString();
            size_t next = records.size();
            while (next > 0) {
                run.clear();
                paths.clear();
                std::optional<Failure> failure;
                while (next > 0 && run.size() < kCandidateRun) {
                    TrackRecord& r = *records[--next];
                    if (next >= kRecordsAhead)
                        prefetchRecord(*records[next - kRecordsAhead]);
                    if (next >= kTextsAhead)
                        prefetchCandidateTexts(*records[next - kTextsAhead]);
                    pids.add(r);
                    const bool isFile = r.isfile;
                    const bool inPlaylist = isInMusicPlaylist(r);
                    if (!(isFile && inPlaylist))
                        continue;
                    if (failure = readLocation(r); failure)
                        break; // the candidates before it are still checked, then the failure ends the list
                    run.push_back(next);
                    if (!r.location.isEmpty())
                        paths.push_back(r.location);
                }
                const std::vector<std::uint8_t> present = platform.files->existsEach(paths);
                size_t looked = 0;
                for (const size_t i : run) {
                    TrackRecord& r = *records[i];
                    bool stays = true;
                    bool there = !r.location.isEmpty() && present[looked++];
                    if (!there && !r.libraryLocation.isEmpty() && platform.libraryFiles) {
                        // The disk here may spell the names otherwise than the library's computer.
                        if (std::optional<LocalFile> found = platform.libraryFiles->lookUpLoosely(r.location)) {
                            r.location = found->path;
                            r.locationCaseDiffered = found->caseDiffered;
                            there = true;
                        }
                    }
                    ++searched;
                    if (!there) {
                        refreshLocationApplescript(r);
                        const bool missing = r.location.isEmpty() || !platform.files->exists(r.location);
                        if (missing) {
                            ++missingCount;
                            if (r.libraryLocation.isEmpty() && r.location.startsWith(QLatin1Char('/')))
                                unmappedMissing.add(r.location);
                            const QString& own = r.libraryLocation.isEmpty() ? r.location : r.libraryLocation;
                            if (!musicFolder.isEmpty() && own.startsWith(musicFolder, Qt::CaseInsensitive))
                                ++missingInMusicFolder;
                        }
                        if (!ignoreDead) {
                            platform.logLine(r.location);
                            if (missing)
                                r.isdead = true;
                        } else if (missing) {
                            stays = false;
                        }
                    }
                    keep[i] = stays;
                    if (++batchCount >= kProgressBatch) {
                        MessagePayload payload;
                        payload.prg = batchCount;
                        context_.channel->post(msg::progressx, payload);
                        batchCount = 0;
                    }
                }
                if (failure)
                    throw *failure;
            }
            if (platform.libraryFiles)
                platform.libraryFiles->setSearchTally(searched, missingCount, unmappedMissing.folder(), missingInMusicFolder);
            // The walk above stops at a failure before it has counted every track; the list is then
            // emptied, so no candidate is flagged from a partial count.
            size_t out = 0;
            QSet<QString> toldShared;
            for (size_t i = 0; i < records.size(); ++i) {
                if (i + kRecordsAhead < records.size() && keep[i + kRecordsAhead])
                    prefetchRecord(*records[i + kRecordsAhead]);
                if (i + kTextsAhead < records.size() && keep[i + kTextsAhead])
                    prefetchText(records[i + kTextsAhead]->pid);
                if (!keep[i])
                    continue;
                TrackRecord& r = *records[i];
                const int sharing = pids.count(r);
                r.pidShared = sharing > 1 ? sharing : 0;
                if (r.pidShared) {
                    const QString id = r.pid.toUpper();
                    if (!toldShared.contains(id)) {
                        toldShared.insert(id);
                        platform.logLine(QStringLiteral("Persistent ID %1 is shared by %2 tracks").arg(r.pid).arg(sharing));
                    }
                }
                records[out++] = std::move(records[i]);
            }
            records.resize(out);
        }
    } catch (const Failure& failure) {
        platform.logLine(QStringLiteral("Exception occured"));
        logFailure(failure.reason, failure.userInfo);
        emptyList();
        endWith(msg::xmlErrorProcessing);
        return;
    } catch (const std::exception& e) {
        platform.logLine(QStringLiteral("Exception occured"));
        logFailure(QString::fromLocal8Bit(e.what()), QStringLiteral("(null)"));
        emptyList();
        endWith(msg::xmlErrorProcessing);
        return;
    }

    platform.logLine(QStringLiteral("End Processing List"));
    platform.logLine(QStringLiteral("Songs count in Music playlist End: %1").arg(songlistCount));
    const double seconds = double(startTime_.msecsTo(platform.clock->now())) / 1000.0;
    platform.logLine(QString::asprintf("Finish, track count: %d, list count: %d, time consumed: %f", trackCount_,
                                       list ? int(list->size()) : 0, seconds));
    endWith(msg::addFinish);
}

} // namespace songsieve
