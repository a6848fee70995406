// SPDX-License-Identifier: MIT
#include "platform/library_store.h"

#include "core/parallel.h"
#include "core/piece_workers.h"
#include "core/read_at.h"
#include "core/track_section_split.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLockFile>

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/SAX2.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <unordered_map>

namespace songsieve {

namespace {

constexpr int kMaxDepth = 256;              // far deeper than any property list
constexpr size_t kHeadBytes = 64 * 1024;    // what the identity hashes
constexpr int64_t kMaxFileSize = 0x7fffffff; // offsets are 31 bits

constexpr std::array<const char*, kTrackFieldCount> kFieldKeys{{
    "Track ID", "Persistent ID", "Name", "Artist", "Album", "Total Time", "Bit Rate", "Size", "Play Count",
    "Rating", "Date Added", "Location", "Artwork Count",
}};

constexpr std::array<size_t, kTrackFieldCount> kFieldKeyLengths = [] {
    std::array<size_t, kTrackFieldCount> lengths{};
    for (size_t f = 0; f < kTrackFieldCount; ++f)
        lengths[f] = std::char_traits<char>::length(kFieldKeys[f]);
    return lengths;
}();

uint64_t fnv1a(const char* data, size_t size)
{
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < size; ++i) {
        h ^= uint8_t(data[i]);
        h *= 1099511628211ull;
    }
    return h;
}

QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isAsciiSpace(char c) { return isXmlSpace(c) || c == '\v' || c == '\f'; }

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool isAscii(QByteArrayView text)
{
    for (char c : text)
        if (uchar(c) >= 0x80)
            return false;
    return true;
}

// A key equal to `name` (ASCII, `length` bytes) in any letter case, as QString::compare
// (Qt::CaseInsensitive) decides; plain ASCII keys (`asciiKey`) are compared byte by byte.
bool keyEquals(QByteArrayView key, bool asciiKey, const char* name, size_t length)
{
    if (asciiKey) {
        if (size_t(key.size()) != length)
            return false;
        for (size_t i = 0; i < length; ++i)
            if (asciiLower(key[qsizetype(i)]) != asciiLower(name[i]))
                return false;
        return true;
    }
    return QString::fromUtf8(key).compare(QLatin1String(name, qsizetype(length)), Qt::CaseInsensitive) == 0;
}

template <size_t N>
bool keyEquals(QByteArrayView key, bool asciiKey, const char (&name)[N])
{
    return keyEquals(key, asciiKey, name, N - 1);
}

struct FileStat {
    FileIdentity id;
    bool regular = false;
};

FileIdentity identityFromStat(const struct stat& st)
{
    FileIdentity id;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.size = int64_t(st.st_size);
    id.mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return id;
}

// Reads a large file in stretches side by side: most of a large read's time goes to giving the
// buffer its pages, which threads do side by side.
ssize_t readFullyInStretches(int fd, char* data, size_t size, unsigned threads)
{
    constexpr size_t kStretchBytes = 8 * 1024 * 1024;
    const size_t stretches = std::clamp<size_t>(size / kStretchBytes, 1, threads);
    std::vector<ssize_t> got(stretches, 0);
    std::vector<int> errors(stretches, 0);
    inParallel(stretches, unsigned(stretches), [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            const size_t from = size * i / stretches, to = size * (i + 1) / stretches;
            got[i] = readFullyAt(fd, data + from, to - from, off_t(from));
            errors[i] = got[i] < 0 ? errno : 0;
        }
    });
    size_t done = 0;
    for (size_t i = 0; i < stretches; ++i) {
        if (got[i] < 0) {
            errno = errors[i];
            return -1;
        }
        done += size_t(got[i]);
        if (size_t(got[i]) < size * (i + 1) / stretches - size * i / stretches)
            break; // the file ends early: what follows is not the file's
    }
    return ssize_t(done);
}

} // namespace

QByteArrayView trackFieldKey(TrackField field) { return QByteArrayView(kFieldKeys[size_t(field)]); }

std::optional<FileIdentity> identityOfFile(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st;
    std::optional<FileIdentity> result;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        FileIdentity id = identityFromStat(st);
        std::vector<char> head(kHeadBytes);
        const ssize_t n = readFullyAt(fd, head.data(), head.size(), 0);
        if (n >= 0) {
            id.headHash = fnv1a(head.data(), size_t(n));
            result = id;
        }
    }
    ::close(fd);
    return result;
}

// ---------------------------------------------------------------------------------------------
// Reading

// What the SAX callbacks build. The callbacks follow the elements on a stack of frames, one per open
// element, and keep only what the roles below need.
struct StoreBuilder {
    enum Kind : uint8_t { Other, Plist, Dict, Array, Key, True };
    enum Role : uint8_t {
        None,      // nothing of interest inside
        Root,      // the document's element
        Top,       // the top dictionary: the root when it is a dict, else the root's first dict
        Section,   // the track section: the top dictionary's first dict that follows a key
        Track,     // an entry of the track section
        Playlists, // the array that follows the top dictionary's "Playlists" key
        Playlist,  // a dict of that array
        Items,     // the value of a playlist's "Playlist Items"
        Item,      // an element of that value
    };
    // What the last key of a frame named, by role: a track field, or one of these.
    enum KeyMatch : int8_t {
        NoMatch = -1,
        MatchPlaylists = 0,                                             // in Top
        MatchName = 0, MatchSmart, MatchMaster, MatchItems, MatchFolder, MatchKind, // in Playlist
        MatchTrackId = 0,                                               // in Item
    };

    struct Frame {
        Role role = None;
        Kind kind = Other;
        bool lastChildKey = false; // the previous child element was a key
        int8_t keyMatch = NoMatch; // what that key named
        bool sawTopDict = false;   // Root: its first dict was seen
        bool sawSection = false;   // Top
        bool sawPlaylists = false; // Top
        uint16_t playlistSeen = 0; // Playlist: bits of the keys already taken; Item: the same
        uint32_t keyBegin = 0;     // Section: where the last key's entry begins
        TextSpan keyText;          // Section: the last key's text
        uint32_t index = 0;        // Track, Playlist, Item: its index
    };

    xmlParserCtxtPtr ctxt = nullptr;
    const char* base = nullptr; // the file's bytes
    size_t size = 0;
    LibraryStore* store = nullptr;

    std::array<Frame, kMaxDepth + 2> stack{};
    int depth = 0; // frames in use; stack[depth] is the innermost open element

    // The text being collected: the direct text of the element at captureDepth.
    int captureDepth = -1;
    TextSpan* captureTarget = nullptr;
    TextSpan keyCapture;        // where keys are collected
    const char* pieceStart = nullptr; // while the text is one run of the file's bytes
    uint32_t pieceLength = 0;
    bool inArena = false;
    size_t arenaStart = 0;

    QString failure; // our own reason to stop, when any
    bool sawFatal = false;
    QString firstError;
    int firstErrorLine = 0;

    const xmlChar* nameDict = nullptr;
    const xmlChar* nameArray = nullptr;
    const xmlChar* nameKey = nullptr;
    const xmlChar* namePlist = nullptr;
    const xmlChar* nameTrue = nullptr;

    // What the parser reads may be the file with a stretch left out, or a stretch of it in a wrapper
    // of our own: an offset of the parser's input is the file's offset + shift from shiftFrom on, and
    // outside [validFrom, validTo] stands for no byte of the file (kNowhere).
    static constexpr size_t kNowhere = SIZE_MAX;
    size_t validFrom = 0;
    size_t validTo = SIZE_MAX;
    size_t shiftFrom = SIZE_MAX;
    ptrdiff_t shift = 0;

    size_t inFileAt(size_t parsed) const
    {
        if (parsed < validFrom || parsed > validTo)
            return kNowhere;
        return parsed >= shiftFrom ? size_t(ptrdiff_t(parsed) + shift) : parsed;
    }

    // Where the parser is in the file.
    size_t position() const
    {
        const xmlParserInputPtr in = ctxt->input;
        return inFileAt(size_t(in->cur - in->base) + size_t(in->consumed));
    }

    void stop(const QString& reason)
    {
        if (failure.isEmpty())
            failure = reason;
        xmlStopParser(ctxt);
    }

    Kind kindOf(const xmlChar* localname, const xmlChar* prefix) const
    {
        if (prefix)
            return Other;
        // The parser's dictionary hands out one pointer per name.
        if (localname == nameDict) return Dict;
        if (localname == nameKey) return Key;
        if (localname == nameArray) return Array;
        if (localname == namePlist) return Plist;
        if (localname == nameTrue) return True;
        return Other;
    }
    static bool isContainer(Kind k) { return k == Dict || k == Array || k == Plist; }

    // The start of the tag the parser is at or just past: the '<' before the current position (no
    // '<' can stand inside a tag).
    std::optional<uint32_t> tagStart() const
    {
        if (position() == kNowhere)
            return std::nullopt;
        size_t p = std::min(position(), size);
        while (p > 0) {
            --p;
            if (base[p] == '<')
                return uint32_t(p);
        }
        return std::nullopt;
    }
    // The end of the end tag (or empty-element tag) the parser is at or just past.
    std::optional<uint32_t> tagEnd() const
    {
        if (position() == kNowhere)
            return std::nullopt;
        size_t p = std::min(position(), size);
        if (p > 0 && base[p - 1] == '>')
            return uint32_t(p);
        while (p < size && base[p] != '>')
            ++p;
        if (p < size)
            return uint32_t(p + 1);
        return std::nullopt;
    }
    // Where the white space before a tag starts.
    uint32_t spaceBefore(uint32_t at) const
    {
        while (at > 0 && isXmlSpace(base[at - 1]))
            --at;
        return at;
    }

    // ---- text

    void beginCapture(TextSpan* target)
    {
        captureDepth = depth;
        captureTarget = target;
        pieceStart = nullptr;
        pieceLength = 0;
        inArena = false;
        *target = TextSpan{};
    }

    void toArena()
    {
        std::vector<char>& arena = store->arena_;
        arenaStart = arena.size();
        if (pieceLength)
            arena.insert(arena.end(), pieceStart, pieceStart + pieceLength);
        inArena = true;
    }

    // Where a text the parser hands over stands in the file: texts that point into the parser's input
    // buffer are the file's own bytes there (the input is never converted: only UTF-8 is read);
    // decoded entities and character references come from elsewhere.
    const char* inFile(const char* ch, size_t len) const
    {
        const xmlParserInputPtr in = ctxt->input;
        const char* from = reinterpret_cast<const char*>(in->base);
        const char* to = reinterpret_cast<const char*>(in->end);
        if (ch < from || ch + len > to)
            return nullptr;
        const size_t at = inFileAt(size_t(ch - from) + size_t(in->consumed));
        if (at == kNowhere || at + len > size || std::memcmp(base + at, ch, len) != 0)
            return nullptr;
        return base + at;
    }

    void appendText(const char* ch, size_t len)
    {
        if (len == 0)
            return;
        if (!inArena) {
            const char* own = inFile(ch, len);
            if (own && pieceLength == 0) {
                pieceStart = own;
                pieceLength = uint32_t(len);
                return;
            }
            if (own && own == pieceStart + pieceLength) {
                pieceLength += uint32_t(len);
                return;
            }
            toArena();
        }
        store->arena_.insert(store->arena_.end(), ch, ch + len);
    }

    void endCapture()
    {
        if (inArena) {
            const size_t length = store->arena_.size() - arenaStart;
            if (store->arena_.size() >= TextSpan::kArenaBit) {
                stop(QStringLiteral("the library file holds too much text"));
                return;
            }
            *captureTarget = TextSpan{uint32_t(arenaStart) | TextSpan::kArenaBit, uint32_t(length)};
        } else if (pieceLength) {
            *captureTarget = TextSpan{uint32_t(pieceStart - base), pieceLength};
        }
        captureDepth = -1;
        captureTarget = nullptr;
        inArena = false;
    }

    // Drops a key's text from the arena once it has been matched.
    void forgetKey()
    {
        if (keyCapture.offset & TextSpan::kArenaBit)
            store->arena_.resize(keyCapture.offset & ~TextSpan::kArenaBit);
        keyCapture = TextSpan{};
    }

    int8_t matchKey(Role role, QByteArrayView key) const
    {
        const bool ascii = isAscii(key);
        switch (role) {
        case Top:
            return keyEquals(key, ascii, "Playlists") ? MatchPlaylists : NoMatch;
        case Track:
            // Most keys of a track are none of the fields: an ASCII key of another length is none.
            for (size_t f = 0; f < kTrackFieldCount; ++f)
                if ((!ascii || size_t(key.size()) == kFieldKeyLengths[f]) &&
                    keyEquals(key, ascii, kFieldKeys[f], kFieldKeyLengths[f]))
                    return int8_t(f);
            return NoMatch;
        case Playlist:
            if (keyEquals(key, ascii, "Name")) return MatchName;
            if (keyEquals(key, ascii, "Smart Info") || keyEquals(key, ascii, "Smart Criteria")) return MatchSmart;
            if (keyEquals(key, ascii, "Master")) return MatchMaster;
            if (keyEquals(key, ascii, "Playlist Items")) return MatchItems;
            if (keyEquals(key, ascii, "Folder")) return MatchFolder;
            if (keyEquals(key, ascii, "Distinguished Kind")) return MatchKind;
            return NoMatch;
        case Item:
            return keyEquals(key, ascii, "Track ID") ? MatchTrackId : NoMatch;
        default:
            return NoMatch;
        }
    }

    // ---- elements

    void startElement(const xmlChar* localname, const xmlChar* prefix)
    {
        if (depth == 0 && ctxt->input->buf && ctxt->input->buf->encoder) {
            stop(QStringLiteral("the library file is not written in UTF-8"));
            return;
        }
        if (depth >= kMaxDepth) {
            stop(QStringLiteral("the library file nests elements more than %1 deep").arg(kMaxDepth));
            return;
        }
        const Kind kind = kindOf(localname, prefix);
        Frame& parent = stack[size_t(depth)];
        Frame child;
        child.kind = kind;

        if (depth == 0) {
            child.role = kind == Dict ? Top : Root;
            store->hasTop_ = store->hasTop_ || kind == Dict;
        } else if (kind == Key) {
            // A key of a frame that reads keys: its text is collected into keyCapture.
            parent.lastChildKey = true;
            parent.keyMatch = NoMatch;
            const Role r = parent.role;
            if (r == Top || r == Section || r == Track || r == Playlist || r == Item) {
                if (r == Section) {
                    const auto at = tagStart();
                    if (!at) {
                        stop(QStringLiteral("the parser's position is lost"));
                        return;
                    }
                    parent.keyBegin = spaceBefore(*at);
                }
                ++depth;
                stack[size_t(depth)] = child;
                beginCapture(&keyCapture);
                return;
            }
        } else {
            const bool afterKey = parent.lastChildKey;
            const int8_t match = afterKey ? parent.keyMatch : int8_t(NoMatch);
            parent.lastChildKey = false;
            parent.keyMatch = NoMatch;
            if (!placeChild(parent, child, afterKey, match))
                return;
        }
        ++depth;
        stack[size_t(depth)] = child;
    }

    // Gives a non-key child its role; false when the parse must stop.
    bool placeChild(Frame& parent, Frame& child, bool afterKey, int8_t match)
    {
        switch (parent.role) {
        case Root:
            if (child.kind == Dict && !parent.sawTopDict) {
                parent.sawTopDict = true;
                child.role = Top;
                store->hasTop_ = true;
            }
            return true;
        case Top:
            if (child.kind == Dict && afterKey && !parent.sawSection) {
                parent.sawSection = true;
                child.role = Section;
            }
            if (match == MatchPlaylists && !parent.sawPlaylists) {
                parent.sawPlaylists = true;
                if (child.kind == Array)
                    child.role = Playlists;
            }
            return true;
        case Section: {
            if (child.kind != Dict || !afterKey)
                return true;
            if (store->tracks_.size() >= TextSpan::kArenaBit)
                return true;
            StoredTrack track;
            track.entryKey = parent.keyText;
            track.range.begin = parent.keyBegin;
            child.role = Track;
            child.index = uint32_t(store->tracks_.size());
            store->tracks_.push_back(track);
            return true;
        }
        case Track: {
            if (match < 0)
                return true;
            StoredTrack& track = store->tracks_[parent.index];
            const uint16_t bit = uint16_t(1u << match);
            if (track.present & bit)
                return true; // the first key of that name counts
            track.present |= bit;
            if (!isContainer(child.kind)) {
                ++depth; // the capture belongs to the child
                beginCapture(&track.fields[size_t(match)]);
                --depth;
            }
            return true;
        }
        case Playlists:
            if (child.kind == Dict) {
                StoredPlaylist playlist;
                playlist.firstItem = uint32_t(store->items_.size());
                child.role = Playlist;
                child.index = uint32_t(store->playlists_.size());
                store->playlists_.push_back(playlist);
            }
            return true;
        case Playlist: {
            if (match < 0)
                return true;
            const uint16_t bit = uint16_t(1u << match);
            StoredPlaylist& playlist = store->playlists_[parent.index];
            if (match == MatchSmart) {
                playlist.smart = true;
                return true;
            }
            if (match == MatchFolder || match == MatchKind) {
                // "Folder" counts when true; "Distinguished Kind" whatever its value.
                playlist.special = playlist.special || match == MatchKind || child.kind == True;
                return true;
            }
            if (parent.playlistSeen & bit)
                return true;
            parent.playlistSeen |= bit;
            if (match == MatchName && !isContainer(child.kind)) {
                ++depth;
                beginCapture(&playlist.name);
                --depth;
            } else if (match == MatchMaster) {
                playlist.master = child.kind == True;
            } else if (match == MatchItems) {
                child.role = Items;
                child.index = parent.index;
            }
            return true;
        }
        case Items: {
            const auto at = tagStart();
            if (!at) {
                stop(QStringLiteral("the parser's position is lost"));
                return false;
            }
            StoredPlaylistItem item;
            item.range.begin = spaceBefore(*at);
            child.role = Item;
            child.index = uint32_t(store->items_.size());
            store->items_.push_back(item);
            ++store->playlists_[parent.index].itemCount;
            return true;
        }
        case Item: {
            if (match != MatchTrackId || (parent.playlistSeen & 1))
                return true;
            parent.playlistSeen |= 1;
            if (!isContainer(child.kind)) {
                ++depth;
                beginCapture(&store->items_[parent.index].trackId);
                --depth;
            }
            return true;
        }
        default:
            return true;
        }
    }

    void endElement()
    {
        if (depth <= 0)
            return;
        Frame& frame = stack[size_t(depth)];
        if (captureDepth == depth)
            endCapture();
        if (frame.kind == Key && depth >= 1) {
            Frame& parent = stack[size_t(depth - 1)];
            if (parent.role == Section) {
                parent.keyText = keyCapture;
                keyCapture = TextSpan{};
            } else if (parent.role == Top || parent.role == Track || parent.role == Playlist || parent.role == Item) {
                parent.keyMatch = matchKey(parent.role, store->text(keyCapture));
                forgetKey();
            }
        }
        if (frame.role == Track || frame.role == Item) {
            const auto end = tagEnd();
            if (!end) {
                stop(QStringLiteral("the parser's position is lost"));
                return;
            }
            ByteRange& range =
                frame.role == Track ? store->tracks_[frame.index].range : store->items_[frame.index].range;
            range.end = *end;
        }
        --depth;
    }

    void characters(const xmlChar* ch, int len)
    {
        if (captureDepth == depth && len > 0)
            appendText(reinterpret_cast<const char*>(ch), size_t(len));
    }

    // An entity reference left as it is: its text, "&name;".
    void reference(const xmlChar* name)
    {
        if (captureDepth != depth)
            return;
        if (!inArena)
            toArena();
        std::vector<char>& arena = store->arena_;
        arena.push_back('&');
        const size_t n = std::strlen(reinterpret_cast<const char*>(name));
        arena.insert(arena.end(), reinterpret_cast<const char*>(name), reinterpret_cast<const char*>(name) + n);
        arena.push_back(';');
    }

    void error(const xmlError* e)
    {
        if (!e || e->level < XML_ERR_ERROR)
            return;
        const bool fatal = e->level == XML_ERR_FATAL;
        if (firstError.isEmpty() || (fatal && !sawFatal)) {
            firstError = QString::fromUtf8(e->message ? e->message : "unknown error").trimmed();
            firstErrorLine = e->line;
        }
        sawFatal = sawFatal || fatal;
    }
};

namespace {

// The callbacks see the main parser context as their user data; a parse of an entity's replacement
// text (libxml2 checks each entity once) comes with a context of its own and is ignored.
StoreBuilder* builderOf(void* ctx)
{
    auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    auto* b = static_cast<StoreBuilder*>(ctxt->_private);
    return b && b->ctxt == ctxt ? b : nullptr;
}

void onStartElement(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar*, int, const xmlChar**,
                    int, int, const xmlChar**)
{
    if (StoreBuilder* b = builderOf(ctx))
        b->startElement(localname, prefix);
}

void onEndElement(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*)
{
    if (StoreBuilder* b = builderOf(ctx))
        b->endElement();
}

void onCharacters(void* ctx, const xmlChar* ch, int len)
{
    if (StoreBuilder* b = builderOf(ctx))
        b->characters(ch, len);
}

void onReference(void* ctx, const xmlChar* name)
{
    if (StoreBuilder* b = builderOf(ctx))
        b->reference(name);
}

void onError(void* ctx, xmlErrorPtr error)
{
    // Errors of an entity's own parse count too.
    auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    if (auto* b = ctxt ? static_cast<StoreBuilder*>(ctxt->_private) : nullptr)
        b->error(error);
}

void ignoreComment(void*, const xmlChar*) {}
void ignoreInstruction(void*, const xmlChar*, const xmlChar*) {}
void ignoreLocator(void*, xmlSAXLocatorPtr) {}

// The SAX2 handler: libxml2's own for the document type (so that declared entities are known), ours
// for the content, nothing for comments and processing instructions.
xmlSAXHandler makeHandler()
{
    xmlSAXHandler h;
    std::memset(&h, 0, sizeof h);
    xmlSAXVersion(&h, 2);
    h.startElementNs = onStartElement;
    h.endElementNs = onEndElement;
    h.startElement = nullptr;
    h.endElement = nullptr;
    h.characters = onCharacters;
    h.cdataBlock = onCharacters;
    h.ignorableWhitespace = onCharacters;
    h.reference = onReference;
    h.comment = ignoreComment;
    h.processingInstruction = ignoreInstruction;
    h.setDocumentLocator = ignoreLocator;
    h.serror = onError;
    h.warning = nullptr;
    h.error = nullptr;
    h.fatalError = nullptr;
    return h;
}

// Reads a whole regular file into one buffer; retried when it changes while being read.
std::optional<QByteArray> readWholeFile(const QString& path, FileIdentity* identity, QString* error, unsigned threads)
{
    const QByteArray name = QFile::encodeName(path);
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            *error = QStringLiteral("cannot open %1: %2").arg(path, errnoText(errno));
            return std::nullopt;
        }
        struct stat before;
        if (::fstat(fd, &before) != 0) {
            *error = QStringLiteral("cannot read %1: %2").arg(path, errnoText(errno));
            ::close(fd);
            return std::nullopt;
        }
        if (!S_ISREG(before.st_mode)) {
            *error = QStringLiteral("%1 is not a regular file").arg(path);
            ::close(fd);
            return std::nullopt;
        }
        if (int64_t(before.st_size) > kMaxFileSize) {
            *error = QStringLiteral("%1 is larger than 2 GiB").arg(path);
            ::close(fd);
            return std::nullopt;
        }
        QByteArray bytes(qsizetype(before.st_size), Qt::Uninitialized);
        const ssize_t n = readFullyInStretches(fd, bytes.data(), size_t(bytes.size()), threads);
        if (n < 0) {
            *error = QStringLiteral("cannot read %1: %2").arg(path, errnoText(errno));
            ::close(fd);
            return std::nullopt;
        }
        char extra;
        const ssize_t more = readFullyAt(fd, &extra, 1, off_t(bytes.size()));
        struct stat after;
        const bool statOk = ::fstat(fd, &after) == 0;
        ::close(fd);
        const FileIdentity was = identityFromStat(before);
        if (statOk && n == ssize_t(bytes.size()) && more == 0 && identityFromStat(after) == was) {
            *identity = was;
            identity->headHash = fnv1a(bytes.constData(), std::min(size_t(bytes.size()), kHeadBytes));
            return bytes;
        }
    }
    *error = QStringLiteral("%1 kept changing while it was read").arg(path);
    return std::nullopt;
}

// The bytes the parser reads: stretches of memory, one after another.
struct MemorySource {
    std::vector<std::pair<const char*, size_t>> stretches;
    size_t stretch = 0;
    size_t at = 0;
};

int readMemory(void* context, char* buffer, int len)
{
    auto* source = static_cast<MemorySource*>(context);
    size_t given = 0;
    const size_t wanted = size_t(std::max(len, 0));
    while (given < wanted && source->stretch < source->stretches.size()) {
        const auto& [data, size] = source->stretches[source->stretch];
        const size_t n = std::min(wanted - given, size - source->at);
        std::memcpy(buffer + given, data + source->at, n);
        given += n;
        source->at += n;
        if (source->at == size) {
            ++source->stretch;
            source->at = 0;
        }
    }
    return int(given);
}

// What one parse said.
struct ParseReport {
    QString failure; // the builder's own reason to stop
    bool wellFormed = false;
    bool sawFatal = false;
    QString firstError;
    int firstErrorLine = 0;
    bool clean() const { return failure.isEmpty() && wellFormed && !sawFatal; }
};

// Parses the stretches into the builder's store; false when out of memory.
bool parseStretches(StoreBuilder& builder, std::vector<std::pair<const char*, size_t>> stretches, ParseReport& report)
{
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (!ctxt)
        return false;
    const xmlSAXHandler handler = makeHandler();
    std::memcpy(ctxt->sax, &handler, sizeof handler);
    ctxt->userData = ctxt;
    ctxt->_private = &builder;
    builder.ctxt = ctxt;
    builder.nameDict = xmlDictLookup(ctxt->dict, BAD_CAST "dict", -1);
    builder.nameArray = xmlDictLookup(ctxt->dict, BAD_CAST "array", -1);
    builder.nameKey = xmlDictLookup(ctxt->dict, BAD_CAST "key", -1);
    builder.namePlist = xmlDictLookup(ctxt->dict, BAD_CAST "plist", -1);
    builder.nameTrue = xmlDictLookup(ctxt->dict, BAD_CAST "true", -1);

    // No network, no DTD loading, no entity substitution (none of XML_PARSE_NOENT, XML_PARSE_DTDLOAD,
    // XML_PARSE_DTDATTR, XML_PARSE_DTDVALID); no limit on the size of a text, ours on the depth.
    xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_HUGE | XML_PARSE_NOERROR
                                | XML_PARSE_NOWARNING);
    // White space is the builder's business: it keeps what a value holds and skips the rest.
    ctxt->sax->ignorableWhitespace = onCharacters;

    // The parser reads the bytes in chunks, as it reads a file, and keeps only a window of them.
    MemorySource source{std::move(stretches), 0, 0};
    xmlParserInputBufferPtr input =
        xmlParserInputBufferCreateIO(readMemory, nullptr, &source, XML_CHAR_ENCODING_NONE);
    xmlParserInputPtr stream = input ? xmlNewIOInputStream(ctxt, input, XML_CHAR_ENCODING_NONE) : nullptr;
    if (!stream) {
        if (input)
            xmlFreeParserInputBuffer(input);
        xmlFreeParserCtxt(ctxt);
        return false;
    }
    inputPush(ctxt, stream);
    xmlParseDocument(ctxt);
    report.wellFormed = ctxt->wellFormed != 0;
    if (ctxt->myDoc)
        xmlFreeDoc(ctxt->myDoc);
    ctxt->myDoc = nullptr;
    xmlFreeParserCtxt(ctxt);
    builder.ctxt = nullptr;
    report.failure = builder.failure;
    report.sawFatal = builder.sawFatal;
    report.firstError = builder.firstError;
    report.firstErrorLine = builder.firstErrorLine;
    return true;
}

uint64_t hashBytes(QByteArrayView text) { return fnv1a(text.data(), size_t(text.size())); }

} // namespace

QByteArrayView LibraryStore::text(TextSpan span) const
{
    if (span.length == 0)
        return {};
    if (span.offset & TextSpan::kArenaBit)
        return QByteArrayView(arena_.data() + (span.offset & ~TextSpan::kArenaBit), qsizetype(span.length));
    return QByteArrayView(bytes_.constData() + span.offset, qsizetype(span.length));
}

namespace {

// A text without the white space around it, as QString::trimmed() has it: where it lies in the text,
// or, when trimming takes more than ASCII white space off, the trimmed text itself.
struct Trimmed {
    qsizetype from = 0;
    qsizetype to = 0;
    std::optional<QByteArray> other;
};
Trimmed trimmedOf(QByteArrayView text)
{
    Trimmed t{0, text.size(), std::nullopt};
    while (t.from < t.to && isAsciiSpace(text[t.from]))
        ++t.from;
    while (t.to > t.from && isAsciiSpace(text[t.to - 1]))
        --t.to;
    if (t.from < t.to && (uchar(text[t.from]) >= 0x80 || uchar(text[t.to - 1]) >= 0x80)) {
        QByteArray trimmed = QString::fromUtf8(text).trimmed().toUtf8();
        if (trimmed.size() != t.to - t.from)
            t.other = std::move(trimmed);
    }
    return t;
}

// The same as a span of the store: of the text's own place, or of the arena, where a text that
// needs more than ASCII white space trimmed is written trimmed.
TextSpan trimmedSpan(TextSpan span, QByteArrayView text, std::vector<char>& arena)
{
    const Trimmed t = trimmedOf(text);
    if (!t.other)
        return TextSpan{span.offset + uint32_t(t.from), uint32_t(t.to - t.from)};
    const size_t at = arena.size();
    arena.insert(arena.end(), t.other->begin(), t.other->end());
    return TextSpan{uint32_t(at) | TextSpan::kArenaBit, uint32_t(t.other->size())};
}

// The same when the trimmed text is a stretch of the text's own place; none when trimming takes more
// than ASCII white space off.
std::optional<TextSpan> trimmedInPlace(TextSpan span, const LibraryStore& store)
{
    const Trimmed t = trimmedOf(store.text(span));
    if (t.other)
        return std::nullopt;
    return TextSpan{span.offset + uint32_t(t.from), uint32_t(t.to - t.from)};
}

// Where `needle` first stands in `text` from `from` on; npos when nowhere. The C library's search
// is quicker than the string view's, which stops at every byte equal to the needle's first (and a
// playlist's items have a '<' every few bytes).
size_t findText(std::string_view text, std::string_view needle, size_t from)
{
    if (from > text.size())
        return std::string_view::npos;
    const void* found = ::memmem(text.data() + from, text.size() - from, needle.data(), needle.size());
    return found ? size_t(static_cast<const char*>(found) - text.data()) : std::string_view::npos;
}

// Whether `text` holds a '<' followed by `mark`, looked for by the mark, which markup rarely holds.
bool holdsMarkupOpening(std::string_view text, char mark)
{
    for (size_t at = text.find(mark, 1); at != std::string_view::npos; at = text.find(mark, at + 1))
        if (text[at - 1] == '<')
            return true;
    return false;
}

// The stretches of [from, to) of the file that an outline parses: the same bytes, but with the content
// of each "Playlist Items" array read as white space of its length. An outline keeps no playlist
// items (they name tracks, and it has none), and a parser skips white space far faster than it reads
// the items, which are most of the playlists' bytes. The content is left out only where the plain
// check finds it well-formed, so that the file read whole later reads it without error; and only in
// a stretch without a comment, a CDATA section, a processing instruction or a declaration, so that
// every "<key>" found there is markup. The offsets of everything else stay the file's own.
// The arrays are found first and checked side by side on `threads` threads, the largest first.
void appendLeavingItemsOut(const char* base, size_t from, size_t to, std::vector<std::pair<const char*, size_t>>& out,
                           unsigned threads)
{
    static const std::string kSpaces(64 * 1024, ' ');
    const std::string_view text(base + from, to - from);
    if (holdsMarkupOpening(text, '!') || holdsMarkupOpening(text, '?')) {
        out.emplace_back(text.data(), text.size());
        return;
    }
    constexpr std::string_view kKey = "<key>Playlist Items</key>";
    constexpr std::string_view kOpen = "<array>";
    constexpr std::string_view kClose = "</array>";
    struct Content {
        size_t begin = 0;
        size_t end = 0;
        bool plain = false;
    };
    std::vector<Content> contents;
    for (size_t at = findText(text, kKey, 0); at != std::string_view::npos; at = findText(text, kKey, at)) {
        size_t p = at + kKey.size();
        while (p < text.size() && isXmlSpace(text[p]))
            ++p;
        at = p;
        if (text.substr(p, kOpen.size()) != kOpen)
            continue;
        const size_t begin = p + kOpen.size();
        const size_t end = findText(text, kClose, begin);
        if (end == std::string_view::npos)
            break;
        at = end;
        contents.push_back({begin, end});
    }
    // Two playlists (the library's own and its music) usually hold nearly all the items: each
    // thread takes the largest content left.
    std::vector<size_t> bySize(contents.size());
    for (size_t i = 0; i < bySize.size(); ++i)
        bySize[i] = i;
    std::sort(bySize.begin(), bySize.end(), [&](size_t a, size_t b) {
        return contents[a].end - contents[a].begin > contents[b].end - contents[b].begin;
    });
    std::atomic<size_t> next{0};
    const unsigned used = unsigned(std::clamp<size_t>(contents.size(), 1, std::max(1u, threads)));
    inParallel(used, used, [&](size_t, size_t) {
        for (size_t k; (k = next.fetch_add(1, std::memory_order_relaxed)) < bySize.size();) {
            Content& c = contents[bySize[k]];
            c.plain = isPlainWellFormedContent(text.data() + c.begin, text.data() + c.end);
        }
    });
    size_t kept = 0; // the bytes from here on are not yet in `out`
    for (const Content& c : contents) {
        if (!c.plain)
            continue;
        out.emplace_back(text.data() + kept, c.begin - kept);
        for (size_t left = c.end - c.begin; left > 0;) {
            const size_t n = std::min(left, kSpaces.size());
            out.emplace_back(kSpaces.data(), n);
            left -= n;
        }
        kept = c.end;
    }
    out.emplace_back(text.data() + kept, text.size() - kept);
}

// The same as a view: of the text itself, or of `scratch`.
QByteArrayView trimmedText(QByteArrayView text, QByteArray& scratch)
{
    Trimmed t = trimmedOf(text);
    if (!t.other)
        return text.sliced(t.from, t.to - t.from);
    scratch = std::move(*t.other);
    return scratch;
}

} // namespace

void LibraryStore::clearIndex()
{
    arena_.clear();
    tracks_.clear();
    playlists_.clear();
    items_.clear();
    hasTop_ = false;
    piecesRead_ = 0;
    outline_ = false;
    outlineTracks_ = 0;
}

bool LibraryStore::readSideBySide(const PieceReading& reading, StoreExtent extent)
{
    const char* base = bytes_.constData();
    const size_t size = size_t(bytes_.size());
    if (size < 2 * reading.pieceBytes)
        return false;

    // The scanner hands out the pieces as it finds them; each is read into a store of its own by
    // the helpers, while the scan goes on. The rest of the file is read into this store.
    struct Piece {
        size_t begin = 0;
        size_t end = 0;
        LibraryStore part;
    };
    const std::string prefix(kTrackPiecePrefix);
    const std::string suffix(kTrackPieceSuffix);
    const bool outline = extent == StoreExtent::Outline;
    PieceWorkers<Piece> workers(reading.threadCount(), [&](Piece& piece) {
        if (outline) {
            if (!isPlainWellFormedContent(base + piece.begin, base + piece.end))
                throw std::runtime_error("a piece is left to the parser"); // stops the others
            return;
        }
        LibraryStore& part = piece.part;
        part.bytes_ = bytes_; // shared, not copied: its texts read the same bytes
        part.tracks_.reserve((piece.end - piece.begin) / 700 + 16);
        StoreBuilder builder;
        builder.store = &part;
        builder.base = base;
        builder.size = size;
        builder.validFrom = prefix.size();
        builder.validTo = prefix.size() + (piece.end - piece.begin);
        builder.shiftFrom = 0;
        builder.shift = ptrdiff_t(piece.begin) - ptrdiff_t(prefix.size());
        ParseReport report;
        const bool parsed = parseStretches(builder,
                                           {{prefix.data(), prefix.size()},
                                            {base + piece.begin, piece.end - piece.begin},
                                            {suffix.data(), suffix.size()}},
                                           report);
        if (!parsed || !report.clean() || !part.items_.empty() || !part.playlists_.empty())
            throw std::runtime_error("a piece cannot be read on its own"); // stops the others
    });
    TrackSectionScanner scanner(reading.pieceBytesFor(size),
                                [&](size_t begin, size_t end) { workers.add(Piece{begin, end, {}}); });
    scanner.feed(base, size, true);
    if (scanner.state() != TrackSectionScanner::State::Done || scanner.pieceCount() < 2) {
        workers.stop();
        workers.finish();
        return false;
    }
    workers.noMore();

    const bool restRead =
        readOutsideTrackSection(scanner.entriesBegin(), scanner.entriesEnd(), outline, reading.threadCount());
    if (!restRead)
        workers.stop();
    workers.finish();
    if (!restRead || workers.threw())
        return false;
    std::deque<Piece>& pieces = workers.pieces();
    if (outline) {
        outline_ = true;
        outlineTracks_ = scanner.entryCount();
        piecesRead_ = pieces.size();
        return true;
    }

    // The pieces' tracks in file order, their arena texts moved behind this store's.
    size_t arenaSize = arena_.size();
    size_t trackCount = tracks_.size();
    for (const Piece& piece : pieces) {
        arenaSize += piece.part.arena_.size();
        trackCount += piece.part.tracks_.size();
    }
    if (arenaSize >= TextSpan::kArenaBit || trackCount >= TextSpan::kArenaBit)
        return false;
    arena_.reserve(arenaSize);
    tracks_.reserve(trackCount);
    for (Piece& piece : pieces) {
        LibraryStore& part = piece.part;
        const uint32_t moved = uint32_t(arena_.size());
        arena_.insert(arena_.end(), part.arena_.begin(), part.arena_.end());
        auto rebase = [moved](TextSpan& span) {
            if (span.length > 0 && (span.offset & TextSpan::kArenaBit))
                span.offset += moved;
        };
        for (StoredTrack& track : part.tracks_) {
            rebase(track.entryKey);
            for (TextSpan& field : track.fields)
                rebase(field);
            tracks_.push_back(track);
        }
        part = LibraryStore();
    }
    piecesRead_ = pieces.size();
    return true;
}

bool LibraryStore::readOutsideTrackSection(size_t entriesBegin, size_t entriesEnd, bool leaveItemsOut,
                                           unsigned threads)
{
    const char* base = bytes_.constData();
    const size_t size = size_t(bytes_.size());
    StoreBuilder builder;
    builder.store = this;
    builder.base = base;
    builder.size = size;
    builder.shiftFrom = entriesBegin;
    builder.shift = ptrdiff_t(entriesEnd - entriesBegin);
    ParseReport report;
    std::vector<std::pair<const char*, size_t>> rest{{base, entriesBegin}};
    if (leaveItemsOut)
        appendLeavingItemsOut(base, entriesEnd, size, rest, threads);
    else
        rest.emplace_back(base + entriesEnd, size - entriesEnd);
    return parseStretches(builder, std::move(rest), report) && report.clean() && tracks_.empty();
}

std::optional<LibraryStore> LibraryStore::loadOutlineStreamed(const QString& path, const PieceReading& reading)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat before;
    if (::fstat(fd, &before) != 0 || !S_ISREG(before.st_mode) || int64_t(before.st_size) > kMaxFileSize
        || size_t(before.st_size) < 2 * reading.pieceBytes)
        return std::nullopt;
    const size_t size = size_t(before.st_size);
    // libxml2 is set up on this thread before any other uses it (see loadBytes).
    xmlInitParser();

    // Each piece is read again by the helper that checks it, into memory of its own.
    struct Piece {
        size_t begin = 0;
        size_t end = 0;
    };
    PieceWorkers<Piece> workers(reading.threadCount(), [fd](Piece& piece) {
        const size_t length = piece.end - piece.begin;
        const std::unique_ptr<char[]> bytes = std::make_unique_for_overwrite<char[]>(length);
        if (readFullyAt(fd, bytes.get(), length, off_t(piece.begin)) != ssize_t(length)
            || !isPlainWellFormedContent(bytes.get(), bytes.get() + length))
            throw std::runtime_error("a piece is left to the parser"); // stops the others
    });
    auto givenUp = [&workers] {
        workers.stop();
        workers.finish();
        return std::nullopt;
    };

    uint64_t headHash = 0;
    TrackSectionScanner scanner(reading.pieceBytesFor(size),
                                [&](size_t begin, size_t end) { workers.add(Piece{begin, end}); });
    scanFile(scanner, fd, size, [&headHash](size_t at, const char* data, size_t n) {
        if (at == 0)
            headHash = fnv1a(data, std::min(n, kHeadBytes));
        return true;
    });
    if (scanner.state() != TrackSectionScanner::State::Done || scanner.pieceCount() < 2)
        return givenUp();
    workers.noMore();

    // The head and the tail at their own offsets of a buffer of the file's size: the offsets are the
    // file's, and the middle, never written, takes no memory.
    const size_t entriesBegin = scanner.entriesBegin();
    const size_t entriesEnd = scanner.entriesEnd();
    LibraryStore store;
    store.bytes_ = QByteArray(qsizetype(size), Qt::Uninitialized);
    char* base = store.bytes_.data();
    if (readFullyAt(fd, base, entriesBegin, 0) != ssize_t(entriesBegin)
        || readFullyAt(fd, base + entriesEnd, size - entriesEnd, off_t(entriesEnd)) != ssize_t(size - entriesEnd))
        return givenUp();
    const bool restRead = store.readOutsideTrackSection(entriesBegin, entriesEnd, true, reading.threadCount());
    if (!restRead)
        workers.stop();
    workers.finish();
    // As when the file is read whole: it must not have changed while it was read.
    char extra;
    struct stat after;
    if (!restRead || workers.threw() || readFullyAt(fd, &extra, 1, off_t(size)) != 0 || ::fstat(fd, &after) != 0
        || !(identityFromStat(after) == identityFromStat(before)))
        return std::nullopt;
    store.outline_ = true;
    store.outlineTracks_ = scanner.entryCount();
    store.piecesRead_ = workers.pieces().size();
    store.heldWholeFile_ = false;
    store.keepTextsOnly();
    store.path_ = path;
    store.identity_ = identityFromStat(before);
    store.identity_.headHash = headHash;
    return store;
}

std::optional<LibraryStore> LibraryStore::loadBytes(QByteArray bytes, QString* error, const PieceReading& reading,
                                                   StoreExtent extent)
{
    auto fail = [error](const QString& reason) -> std::optional<LibraryStore> {
        if (error)
            *error = reason;
        return std::nullopt;
    };
    if (bytes.size() > kMaxFileSize)
        return fail(QStringLiteral("the library file is larger than 2 GiB"));
    if (bytes.isEmpty())
        return fail(QStringLiteral("the library file is empty"));
    // libxml2 is set up on this thread, once, before the pieces' threads use it (set up by several
    // threads at once, its global state would be made twice).
    xmlInitParser();

    LibraryStore store;
    store.bytes_ = std::move(bytes);
    store.bytes_.data(); // our own copy, with the terminating zero the parser expects
    const size_t size = size_t(store.bytes_.size());
    // Sized from the file: a track entry takes about a kilobyte, a playlist item about seventy bytes.
    store.tracks_.reserve(size / 700 + 16);
    store.items_.reserve(size / 96 + 16);
    store.arena_.reserve(size / 256 + 256);

    if (extent == StoreExtent::Outline) {
        if (store.readSideBySide(reading, StoreExtent::Outline)) {
            store.keepTextsOnly();
            return store;
        }
        store.clearIndex();
    }
    if (!store.readSideBySide(reading)) {
        store.clearIndex();
        StoreBuilder builder;
        builder.store = &store;
        builder.base = store.bytes_.constData();
        builder.size = size;
        ParseReport report;
        if (!parseStretches(builder, {{builder.base, size}}, report))
            return fail(QStringLiteral("out of memory"));
        if (!report.failure.isEmpty())
            return fail(report.failure);
        if (!report.clean()) {
            if (report.firstError.isEmpty())
                return fail(QStringLiteral("the library file is not well-formed XML"));
            return fail(QStringLiteral("the library file is not well-formed XML: line %1: %2")
                            .arg(report.firstErrorLine)
                            .arg(report.firstError));
        }
    }

    // Each track's own Track ID (or, without one, its entry key), and the track each playlist item
    // names: the track giving that Track ID; when several give it, the one filed under it as entry
    // key, else the first. The IDs and their hashes are made side by side, each in its own place
    // (an ID that needs more than ASCII white space trimmed is written into the arena afterwards);
    // the table is filled in file order, and then read side by side for the items.
    const unsigned threads = reading.threadCount();
    std::vector<StoredTrack>& tracks = store.tracks_;
    std::vector<uint64_t> hashes(tracks.size());
    std::vector<uint8_t> inArena(tracks.size(), 0);
    inParallel(tracks.size(), threads, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            StoredTrack& t = tracks[i];
            std::optional<TextSpan> id = trimmedInPlace(t.fields[size_t(TrackField::TrackId)], store);
            if (id && id->length == 0)
                id = trimmedInPlace(t.entryKey, store);
            if (id) {
                t.id = *id;
                hashes[i] = hashBytes(store.text(t.id));
            } else {
                inArena[i] = 1;
            }
        }
    });
    for (TrackIndex i = 0; i < tracks.size(); ++i)
        if (inArena[i]) {
            StoredTrack& t = tracks[i];
            t.id = trimmedSpan(t.fields[size_t(TrackField::TrackId)], store.text(t.fields[size_t(TrackField::TrackId)]),
                               store.arena_);
            if (t.id.length == 0)
                t.id = trimmedSpan(t.entryKey, store.text(t.entryKey), store.arena_);
            hashes[i] = hashBytes(store.text(t.id));
        }
    size_t buckets = 16;
    while (buckets < tracks.size() * 2)
        buckets *= 2;
    std::vector<uint32_t> table(buckets, 0); // track index + 1
    QByteArray scratch;
    auto isFiledUnder = [&](const StoredTrack& t) { return trimmedText(store.text(t.entryKey), scratch) == store.text(t.id); };
    auto holds = [&](uint32_t entry, uint64_t hash, QByteArrayView id) {
        return hashes[entry - 1] == hash && store.text(tracks[entry - 1].id) == id;
    };
    for (TrackIndex i = 0; i < tracks.size(); ++i) {
        const QByteArrayView id = store.text(tracks[i].id);
        size_t slot = size_t(hashes[i]) & (buckets - 1);
        while (table[slot] != 0 && !holds(table[slot], hashes[i], id))
            slot = (slot + 1) & (buckets - 1);
        if (table[slot] == 0)
            table[slot] = i + 1;
        else if (!isFiledUnder(tracks[table[slot] - 1]) && isFiledUnder(tracks[i]))
            table[slot] = i + 1;
    }
    inParallel(store.items_.size(), threads, [&](size_t begin, size_t end) {
        QByteArray scratch;
        for (size_t i = begin; i < end; ++i) {
            StoredPlaylistItem& item = store.items_[i];
            // A Track ID decoded into the arena and trimmed is read from the arena, never from the
            // scratch buffer (mixing the two read outside either for "&#49;é").
            const QByteArrayView wanted = trimmedText(store.text(item.trackId), scratch);
            const uint64_t hash = hashBytes(wanted);
            size_t slot = size_t(hash) & (buckets - 1);
            while (table[slot] != 0 && !holds(table[slot], hash, wanted))
                slot = (slot + 1) & (buckets - 1);
            item.track = table[slot] == 0 ? -1 : int32_t(table[slot] - 1);
        }
    });
    return store;
}

std::optional<LibraryStore> LibraryStore::load(const QString& path, QString* error, const PieceReading& reading,
                                              StoreExtent extent)
{
    // An outline need not hold the file: it is made as the file streams past when it can be, and
    // otherwise from the file read whole.
    if (extent == StoreExtent::Outline)
        if (std::optional<LibraryStore> outline = loadOutlineStreamed(path, reading))
            return outline;
    QString reason;
    FileIdentity identity;
    auto bytes = readWholeFile(path, &identity, &reason, reading.threadCount());
    if (!bytes) {
        if (error)
            *error = reason;
        return std::nullopt;
    }
    auto store = loadBytes(std::move(*bytes), &reason, reading, extent);
    if (!store) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, reason);
        return std::nullopt;
    }
    store->path_ = path;
    store->identity_ = identity;
    return store;
}

void LibraryStore::keepTextsOnly()
{
    if (textsOnly_)
        return;
    size_t fromFile = 0;
    auto count = [&](const TextSpan& span) {
        if (span.length > 0 && !(span.offset & TextSpan::kArenaBit))
            fromFile += span.length;
    };
    for (const StoredTrack& t : tracks_) {
        count(t.entryKey);
        for (const TextSpan& f : t.fields)
            count(f);
        count(t.id);
    }
    for (const StoredPlaylistItem& item : items_)
        count(item.trackId);
    for (const StoredPlaylist& playlist : playlists_)
        count(playlist.name);
    if (arena_.size() + fromFile >= TextSpan::kArenaBit)
        return; // the offsets would not reach: the bytes stay
    std::vector<char> arena;
    arena.reserve(arena_.size() + fromFile);
    arena.insert(arena.end(), arena_.begin(), arena_.end());
    auto copy = [&](TextSpan& span) {
        if (span.length == 0 || (span.offset & TextSpan::kArenaBit))
            return;
        const char* from = bytes_.constData() + span.offset;
        span.offset = uint32_t(arena.size()) | TextSpan::kArenaBit;
        arena.insert(arena.end(), from, from + span.length);
    };
    for (StoredTrack& t : tracks_) {
        copy(t.entryKey);
        for (TextSpan& f : t.fields)
            copy(f);
        copy(t.id);
    }
    for (StoredPlaylistItem& item : items_)
        copy(item.trackId);
    for (StoredPlaylist& playlist : playlists_)
        copy(playlist.name);
    arena_ = std::move(arena);
    bytes_ = QByteArray();
    textsOnly_ = true;
}

// ---------------------------------------------------------------------------------------------
// Looking up and rewriting

void normalisedPersistentId(QByteArrayView text, std::string& out)
{
    out.clear();
    qsizetype from = 0, to = text.size();
    while (from < to && isAsciiSpace(text[from]))
        ++from;
    while (to > from && isAsciiSpace(text[to - 1]))
        --to;
    const QByteArrayView core = text.sliced(from, to - from);
    if (isAscii(core)) {
        for (char c : core)
            out.push_back(c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c);
        return;
    }
    const QByteArray upper = QString::fromUtf8(text).trimmed().toUpper().toUtf8();
    out.assign(upper.constData(), size_t(upper.size()));
}


std::vector<TrackIndex> LibraryStore::tracksWithPersistentId(const QString& pid) const
{
    std::string wanted, have;
    const QByteArray utf8 = pid.toUtf8();
    normalisedPersistentId(utf8, wanted);
    std::vector<TrackIndex> found;
    if (wanted.empty())
        return found;
    for (TrackIndex i = 0; i < tracks_.size(); ++i) {
        normalisedPersistentId(field(i, TrackField::PersistentId), have);
        if (have == wanted)
            found.push_back(i);
    }
    return found;
}

std::optional<std::vector<TrackIndex>> LibraryStore::resolvePersistentIds(const QStringList& pids, QString* error) const
{
    auto fail = [error](const QString& reason) -> std::optional<std::vector<TrackIndex>> {
        if (error)
            *error = reason;
        return std::nullopt;
    };
    // Each wanted ID, with the tracks found for it: none yet, one, or several (-2).
    std::unordered_map<std::string, int64_t> wanted;
    wanted.reserve(size_t(pids.size()) * 2);
    std::string key;
    for (const QString& pid : pids) {
        const QByteArray utf8 = pid.toUtf8();
        normalisedPersistentId(utf8, key);
        if (key.empty())
            return fail(QStringLiteral("the persistent ID \"%1\" names no track of the library file").arg(pid));
        wanted.emplace(key, -1);
    }
    for (TrackIndex i = 0; i < tracks_.size(); ++i) {
        normalisedPersistentId(field(i, TrackField::PersistentId), key);
        const auto it = wanted.find(key);
        if (it != wanted.end())
            it->second = it->second == -1 ? int64_t(i) : -2;
    }
    std::vector<TrackIndex> result;
    result.reserve(size_t(pids.size()));
    for (const QString& pid : pids) {
        const QByteArray utf8 = pid.toUtf8();
        normalisedPersistentId(utf8, key);
        const int64_t found = wanted[key];
        if (found == -1)
            return fail(QStringLiteral("the persistent ID \"%1\" names no track of the library file").arg(pid));
        if (found == -2)
            return fail(QStringLiteral("the persistent ID \"%1\" names more than one track of the library file").arg(pid));
        result.push_back(TrackIndex(found));
    }
    std::sort(result.begin(), result.end());
    result.erase(std::unique(result.begin(), result.end()), result.end());
    return result;
}

namespace {

// A stretch of the file replaced by other bytes (none: cut; an empty stretch: an insertion).
struct Splice {
    uint32_t begin;
    uint32_t end;
    QByteArray bytes;
};

// The element a value is written in when the key is added.
QByteArrayView valueElement(TrackField field) { return field == TrackField::DateAdded ? "date" : "integer"; }

} // namespace

bool LibraryStore::canEditValue(TrackIndex track, TrackField field) const
{
    if (textsOnly_ || track >= tracks_.size())
        return false;
    if (field != TrackField::PlayCount && field != TrackField::Rating && field != TrackField::DateAdded)
        return false;
    const StoredTrack& t = tracks_[track];
    const bool present = t.present & (1u << unsigned(field));
    const TextSpan span = t.fields[size_t(field)];
    if (present)
        return span.length > 0 && !(span.offset & TextSpan::kArenaBit);
    const QByteArrayView entry(bytes_.constData() + t.range.begin, t.range.end - t.range.begin);
    return entry.endsWith("</dict>");
}

bool LibraryStore::canCopyItem(uint32_t item) const
{
    if (textsOnly_ || item >= items_.size())
        return false;
    const TextSpan span = items_[item].trackId;
    return span.length > 0 && !(span.offset & TextSpan::kArenaBit);
}

QByteArray LibraryStore::rewritten(const std::vector<TrackIndex>& deleted, const StoreEdits& edits) const
{
    if (textsOnly_) // a rewrite from texts alone would lose the file: its callers read the file first
        qFatal("LibraryStore::rewritten on a store without the file's bytes");
    if (edits.empty())
        return rewritten(deleted);
    std::vector<bool> gone(tracks_.size(), false);
    for (TrackIndex i : deleted)
        if (i < tracks_.size())
            gone[i] = true;
    std::vector<Splice> splices;
    for (TrackIndex i = 0; i < tracks_.size(); ++i)
        if (gone[i])
            splices.push_back({tracks_[i].range.begin, tracks_[i].range.end, {}});
    for (const StoredPlaylistItem& item : items_)
        if (item.track >= 0 && gone[size_t(item.track)])
            splices.push_back({item.range.begin, item.range.end, {}});

    for (const ValueEdit& edit : edits.values) {
        if (edit.track >= tracks_.size() || gone[edit.track] || !canEditValue(edit.track, edit.field))
            continue;
        const StoredTrack& t = tracks_[edit.track];
        const TextSpan span = t.fields[size_t(edit.field)];
        if (edit.removeKey) {
            if (!(t.present & (1u << unsigned(edit.field))))
                continue;
            // From the white space before its <key> through the end tag of its value.
            const qsizetype key = bytes_.lastIndexOf("<key>", qsizetype(span.offset));
            const qsizetype close = bytes_.indexOf('>', qsizetype(span.offset + span.length));
            if (key < qsizetype(t.range.begin) || close < 0 || close >= qsizetype(t.range.end))
                continue;
            uint32_t from = uint32_t(key);
            while (from > t.range.begin && isXmlSpace(bytes_[from - 1]))
                --from;
            splices.push_back({from, uint32_t(close + 1), {}});
            continue;
        }
        if (t.present & (1u << unsigned(edit.field))) {
            splices.push_back({span.offset, span.offset + span.length, edit.text});
            continue;
        }
        // A new key goes last in the entry, indented as the entry's first key is.
        const uint32_t close = t.range.end - uint32_t(std::strlen("</dict>"));
        uint32_t at = close;
        while (at > t.range.begin && isXmlSpace(bytes_[at - 1]))
            --at;
        QByteArray indent;
        const qsizetype open = bytes_.indexOf("<dict>", t.range.begin);
        if (open >= 0 && uint32_t(open) < close) {
            qsizetype k = open + 6;
            while (k < qsizetype(close) && isXmlSpace(bytes_[k]))
                indent += bytes_[k++];
        }
        const QByteArrayView element = valueElement(edit.field);
        QByteArray added = indent + "<key>" + trackFieldKey(edit.field).toByteArray() + "</key><" + element.toByteArray()
                           + ">" + edit.text + "</" + element.toByteArray() + ">";
        splices.push_back({at, at, std::move(added)});
    }
    for (const ItemInsert& insert : edits.items) {
        if (insert.track >= tracks_.size() || gone[insert.track] || !canCopyItem(insert.item))
            continue;
        const StoredPlaylistItem& item = items_[insert.item];
        const QByteArrayView id = text(tracks_[insert.track].id);
        QByteArray copy = bytes_.mid(item.range.begin, item.trackId.offset - item.range.begin) + id.toByteArray()
                          + bytes_.mid(item.trackId.offset + item.trackId.length,
                                       item.range.end - item.trackId.offset - item.trackId.length);
        const uint32_t at = insert.after ? item.range.end : item.range.begin;
        splices.push_back({at, at, std::move(copy)});
    }
    for (uint32_t removed : edits.removedItems)
        if (removed < items_.size())
            splices.push_back({items_[removed].range.begin, items_[removed].range.end, {}});
    // In file order; at one spot the insertions first, in the order given, then what is cut there.
    std::stable_sort(splices.begin(), splices.end(), [](const Splice& a, const Splice& b) {
        if (a.begin != b.begin)
            return a.begin < b.begin;
        return (a.begin == a.end) && (b.begin != b.end);
    });
    QByteArray out;
    out.reserve(bytes_.size() + 4096);
    uint32_t at = 0;
    for (const Splice& splice : splices) {
        if (splice.begin < at) {
            // Inside a stretch already cut (an edit of a gone entry): nothing of it stays.
            continue;
        }
        out.append(bytes_.constData() + at, splice.begin - at);
        out.append(splice.bytes);
        at = splice.end;
    }
    out.append(bytes_.constData() + at, bytes_.size() - at);
    return out;
}

QByteArray LibraryStore::rewritten(const std::vector<TrackIndex>& deleted) const
{
    if (textsOnly_)
        qFatal("LibraryStore::rewritten on a store without the file's bytes");
    std::vector<bool> gone(tracks_.size(), false);
    std::vector<ByteRange> cut;
    cut.reserve(deleted.size() * 2);
    for (TrackIndex i : deleted) {
        if (i < tracks_.size() && !gone[i]) {
            gone[i] = true;
            cut.push_back(tracks_[i].range);
        }
    }
    if (cut.empty())
        return bytes_;
    for (const StoredPlaylistItem& item : items_)
        if (item.track >= 0 && gone[size_t(item.track)])
            cut.push_back(item.range);
    std::sort(cut.begin(), cut.end(), [](const ByteRange& a, const ByteRange& b) { return a.begin < b.begin; });

    size_t removed = 0;
    for (const ByteRange& r : cut)
        removed += r.end - r.begin;
    QByteArray out(bytes_.size() - qsizetype(removed), Qt::Uninitialized);
    char* to = out.data();
    const char* from = bytes_.constData();
    uint32_t at = 0;
    for (const ByteRange& r : cut) {
        std::memcpy(to, from + at, r.begin - at);
        to += r.begin - at;
        at = r.end;
    }
    std::memcpy(to, from + at, size_t(bytes_.size()) - at);
    return out;
}

bool LibraryStore::stillCurrent(const QString& path) const
{
    if (path.isEmpty() || identity_.size < 0)
        return false;
    const auto now = identityOfFile(path);
    return now && *now == identity_;
}

std::optional<QString> LibraryStore::reloadIfChanged(bool* reloaded)
{
    if (reloaded)
        *reloaded = false;
    if (!textsOnly_ && stillCurrent())
        return std::nullopt;
    QString error;
    auto fresh = load(path_, &error);
    if (!fresh)
        return error;
    *this = std::move(*fresh);
    if (reloaded)
        *reloaded = true;
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Saving

std::optional<QString> saveAtomically(const QString& path, const QByteArray& bytes, const WriteStep& write,
                                      FileIdentity* written)
{
    const QFileInfo info(path);
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    QByteArray temp = folder + "/." + QFile::encodeName(info.fileName()) + ".XXXXXX";

    struct stat previous;
    const bool hadFile = ::stat(target.constData(), &previous) == 0;

    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return errnoText(errno);
    auto failWith = [&](int error) -> std::optional<QString> {
        ::close(fd);
        ::unlink(temp.constData());
        return errnoText(error);
    };
    // The new file keeps the old one's permissions.
    if (hadFile && ::fchmod(fd, previous.st_mode & 07777) != 0)
        return failWith(errno);

    const char* data = bytes.constData();
    size_t left = size_t(bytes.size());
    while (left > 0) {
        const ssize_t n = write ? write(fd, data, left) : ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return failWith(errno);
        }
        if (n == 0)
            return failWith(EIO);
        data += n;
        left -= size_t(n);
    }
    if (::fsync(fd) != 0)
        return failWith(errno);

    // Readers compare modification dates to the second: the new file's must be later than the old's.
    struct stat now;
    if (::fstat(fd, &now) != 0)
        return failWith(errno);
    if (hadFile && now.st_mtim.tv_sec <= previous.st_mtim.tv_sec) {
        struct timespec times[2];
        times[0].tv_sec = 0;
        times[0].tv_nsec = UTIME_OMIT;
        times[1].tv_sec = previous.st_mtim.tv_sec + 1;
        times[1].tv_nsec = 0;
        if (::futimens(fd, times) != 0 || ::fstat(fd, &now) != 0)
            return failWith(errno);
    }
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temp.constData());
        return errnoText(error);
    }
    if (::rename(temp.constData(), target.constData()) != 0) {
        const int error = errno;
        ::unlink(temp.constData());
        return errnoText(error);
    }
    // The rename itself reaches the disk with the folder. The new file is in place by now, so a
    // folder that cannot be synced is no reason to call the save failed.
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    if (written) {
        *written = identityFromStat(now);
        written->headHash = fnv1a(bytes.constData(), std::min(size_t(bytes.size()), kHeadBytes));
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// The lock

LibraryLock::LibraryLock(const QString& libraryPath)
    : file_(std::make_unique<QLockFile>(libraryPath + QStringLiteral(".lock"))), path_(libraryPath)
{
}

LibraryLock::~LibraryLock() = default;

QString LibraryLock::lockFilePath() const { return path_ + QStringLiteral(".lock"); }

std::optional<QString> LibraryLock::tryLock(int timeoutMs)
{
    if (file_->isLocked())
        return std::nullopt;
    if (file_->tryLock(timeoutMs))
        return std::nullopt;
    switch (file_->error()) {
    case QLockFile::LockFailedError: {
        qint64 pid = 0;
        QString host, app;
        if (file_->getLockInfo(&pid, &host, &app))
            return QStringLiteral("the library file is being rewritten by %1 (process %2 on %3)")
                .arg(app.isEmpty() ? QStringLiteral("another program") : app)
                .arg(pid)
                .arg(host);
        return QStringLiteral("the library file is locked by another program (%1)").arg(lockFilePath());
    }
    default: {
        // The lock file goes beside the library file: the folder says why it cannot be made there
        // (a read-only file system, a folder of another owner).
        const QByteArray folder = QFile::encodeName(QFileInfo(lockFilePath()).absolutePath());
        const int why = ::access(folder.constData(), W_OK | X_OK) != 0 ? errno
            : file_->error() == QLockFile::PermissionError                ? EACCES
                                                                           : 0;
        if (why == 0)
            return QStringLiteral("cannot create the lock file %1").arg(lockFilePath());
        return QStringLiteral("cannot create the lock file %1: %2").arg(lockFilePath(), errnoText(why));
    }
    }
}

void LibraryLock::unlock() { file_->unlock(); }

// ---------------------------------------------------------------------------------------------

std::optional<QString> removeTracksFromFile(LibraryStore& store, const QStringList& persistentIds, const WriteStep& write)
{
    if (store.path().isEmpty())
        return QStringLiteral("the library was not read from a file");
    LibraryLock lock(store.path());
    if (auto busy = lock.tryLock())
        return busy;
    // Another program may have changed the file since it was read: its changes stay.
    if (auto error = store.reloadIfChanged())
        return error;
    QString error;
    const auto deleted = store.resolvePersistentIds(persistentIds, &error);
    if (!deleted)
        return error;
    QByteArray bytes = store.rewritten(*deleted);
    FileIdentity identity;
    if (auto failed = saveAtomically(store.path(), bytes, write, &identity))
        return QStringLiteral("cannot rewrite %1: %2").arg(store.path(), *failed);
    auto fresh = LibraryStore::loadBytes(std::move(bytes), &error);
    if (!fresh)
        return QStringLiteral("cannot read the rewritten %1: %2").arg(store.path(), error);
    const QString path = store.path();
    store = std::move(*fresh);
    store.path_ = path;
    store.identity_ = identity;
    return std::nullopt;
}

} // namespace songsieve
