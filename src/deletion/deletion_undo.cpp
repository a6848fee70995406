// SPDX-License-Identifier: MIT
#include "deletion/deletion_undo.h"
#include "core/digest.h"

#include "core/conversions.h"

#include <QFileInfo>
#include <QSet>

#include <libxml/xmlreader.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <cstring>
#include <unordered_map>
#include <variant>

namespace songsieve {

namespace {

// ---------------------------------------------------------------------------------------------
// A small scanner over the bytes of a property list: enough of XML to find elements, their
// children and the text of keys and strings, with the offset of every piece, so that bytes can be
// put in between without touching the others. What it finds is checked afterwards by libxml2.

bool isSpace(char c)
{
    // The four characters that XML counts as white space; std::isspace would accept vertical tab
    // and form feed too.
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Offsets count from the first scanned byte. A key element holding the single letter A and
// starting at offset 10 has begin 10, openEnd 15, closeBegin 16 and end 22, so its text is the
// range from openEnd to closeBegin. The name is a view into the same bytes, not a copy.
struct Element {
    QByteArrayView name;
    qsizetype begin = 0;      // the '<' of its start tag
    qsizetype openEnd = 0;    // just after its start tag
    qsizetype closeBegin = 0; // the '<' of its end tag (openEnd for an empty element)
    qsizetype end = 0;        // just after its end tag
    bool empty = false;       // <name/>
};

class Scanner {
public:
    explicit Scanner(QByteArrayView data) : d_(data) {}

    bool failed() const { return failed_; }

    // The document's root element (after the XML declaration, comments and the document type).
    std::optional<Element> root()
    {
        qsizetype at = 0;
        // The UTF-8 byte order mark is three bytes that skipMisc would not take for white space.
        // Offsets still count from the first byte of the file, mark included, so that edits land
        // where they should.
        if (d_.startsWith("\xEF\xBB\xBF"))
            at = 3;
        at = skipMisc(at, d_.size());
        // Left in place, the document type would be read by tagAt as an element named "!DOCTYPE".
        // Comments and processing instructions may stand on either side of it, hence the second
        // skipMisc.
        if (at < d_.size() && d_.sliced(at).startsWith("<!DOCTYPE")) {
            at = skipDoctype(at);
            at = skipMisc(at, d_.size());
        }
        return elementAt(at, d_.size());
    }

    // The child elements of an element, in order; fails when text other than white space lies
    // between them.
    std::vector<Element> children(const Element& e)
    {
        std::vector<Element> out;
        if (e.empty)
            return out;
        if (const auto known = childrenOf_.find(e.begin); known != childrenOf_.end())
            return known->second;
        qsizetype at = e.openEnd;
        while (!failed_) {
            at = skipMisc(at, e.closeBegin);
            if (at >= e.closeBegin)
                break;
            std::optional<Element> child = elementAt(at, e.closeBegin);
            if (!child)
                break;
            out.push_back(*child);
            at = child->end;
        }
        return out;
    }

    // The text of an element without children (a key, a string), its entities and character
    // references decoded.
    QString text(const Element& e)
    {
        // Bytes are gathered first and decoded as UTF-8 in one go at the end, so a character of
        // several bytes is not split by the byte-wise loop.
        QByteArray bytes;
        qsizetype at = e.openEnd;
        while (at < e.closeBegin) {
            const char c = d_[at];
            if (c == '&') {
                const qsizetype semi = d_.indexOf(';', at);
                // An ampersand with no semicolon before the end tag is no reference; it is copied
                // as it stands and the scan goes on with the next byte.
                if (semi < 0 || semi > e.closeBegin) {
                    bytes.append(c);
                    ++at;
                    continue;
                }
                bytes.append(entity(d_.sliced(at + 1, semi - at - 1)));
                at = semi + 1;
            } else if (c == '<' && d_.sliced(at).startsWith("<![CDATA[")) {
                const qsizetype close = d_.indexOf("]]>", at);
                const qsizetype stop = close < 0 ? e.closeBegin : close;
                // Nine is the length of the opening mark and the three added below that of the
                // closing one. What lies between is copied without decoding, so an entity written
                // inside stays as its literal characters.
                bytes.append(d_.sliced(at + 9, stop - at - 9).toByteArray());
                at = stop + 3;
            } else if (c == '<' && d_.sliced(at).startsWith("<!--")) {
                const qsizetype close = d_.indexOf("-->", at);
                // A comment inside a key or string adds nothing to its text.
                at = close < 0 ? e.closeBegin : close + 3;
            } else {
                bytes.append(c);
                ++at;
            }
        }
        return QString::fromUtf8(bytes);
    }

    // Whether the text of an element without children is `ascii`, without decoding it when its bytes
    // hold no reference, CDATA section or comment (then they are its text).
    bool textIs(const Element& e, QByteArrayView ascii)
    {
        const QByteArrayView raw = d_.sliced(e.openEnd, e.closeBegin - e.openEnd);
        if (!raw.contains('&') && !raw.contains('<'))
            return raw == ascii;
        return text(e) == QLatin1StringView(ascii);
    }

    // The white space just before `at`, back to the previous non-space byte.
    QByteArray spaceBefore(qsizetype at) const
    {
        // In a file laid out with tabs this gives a line break and the tabs after it, which the
        // editing code reuses as a ready-made separator. It is empty when the byte before `at`
        // belongs to a tag or to text.
        qsizetype from = at;
        while (from > 0 && isSpace(d_[from - 1]))
            --from;
        return d_.sliced(from, at - from).toByteArray();
    }

private:
    static QByteArray entity(QByteArrayView name)
    {
        // These five are the names XML defines by itself; another name would need a declaration
        // from the document type, which is not read here.
        if (name == "lt")
            return "<";
        if (name == "gt")
            return ">";
        if (name == "amp")
            return "&";
        if (name == "quot")
            return "\"";
        if (name == "apos")
            return "'";
        if (name.startsWith("#")) {
            bool ok = false;
            // Hexadecimal and decimal references both work: "#x41" and "#65" each give the letter
            // A.
            const uint cp = name.startsWith("#x") || name.startsWith("#X") ? name.sliced(2).toUInt(&ok, 16)
                                                                           : name.sliced(1).toUInt(&ok, 10);
            // A number that does not parse, or lies beyond U+10FFFF, the last Unicode code point,
            // falls through and is kept as written.
            if (ok && cp <= 0x10FFFF) {
                const char32_t c = char32_t(cp);
                return QString::fromUcs4(&c, 1).toUtf8();
            }
        }
        // What cannot be decoded goes back with its ampersand and semicolon, so the text shows it
        // unchanged instead of losing it.
        return '&' + name.toByteArray() + ';';
    }

    // Skips white space, comments and processing instructions.
    qsizetype skipMisc(qsizetype at, qsizetype limit) const
    {
        // An unfinished comment or instruction moves `at` to the limit, so the loop ends. The
        // search for a closing mark is not bound by the limit, so the result can lie beyond it;
        // callers compare with >= or < and not with equality.
        while (at < limit) {
            if (isSpace(d_[at])) {
                ++at;
            } else if (d_.sliced(at).startsWith("<!--")) {
                const qsizetype close = d_.indexOf("-->", at + 4);
                at = close < 0 ? limit : close + 3;
            } else if (d_.sliced(at).startsWith("<?")) {
                const qsizetype close = d_.indexOf("?>", at + 2);
                at = close < 0 ? limit : close + 2;
            } else {
                break;
            }
        }
        return at;
    }

    qsizetype skipDoctype(qsizetype at) const
    {
        // The internal subset between square brackets holds declarations with their own '>', and
        // quoted identifiers may hold one too. Only a '>' outside both ends the document type. If
        // none comes, the result is the end of the data, where root() then finds no element and
        // fails.
        int brackets = 0;
        char quote = 0;
        for (at += 9; at < d_.size(); ++at) {
            const char c = d_[at];
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '[') {
                ++brackets;
            } else if (c == ']') {
                --brackets;
            } else if (c == '>' && brackets <= 0) {
                return at + 1;
            }
        }
        return at;
    }

    // A tag at `at`: its name, whether it is an end tag or an empty element, and its end.
    struct Tag {
        QByteArrayView name;
        bool closing = false;
        bool empty = false;
        // Stays 0 until the closing '>' is found; as no tag can end at offset 0, tagAt uses that
        // to recognize an unfinished one.
        qsizetype end = 0;
    };
    std::optional<Tag> tagAt(qsizetype at, qsizetype limit)
    {
        if (at >= limit || d_[at] != '<') {
            failed_ = true;
            return std::nullopt;
        }
        Tag tag;
        qsizetype p = at + 1;
        if (p < limit && d_[p] == '/') {
            tag.closing = true;
            ++p;
        }
        const qsizetype nameBegin = p;
        while (p < limit && !isSpace(d_[p]) && d_[p] != '>' && d_[p] != '/')
            ++p;
        tag.name = d_.sliced(nameBegin, p - nameBegin);
        // Most tags hold no quoted attribute: their end is the next '>'.
        if (const void* gt = std::memchr(d_.data() + p, '>', size_t(limit - p))) {
            const qsizetype close = static_cast<const char*>(gt) - d_.data();
            const size_t span = size_t(close - p);
            if (!std::memchr(d_.data() + p, '"', span) && !std::memchr(d_.data() + p, '\'', span)) {
                tag.empty = !tag.closing && d_[close - 1] == '/';
                tag.end = close + 1;
            }
        }
        char quote = 0;
        for (; tag.end == 0 && p < limit; ++p) {
            const char c = d_[p];
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                tag.empty = !tag.closing && d_[p - 1] == '/';
                tag.end = p + 1;
                break;
            }
        }
        if (tag.end == 0 || tag.name.isEmpty()) {
            failed_ = true;
            return std::nullopt;
        }
        return tag;
    }

    // The whole element that starts at `at`, up to its matching end tag. Finding its end passes over
    // its children: when nothing but white space, comments and processing instructions lies between
    // them and each one's end tag names it, they are kept, so that asking for them next (the walk
    // goes down the tree) does not pass over the same bytes again.
    std::optional<Element> elementAt(qsizetype at, qsizetype limit)
    {
        const std::optional<Tag> start = tagAt(at, limit);
        if (!start || start->closing) {
            failed_ = true;
            return std::nullopt;
        }
        Element e;
        e.name = start->name;
        e.begin = at;
        e.openEnd = start->end;
        if (start->empty) {
            e.empty = true;
            e.closeBegin = e.end = start->end;
            return e;
        }
        int depth = 1;
        std::vector<Element> kids;
        bool clean = true;               // the children can be kept
        qsizetype betweenFrom = start->end; // where the stretch before the next child begins
        const auto onlySpaceBefore = [&](qsizetype to) {
            for (qsizetype k = betweenFrom; k < to; ++k)
                if (!isSpace(d_[k]))
                    return false;
            return true;
        };
        qsizetype p = start->end;
        while (p < limit) {
            p = d_.indexOf('<', p);
            if (p < 0 || p >= limit)
                break;
            const char next = p + 1 < d_.size() ? d_[p + 1] : '\0';
            if (next == '!' || next == '?') {
                const QByteArrayView rest = d_.sliced(p);
                const bool comment = rest.startsWith("<!--"), cdata = !comment && rest.startsWith("<![CDATA["),
                           instruction = rest.startsWith("<?");
                if (comment || cdata || instruction) {
                    if (depth == 1 && (cdata || !onlySpaceBefore(p)))
                        clean = false;
                    const qsizetype close = comment ? d_.indexOf("-->", p + 4) : cdata ? d_.indexOf("]]>", p + 9)
                                                                                        : d_.indexOf("?>", p + 2);
                    p = close < 0 ? limit : close + (instruction ? 2 : 3);
                    if (depth == 1)
                        betweenFrom = p;
                    continue;
                }
            }
            const std::optional<Tag> tag = tagAt(p, limit);
            if (!tag)
                return std::nullopt;
            if (tag->closing && --depth == 0) {
                if (tag->name != e.name)
                    break;
                e.closeBegin = p;
                e.end = tag->end;
                if (clean && onlySpaceBefore(p))
                    childrenOf_.emplace(e.begin, std::move(kids));
                return e;
            }
            if (depth == 1 && clean) {
                if (!tag->closing) {
                    // A child starts here.
                    if (!onlySpaceBefore(p))
                        clean = false;
                    kids.push_back(Element{tag->name, p, tag->end, tag->end, tag->end, tag->empty});
                    if (tag->empty)
                        betweenFrom = tag->end;
                } else if (kids.empty() || kids.back().name != tag->name || kids.back().empty) {
                    clean = false;
                } else {
                    kids.back().closeBegin = p;
                    kids.back().end = tag->end;
                    betweenFrom = tag->end;
                }
            }
            if (!tag->closing && !tag->empty)
                ++depth;
            p = tag->end;
        }
        failed_ = true;
        return std::nullopt;
    }

    QByteArrayView d_;
    bool failed_ = false;
    std::unordered_map<qsizetype, std::vector<Element>> childrenOf_; // by their parent's start
};

// A dict's key/value pairs.
struct Pair {
    Element key;
    Element value;
};

std::optional<std::vector<Pair>> pairsOf(Scanner& scanner, const Element& dict)
{
    // The children must alternate key, value, key, value. One odd child or one element in a key's
    // place refuses the whole dict, because after it no value could be matched with its key. Pairs
    // stay in file order, so the front and back ones mark where new pairs can go.
    const std::vector<Element> kids = scanner.children(dict);
    if (scanner.failed() || kids.size() % 2 != 0)
        return std::nullopt;
    std::vector<Pair> out;
    out.reserve(kids.size() / 2);
    for (size_t i = 0; i < kids.size(); i += 2) {
        if (kids[i].name != "key")
            return std::nullopt;
        out.push_back(Pair{kids[i], kids[i + 1]});
    }
    return out;
}

// The value of `key` in a dict, when it is an element named `kind`.
std::optional<Element> valueOf(Scanner& scanner, const std::vector<Pair>& pairs, const char* key, const char* kind)
{
    for (const Pair& p : pairs) {
        if (scanner.textIs(p.key, key))
            return p.value.name == kind ? std::optional<Element>(p.value) : std::nullopt;
    }
    return std::nullopt;
}

// The index equals the entry's place in Library::playlists; reinsertTracks relies on that when it
// goes back from an index to its playlist. An array child that is not a dict still takes a place,
// with its name, ID and pairs empty, so that the numbers of the others do not shift.
struct PlaylistInfo {
    int index = 0;
    QString name;
    QString persistentId;
    Element dict;
    std::vector<Pair> pairs;
    std::optional<Element> items; // its "Playlist Items" array
};

// Its elements are offsets into the bytes the scanner was given and mean nothing for other bytes.
// trackPairs, trackPersistentIds and trackIds run in parallel: index k is the same track in all
// three.
struct Library {
    Element topDict;
    std::optional<Element> tracks;
    std::vector<Pair> trackPairs;
    QSet<QString> trackKeys;
    QHash<QString, int> persistentIds; // upper case, with the number of tracks having it
    // For each of trackPairs: its persistent ID (trimmed, as written; empty when none) and its
    // "Track ID" (trimmed; the entry's key when it has none).
    std::vector<QString> trackPersistentIds;
    std::vector<QString> trackIds;
    std::vector<PlaylistInfo> playlists;
};

// Reads the layout of a library file; an error text when it is not a property list of that shape.
std::optional<Library> scanLibrary(Scanner& scanner, QString* error)
{
    const auto fail = [&](const QString& text) {
        if (error)
            *error = text;
        return std::nullopt;
    };
    const std::optional<Element> plist = scanner.root();
    if (!plist || plist->name != "plist")
        return fail(QStringLiteral("The library file is not a property list"));
    const std::vector<Element> top = scanner.children(*plist);
    // A property list holds one value, and here it has to be a dict; children() may have stopped
    // early, so failed() is asked before the size is trusted.
    if (scanner.failed() || top.size() != 1 || top[0].name != "dict")
        return fail(QStringLiteral("The library file is not a property list"));
    Library lib;
    lib.topDict = top[0];
    const std::optional<std::vector<Pair>> topPairs = pairsOf(scanner, lib.topDict);
    if (!topPairs)
        return fail(QStringLiteral("The library file is not a property list"));
    // The track section is the first top-level value that is a dict, whatever its key is called;
    // the playlists below are looked up by their key.
    for (const Pair& p : *topPairs) {
        if (p.value.name == "dict") {
            lib.tracks = p.value;
            break;
        }
    }
    if (!lib.tracks)
        return fail(QStringLiteral("The library file has no track section"));
    const std::optional<std::vector<Pair>> trackPairs = pairsOf(scanner, *lib.tracks);
    if (!trackPairs)
        return fail(QStringLiteral("The library file's track section does not read"));
    lib.trackPairs = *trackPairs;
    lib.trackPersistentIds.reserve(lib.trackPairs.size());
    lib.trackIds.reserve(lib.trackPairs.size());
    for (const Pair& p : lib.trackPairs) {
        const QString key = scanner.text(p.key);
        lib.trackKeys.insert(key);
        QString pidText;
        QString idText = key.trimmed();
        if (p.value.name == "dict") {
            const std::optional<std::vector<Pair>> fields = pairsOf(scanner, p.value);
            if (!fields)
                return fail(QStringLiteral("The library file's track section does not read"));
            if (const auto pid = valueOf(scanner, *fields, "Persistent ID", "string")) {
                pidText = scanner.text(*pid).trimmed();
                // Counted and not just noted, so that the check after a reinsertion can tell one
                // track with this ID from two.
                ++lib.persistentIds[scanner.text(*pid).toUpper()];
            }
            if (const auto id = valueOf(scanner, *fields, "Track ID", "integer"))
                idText = scanner.text(*id).trimmed();
        }
        // Also reached for a value that is not a dict, with an empty persistent ID, so that the
        // vectors keep step with trackPairs.
        lib.trackPersistentIds.push_back(pidText);
        lib.trackIds.push_back(idText);
    }
    // A library without a "Playlists" array is accepted and simply has no playlists.
    if (const auto playlists = valueOf(scanner, *topPairs, "Playlists", "array")) {
        int index = 0;
        for (const Element& dict : scanner.children(*playlists)) {
            PlaylistInfo info;
            info.index = index++;
            info.dict = dict;
            if (dict.name == "dict") {
                const std::optional<std::vector<Pair>> pairs = pairsOf(scanner, dict);
                if (!pairs)
                    return fail(QStringLiteral("The library file's playlists do not read"));
                info.pairs = *pairs;
                if (const auto name = valueOf(scanner, info.pairs, "Name", "string"))
                    info.name = scanner.text(*name);
                if (const auto pid = valueOf(scanner, info.pairs, "Playlist Persistent ID", "string"))
                    info.persistentId = scanner.text(*pid);
                info.items = valueOf(scanner, info.pairs, "Playlist Items", "array");
            }
            lib.playlists.push_back(info);
        }
        // Asked after the loop because children() hands back a shortened list when it fails;
        // without this a damaged playlist section would pass for one with fewer playlists.
        if (scanner.failed())
            return fail(QStringLiteral("The library file's playlists do not read"));
    }
    return lib;
}

// Well-formed XML, by libxml2's own reading: no network, no entities substituted, no DTD loaded.
bool wellFormed(const QByteArray& bytes)
{
    xmlTextReaderPtr reader = xmlReaderForMemory(bytes.constData(), int(bytes.size()), nullptr, nullptr,
                                                 XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!reader)
        return false;
    // xmlTextReaderRead gives 1 for each node, 0 at the end of the document and a negative number
    // on an error, so only a final 0 means that everything was read.
    int status;
    while ((status = xmlTextReaderRead(reader)) == 1) {
    }
    xmlFreeTextReader(reader);
    return status == 0;
}

QByteArray trimmedSpace(const QByteArray& bytes)
{
    // For bytes that are all white space the first loop brings `from` up to `to`, and the result
    // is empty.
    qsizetype from = 0;
    qsizetype to = bytes.size();
    while (from < to && isSpace(bytes[from]))
        ++from;
    while (to > from && isSpace(bytes[to - 1]))
        --to;
    return bytes.sliced(from, to - from);
}

// The key text of a journal entry "<key>K</key>...".
std::optional<QString> entryKey(const QByteArray& entry)
{
    Scanner scanner(entry);
    // A '<' in a key's text has to be written as an entity, so the first end tag in the raw bytes
    // closes the entry's own key.
    const qsizetype close = entry.indexOf("</key>");
    // Only the outline is tested: a key in front, a dict's end tag at the back. Damage in between
    // shows when the finished file is checked as a whole.
    if (!entry.startsWith("<key>") || close < 0 || !entry.endsWith("</dict>"))
        return std::nullopt;
    // Built by hand with the offsets that text() reads; 5 is the length of the key's start tag.
    Element key;
    key.name = "key";
    key.openEnd = 5;
    key.closeBegin = close;
    return scanner.text(key);
}

// The indentation step of the file: what a child's indentation adds to its parent's.
QByteArray indentStep(Scanner& scanner, const Element& dict, const std::vector<Pair>& pairs)
{
    // With "\n\t\t" before the first key and "\n\t" before the dict's end tag, the step is one
    // tab. If the child's white space does not extend that of the end tag, as in a file without
    // line breaks, a tab is assumed.
    if (!pairs.empty()) {
        const QByteArray child = scanner.spaceBefore(pairs.front().key.begin);
        const QByteArray close = scanner.spaceBefore(dict.closeBegin);
        if (child.size() > close.size() && child.startsWith(close))
            return child.sliced(close.size());
    }
    return "\t";
}

// Bytes to put in at an offset of the file (or in place of a range).
struct Edit {
    // Offsets refer to the file before any edit. Edits can therefore be collected in any order
    // without shifting one another, as long as their ranges do not overlap.
    qsizetype at;
    qsizetype replaceUntil; // == at for an insertion
    QByteArray bytes;
    int order;              // keeps edits at one offset in the order they were made
};

// New pieces at the end of a container element (a dict or an array): after its last child,
// separated as its children are (`firstChildBegin` shows how); into one without children (both
// offsets -1), one indentation step further in than its closing tag.
void appendInto(Scanner& scanner, const Element& container, qsizetype lastChildEnd, qsizetype firstChildBegin,
                const QByteArray& step, const std::vector<QByteArray>& pieces, std::vector<Edit>& edits, int& order)
{
    // No pieces means no edit, so the container keeps its exact bytes, even when it is an empty
    // element.
    if (pieces.empty())
        return;
    if (container.empty) {
        // <dict/> becomes <dict> pieces </dict>, laid out from the indentation of the tag itself.
        const QByteArray close = scanner.spaceBefore(container.begin);
        // The edit replaces the tag alone; the white space in front of it stays. With "\n\t"
        // before the tag and a step of one tab, each piece follows "\n\t\t" and the new end tag
        // follows "\n\t".
        QByteArray bytes = "<" + container.name.toByteArray() + ">";
        for (const QByteArray& piece : pieces)
            bytes += close + step + piece;
        bytes += close + "</" + container.name.toByteArray() + ">";
        edits.push_back(Edit{container.begin, container.end, bytes, order++});
        return;
    }
    QByteArray bytes;
    if (lastChildEnd < 0) {
        // The pieces go right after the start tag, so the white space already there ends up before
        // the end tag, where it belongs. If the two tags touch, there is no layout to copy and the
        // pieces are joined without separators.
        const QByteArray close = scanner.spaceBefore(container.closeBegin);
        for (const QByteArray& piece : pieces)
            bytes += (close.isEmpty() ? QByteArray() : close + step) + piece;
        edits.push_back(Edit{container.openEnd, container.openEnd, bytes, order++});
        return;
    }
    // Put in right after the last child, the pieces leave the end tag's own indentation where it
    // was.
    const QByteArray separator = scanner.spaceBefore(firstChildBegin);
    for (const QByteArray& piece : pieces)
        bytes += separator + piece;
    edits.push_back(Edit{lastChildEnd, lastChildEnd, bytes, order++});
}

const PlaylistInfo* findPlaylist(const std::vector<PlaylistInfo>& playlists, const PlaylistPlacement& placement)
{
    // A persistent ID is decisive: if no playlist has it, the answer is null and the name is not
    // tried, since a playlist of the same name with another ID is a different one.
    if (!placement.playlistPersistentId.isEmpty()) {
        for (const PlaylistInfo& p : playlists) {
            if (p.persistentId.compare(placement.playlistPersistentId, Qt::CaseInsensitive) == 0)
                return &p;
        }
        return nullptr;
    }
    // The old index goes first because several playlists without an ID may share a name; the name
    // is compared as well, in case other playlists have moved into that place.
    if (placement.playlistIndex >= 0 && placement.playlistIndex < int(playlists.size())) {
        const PlaylistInfo& p = playlists[size_t(placement.playlistIndex)];
        if (p.persistentId.isEmpty() && p.name == placement.playlistName)
            return &p;
    }
    // Moved: the one playlist of that name without a persistent ID.
    const PlaylistInfo* found = nullptr;
    for (const PlaylistInfo& p : playlists) {
        if (p.persistentId.isEmpty() && p.name == placement.playlistName) {
            // Two candidates leave no way to choose, so none is taken and the caller reports the
            // item as skipped.
            if (found)
                return nullptr;
            found = &p;
        }
    }
    return found;
}

QString describe(const PlaylistPlacement& placement)
{
    return placement.playlistPersistentId.isEmpty()
        ? QStringLiteral("\"%1\"").arg(placement.playlistName)
        : QStringLiteral("\"%1\" (%2)").arg(placement.playlistName, placement.playlistPersistentId);
}

} // namespace

std::optional<QByteArray> readWholeFile(const QString& path, QString* error)
{
    const int fd = ::open(fileNameBytes(path).constData(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    // fstat looks at the open descriptor, so the file tested is the one that is read, even if
    // another takes over its path meanwhile. A directory can be opened for reading too; it is
    // turned away here.
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (error)
            *error = QStringLiteral("Cannot read %1: %2").arg(path, fd < 0 ? QString::fromLocal8Bit(std::strerror(errno))
                                                                           : QStringLiteral("not a regular file"));
        if (fd >= 0)
            ::close(fd);
        return std::nullopt;
    }
    QByteArray bytes;
    // The size only saves reallocations. The loop reads until read() gives 0, so a file that grows
    // or shrinks meanwhile is still taken to its end.
    bytes.reserve(qsizetype(st.st_size));
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal before it got any data is repeated, not reported as an
        // error.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            if (error)
                *error = QStringLiteral("Cannot read %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        bytes.append(buffer, n);
    }
    ::close(fd);
    return bytes;
}

std::optional<LibraryEntries> LibraryEntries::read(QByteArray fileBytes, QString* error)
{
    // The entries are only copied from here, never written back as they are: an undo checks its
    // whole result with libxml2. (The stand-in has read this file with libxml2 already.)
    LibraryEntries out;
    // Moved in before the scan, so that the offsets found belong to the bytes this object keeps.
    // The scanner and its views end with this function; only offsets and copies stay.
    out.bytes_ = std::move(fileBytes);
    Scanner scanner(out.bytes_);
    const std::optional<Library> lib = scanLibrary(scanner, error);
    if (!lib)
        return std::nullopt;
    for (size_t k = 0; k < lib->trackPairs.size(); ++k) {
        const Pair& p = lib->trackPairs[k];
        if (p.value.name != "dict" || lib->trackPersistentIds[k].isEmpty())
            continue;
        // Tracks sharing an ID are collected in one list instead of the last one replacing the
        // others, which lets entryOf() see that the ID is ambiguous.
        out.byPersistentId_[lib->trackPersistentIds[k].toUpper()].push_back(Track{p.key.begin, p.value.end, lib->trackIds[k]});
    }
    for (const PlaylistInfo& playlist : lib->playlists) {
        if (!playlist.items)
            continue;
        const std::vector<Element> items = scanner.children(*playlist.items);
        // k counts every child of the array, also those skipped below, because reinsertTracks
        // counts positions over all children in the same way.
        for (size_t k = 0; k < items.size(); ++k) {
            if (items[k].name != "dict")
                continue;
            const std::vector<Pair> fields = pairsOf(scanner, items[k]).value_or(std::vector<Pair>{});
            const std::optional<Element> id = valueOf(scanner, fields, "Track ID", "integer");
            if (!id)
                continue;
            PlaylistPlacement placement;
            placement.playlistPersistentId = playlist.persistentId;
            placement.playlistName = playlist.name;
            placement.playlistIndex = playlist.index;
            placement.position = int(k);
            placement.itemBytes = out.bytes_.sliced(items[k].begin, items[k].end - items[k].begin);
            // Filed under the track ID because that is what playlist items refer to; entryOf()
            // gets from a persistent ID to these through the track's own ID. A track that is in
            // one playlist twice gets two placements.
            out.placements_[scanner.text(*id).trimmed()].push_back(placement);
        }
    }
    return out;
}

std::optional<TrackJournalEntry> LibraryEntries::entryOf(const QString& persistentId) const
{
    const auto found = byPersistentId_.constFind(persistentId.trimmed().toUpper());
    // An unknown ID and one that several tracks have are both refused: with two tracks it could
    // not be said whose bytes to record.
    if (found == byPersistentId_.constEnd() || found->size() != 1)
        return std::nullopt;
    const Track& track = found->front();
    TrackJournalEntry entry;
    entry.persistentId = persistentId.trimmed();
    // Only what the library file tells is filled in here; the file path and the Trash fields keep
    // their defaults.
    entry.entryBytes = bytes_.sliced(track.begin, track.end - track.begin);
    entry.playlists = placements_.value(track.trackId);
    return entry;
}

QString ReinsertReport::summary() const
{
    return mergedWithChanges ? QStringLiteral("merged with changes made since") : QString();
}

std::optional<QByteArray> reinsertTracks(const QByteArray& currentFile, const std::vector<TrackJournalEntry>& entries,
                                         QString* error, ReinsertReport* report, const QByteArray& digestAfterDeletion)
{
    const auto fail = [&](const QString& text) {
        if (error)
            *error = text;
        return std::nullopt;
    };
    ReinsertReport local;
    ReinsertReport& out = report ? *report : local;
    out = ReinsertReport{};

    if (!wellFormed(currentFile))
        return fail(QStringLiteral("The library file is not well-formed XML"));
    Scanner scanner(currentFile);
    const std::optional<Library> lib = scanLibrary(scanner, error);
    if (!lib)
        return std::nullopt;

    // The library must not have the tracks again, under their IDs or their keys.
    QStringList presentIds;
    QStringList usedKeys;
    QSet<QString> restoring;
    std::vector<QByteArray> trackPieces;
    for (const TrackJournalEntry& entry : entries) {
        const QByteArray piece = trimmedSpace(entry.entryBytes);
        const std::optional<QString> key = entryKey(piece);
        if (!key)
            return fail(QStringLiteral("The journal's entry of track %1 is damaged").arg(entry.persistentId));
        const QString id = entry.persistentId.toUpper();
        if (lib->persistentIds.contains(id) || restoring.contains(id))
            presentIds << entry.persistentId;
        if (lib->trackKeys.contains(*key))
            usedKeys << *key;
        restoring.insert(id);
        trackPieces.push_back(piece);
    }
    if (!presentIds.isEmpty())
        return fail(QStringLiteral("The library changed since the deletion: these persistent IDs are in it again: %1")
                        .arg(presentIds.join(QStringLiteral(", "))));
    if (!usedKeys.isEmpty())
        return fail(QStringLiteral("The library changed since the deletion: these track keys are in use again: %1")
                        .arg(usedKeys.join(QStringLiteral(", "))));

    std::vector<Edit> edits;
    int order = 0;
    const QByteArray step = indentStep(scanner, lib->topDict, pairsOf(scanner, lib->topDict).value_or(std::vector<Pair>{}));
    appendInto(scanner, *lib->tracks, lib->trackPairs.empty() ? -1 : lib->trackPairs.back().value.end,
               lib->trackPairs.empty() ? -1 : lib->trackPairs.front().key.begin, step, trackPieces, edits, order);
    out.tracksRestored = int(entries.size());

    // The items of each playlist, in the order of their positions.
    struct NewItem {
        int position;
        QByteArray bytes;
    };
    std::map<int, std::vector<NewItem>> byPlaylist; // playlist index -> items
    for (const TrackJournalEntry& entry : entries) {
        for (const PlaylistPlacement& placement : entry.playlists) {
            const PlaylistInfo* playlist = findPlaylist(lib->playlists, placement);
            if (!playlist) {
                out.skippedItems << QStringLiteral("The playlist %1 is no longer in the library: track %2 was not put back into it")
                                        .arg(describe(placement), entry.persistentId);
                out.mergedWithChanges = true;
                continue;
            }
            byPlaylist[playlist->index].push_back(NewItem{placement.position, trimmedSpace(placement.itemBytes)});
        }
    }
    for (auto& [index, items] : byPlaylist) {
        const PlaylistInfo& playlist = lib->playlists[size_t(index)];
        std::stable_sort(items.begin(), items.end(), [](const NewItem& a, const NewItem& b) { return a.position < b.position; });
        out.itemsRestored += int(items.size());
        if (!playlist.items) {
            // The playlist has no items now: its "Playlist Items" comes back, last, as the library writes it.
            const QByteArray inner = playlist.pairs.empty() ? scanner.spaceBefore(playlist.dict.closeBegin) + step
                                                            : scanner.spaceBefore(playlist.pairs.front().key.begin);
            QByteArray bytes = inner + "<key>Playlist Items</key>" + inner + "<array>";
            for (const NewItem& item : items)
                bytes += inner + step + item.bytes;
            bytes += inner + "</array>";
            const qsizetype at = playlist.pairs.empty() ? playlist.dict.openEnd : playlist.pairs.back().value.end;
            if (playlist.dict.empty) {
                const QByteArray close = scanner.spaceBefore(playlist.dict.begin);
                bytes = "<dict>" + bytes + close + "</dict>";
                edits.push_back(Edit{playlist.dict.begin, playlist.dict.end, bytes, order++});
            } else {
                edits.push_back(Edit{at, at, bytes, order++});
            }
            for (const NewItem& item : items) {
                if (item.position > 0)
                    out.mergedWithChanges = true;
            }
            continue;
        }
        // The array as it will be: the current items (by index) with the new ones among them.
        const std::vector<Element> current = scanner.children(*playlist.items);
        // Each new item at its position, in one pass: the current items fill the places between.
        std::vector<std::variant<size_t, const NewItem*>> arranged;
        arranged.reserve(current.size() + items.size());
        size_t nextCurrent = 0;
        for (const NewItem& item : items) {
            const size_t at = size_t(std::max(0, item.position));
            while (arranged.size() < at && nextCurrent < current.size())
                arranged.emplace_back(nextCurrent++);
            if (arranged.size() < at)
                out.mergedWithChanges = true; // the array is shorter now
            arranged.emplace_back(&item);
        }
        while (nextCurrent < current.size())
            arranged.emplace_back(nextCurrent++);
        if (current.empty()) {
            std::vector<QByteArray> pieces;
            for (const auto& slot : arranged)
                pieces.push_back(std::get<const NewItem*>(slot)->bytes);
            appendInto(scanner, *playlist.items, -1, -1, step, pieces, edits, order);
            continue;
        }
        // New items before the first current one go in front of it, the others after the current
        // item they follow; either way with the array's own separator.
        const QByteArray separator = scanner.spaceBefore(current.front().begin);
        QByteArray leading;
        std::optional<size_t> after;
        QByteArray following;
        const auto put = [&]() {
            if (!following.isEmpty()) {
                const qsizetype at = current[*after].end;
                edits.push_back(Edit{at, at, following, order++});
                following.clear();
            }
        };
        for (const auto& slot : arranged) {
            if (std::holds_alternative<size_t>(slot)) {
                put();
                after = std::get<size_t>(slot);
            } else if (!after) {
                leading += std::get<const NewItem*>(slot)->bytes + separator;
            } else {
                following += separator + std::get<const NewItem*>(slot)->bytes;
            }
        }
        put();
        if (!leading.isEmpty())
            edits.push_back(Edit{current.front().begin, current.front().begin, leading, order++});
    }

    if (!digestAfterDeletion.isEmpty())
        out.mergedWithChanges = out.mergedWithChanges
            || sha256(currentFile) != digestAfterDeletion;

    // The edits, front to back.
    std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) {
        return a.at != b.at ? a.at < b.at : a.order < b.order;
    });
    qsizetype extra = 0;
    for (const Edit& e : edits)
        extra += e.bytes.size();
    QByteArray result;
    result.reserve(currentFile.size() + extra);
    qsizetype from = 0;
    for (const Edit& e : edits) {
        result.append(currentFile.constData() + from, e.at - from);
        result.append(e.bytes);
        from = e.replaceUntil;
    }
    result.append(currentFile.constData() + from, currentFile.size() - from);

    // The result must read, and hold each track just once.
    if (!wellFormed(result))
        return fail(QStringLiteral("Putting the tracks back would not give well-formed XML; the library file is left as it is"));
    Scanner check(result);
    QString checkError;
    const std::optional<Library> after = scanLibrary(check, &checkError);
    if (!after)
        return fail(QStringLiteral("Putting the tracks back would damage the library file: %1").arg(checkError));
    for (const QString& id : restoring) {
        if (after->persistentIds.value(id) != 1)
            return fail(QStringLiteral("Putting the tracks back would damage the library file: track %1 does not read back").arg(id));
    }
    return result;
}

namespace {

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Moves `from` to `to` without ever replacing anything at `to`. 0, or the errno of the failure
// (EEXIST when something is there).
int moveWithoutReplacing(const QByteArray& from, const QByteArray& to)
{
    // The kernel tests and renames in one step, so nothing can appear at `to` in between.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    // These three mean that the kernel or file system does not offer this kind of rename, and the
    // other ways are tried. Any other errno is the answer itself: EEXIST for a taken place, EXDEV
    // for another file system, on which restoreTrashedFiles acts.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return errno;
    // The file system has no such rename: a second name, which cannot replace anything, then the
    // Trash's name removed.
    struct stat st {};
    if (::lstat(from.constData(), &st) != 0)
        return errno;
    // Directories cannot be given a second hard link, so they go straight to the check and rename
    // below.
    if (!S_ISDIR(st.st_mode)) {
        if (::link(from.constData(), to.constData()) == 0) {
            ::unlink(from.constData());
            return 0;
        }
        // These say that a hard link cannot be made here, or that the file has too many names
        // already. Others, such as EEXIST, are final.
        if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP && errno != EMLINK)
            return errno;
    }
    // Neither: the place is checked and the file renamed at once after.
    if (::lstat(to.constData(), &st) == 0)
        return EEXIST;
    if (::rename(from.constData(), to.constData()) != 0)
        return errno;
    return 0;
}

// Puts a copy of `from` (as lstat(2) found it: a regular file or a link) at `to`, never over
// anything, then removes `from`: for a file that the Trash of another file system holds. A regular
// file is written under a temporary name beside `to`, with its mode and times, flushed to disk,
// then given its name. 0, or the errno of the failure, with `from` as it was and nothing left at
// `to`.
int copyBackWithoutReplacing(const QByteArray& from, const QByteArray& to, const struct stat& status)
{
    if (S_ISLNK(status.st_mode)) {
        // One byte more than lstat reported: a link text of 20 bytes gets a buffer of 21. If
        // readlink fills all 21, the text has grown since and may be cut off, so the copy is
        // refused with EIO.
        QByteArray target(qsizetype(status.st_size) + 1, '\0');
        const ssize_t n = ::readlink(from.constData(), target.data(), size_t(target.size()));
        if (n < 0 || n >= target.size())
            return n < 0 ? errno : EIO;
        // readlink writes no terminating zero and returns the length, which is what the buffer is
        // cut to.
        target.truncate(n);
        // symlink fails with EEXIST if anything is at `to`, so it needs no check beforehand.
        if (::symlink(target.constData(), to.constData()) != 0)
            return errno;
        ::unlink(from.constData());
        return 0;
    }
    if (!S_ISREG(status.st_mode))
        return EINVAL;
    // O_NOFOLLOW makes the open fail if a link has taken the regular file's place since lstat
    // looked.
    const int in = ::open(from.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0)
        return errno;
    // Beside `to` means on the same file system, so the last step can be a rename: the final name
    // appears with the whole content or not at all.
    QByteArray temp = to + ".songsieve-XXXXXX";
    const int out = ::mkostemp(temp.data(), O_CLOEXEC);
    if (out < 0) {
        // Kept before close(), which may change errno.
        const int failure = errno;
        ::close(in);
        return failure;
    }
    int failure = 0;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            failure = n < 0 ? errno : 0;
            break;
        }
        // write() may take less than it was given: of 65536 bytes perhaps 40000, and the next
        // round sends the other 25536. An interrupted write leaves `done` as it is and is tried
        // again.
        for (ssize_t done = 0; done < n && failure == 0;) {
            const ssize_t w = ::write(out, buffer + done, size_t(n - done));
            if (w < 0 && errno != EINTR)
                failure = errno;
            else if (w > 0)
                done += w;
        }
        if (failure != 0)
            break;
    }
    ::close(in);
    if (failure == 0) {
        // The times are set after the last write, which would otherwise move the modification time
        // to now, and before fsync, so that they are flushed too. mkostemp makes the file readable
        // and writable by its owner only, hence the fchmod.
        const struct timespec times[2] = {status.st_atim, status.st_mtim};
        ::fchmod(out, status.st_mode & 07777);
        ::futimens(out, times);
        if (::fsync(out) != 0)
            failure = errno;
    }
    // close() can report a write error of its own; it counts only if nothing failed before, so
    // that the first cause is the one returned.
    if (::close(out) != 0 && failure == 0)
        failure = errno;
    if (failure == 0)
        failure = moveWithoutReplacing(temp, to);
    // `from` is removed only after this point, so a failure leaves it in place and takes away just
    // the temporary file.
    if (failure != 0) {
        ::unlink(temp.constData());
        return failure;
    }
    ::unlink(from.constData());
    return 0;
}

} // namespace

std::vector<FileRestoreResult> restoreTrashedFiles(const std::vector<TrackJournalEntry>& entries)
{
    std::vector<FileRestoreResult> out;
    for (const TrackJournalEntry& entry : entries) {
        // An entry whose file did not go to the Trash gets no result at all, so the list can be
        // shorter than `entries`.
        if (entry.trashedPath.isEmpty())
            continue;
        FileRestoreResult result;
        result.persistentId = entry.persistentId;
        result.originalPath = entry.filePath;
        result.trashedPath = entry.trashedPath;
        const QByteArray from = fileNameBytes(entry.trashedPath);
        const QByteArray to = fileNameBytes(entry.filePath);
        const QByteArray folder = fileNameBytes(QFileInfo(entry.filePath).absolutePath());
        // Kept apart from `st`, which the later tests overwrite: copyBackWithoutReplacing needs
        // the type, mode, size and times of the trashed file.
        struct stat trashed {};
        struct stat st {};
        // The first condition that holds gives the reason. The move is the last link of the chain,
        // so no file is touched until the others have passed.
        if (entry.filePath.isEmpty()) {
            result.reason = QStringLiteral("its original path is not known");
        } else if (::lstat(from.constData(), &trashed) != 0) {
            result.reason = QStringLiteral("it is no longer in the Trash");
        } else if ((entry.trashedDevice && quint64(trashed.st_dev) != *entry.trashedDevice)
                   || (entry.trashedInode && quint64(trashed.st_ino) != *entry.trashedInode)) {
            // Each number is compared only if the journal has it; an entry with neither is matched
            // by its name alone.
            result.reason = QStringLiteral("the file of that name in the Trash is another file");
        } else if (::lstat(to.constData(), &st) == 0) {
            // lstat does not follow links, so a link at the original path counts as something
            // there, even if it points nowhere.
            result.reason = QStringLiteral("something is already at its original path");
        } else if (::stat(folder.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            // Here stat follows links, so a link to a folder will do. A missing folder is reported
            // and not created.
            result.reason = QStringLiteral("its folder is gone: %1").arg(QFileInfo(entry.filePath).absolutePath());
        } else if (int failure = moveWithoutReplacing(from, to); failure != 0
                   && (failure != EXDEV || (failure = copyBackWithoutReplacing(from, to, trashed)) != 0)) {
            // The failure came back as a value and errno may hold something else by now;
            // errnoText() below reads errno.
            errno = failure;
            result.reason = failure == EEXIST ? QStringLiteral("something is already at its original path")
                : failure == EXDEV            ? QStringLiteral("the Trash holding it is on another file system")
                                              : QStringLiteral("it cannot be moved back: %1").arg(errnoText());
        } else {
            result.restored = true;
            // The file is back by now, so `restored` stays true and the reason serves as a remark.
            // An information file that is already gone is no problem.
            if (!entry.infoPath.isEmpty() && ::unlink(fileNameBytes(entry.infoPath).constData()) != 0 && errno != ENOENT)
                result.reason = QStringLiteral("its Trash information could not be removed: %1").arg(errnoText());
        }
        out.push_back(result);
    }
    return out;
}

} // namespace songsieve
