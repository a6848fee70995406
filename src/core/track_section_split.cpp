// SPDX-License-Identifier: MIT
#include "core/track_section_split.h"

#include "core/conversions.h"
#include "core/parallel.h"
#include "core/read_at.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <utility>
#include <vector>

namespace songsieve {

namespace {

bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// The end of the piece of markup that starts at `from` ('<'), past its last byte; nullptr when the
// bytes end before it does. `refused` is set for markup the scanner does not read (CDATA, an
// internal subset, a declaration inside the document).
const char* markupEnd(const char* from, const char* to, bool& refused)
{
    auto find = [&](const char* at, std::string_view what) -> const char* {
        for (; at + what.size() <= to; ++at) {
            at = static_cast<const char*>(std::memchr(at, what[0], size_t(to - at)));
            if (!at || at + what.size() > to)
                return nullptr;
            if (std::memcmp(at, what.data(), what.size()) == 0)
                return at + what.size();
        }
        return nullptr;
    };
    if (to - from < 2)
        return nullptr;
    if (from[1] == '?')
        return find(from + 2, "?>");
    if (from[1] == '!') {
        if (to - from < 9)
            return nullptr;
        if (std::memcmp(from, "<!--", 4) == 0)
            return find(from + 4, "-->");
        if (std::memcmp(from, "<!DOCTYPE", 9) != 0) {
            refused = true;
            return nullptr;
        }
    }
    // A tag or the document type: to the '>' outside quotes.
    char quote = 0;
    for (const char* p = from + 1; p < to; ++p) {
        const char c = *p;
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '[' && from[1] == '!') {
            refused = true; // an internal subset: entities of the file's own
            return nullptr;
        } else if (c == '>') {
            return p + 1;
        }
    }
    return nullptr;
}

// Whether the tag [from, to) is "<dict/>" (with or without attributes): an empty dictionary, which
// the reader's walk sees open and never closed.
bool isEmptyDict(const char* from, const char* to)
{
    return to - from >= 7 && std::memcmp(from, "<dict", 5) == 0 && (from[5] == '/' || isXmlSpace(from[5]));
}

// Whether the XML declaration [from, to) names no encoding or UTF-8.
bool declaresUtf8(const char* from, const char* to)
{
    const std::string_view decl(from, size_t(to - from));
    const size_t at = decl.find("encoding");
    if (at == std::string_view::npos)
        return true;
    size_t p = at + 8;
    while (p < decl.size() && isXmlSpace(decl[p]))
        ++p;
    if (p >= decl.size() || decl[p] != '=')
        return false;
    ++p;
    while (p < decl.size() && isXmlSpace(decl[p]))
        ++p;
    if (p >= decl.size() || (decl[p] != '"' && decl[p] != '\''))
        return false;
    const char quote = decl[p++];
    const size_t end = decl.find(quote, p);
    if (end == std::string_view::npos)
        return false;
    std::string lowered;
    for (size_t i = p; i < end; ++i)
        lowered.push_back(asciiLower(decl[i]));
    return lowered == "utf-8" || lowered == "utf8";
}

} // namespace

unsigned PieceReading::threadCount() const { return threads ? threads : workerThreads(); }

size_t PieceReading::pieceBytesFor(size_t fileSize) const
{
    return std::min(pieceBytes, std::max(kSmallestPieceBytes, fileSize / (size_t(threadCount()) * kPiecesPerThread)));
}

TrackSectionScanner::TrackSectionScanner(size_t pieceBytes, std::function<void(size_t, size_t)> onPiece)
    : pieceBytes_(pieceBytes ? pieceBytes : 1), onPiece_(std::move(onPiece))
{
}

size_t TrackSectionScanner::feed(const char* data, size_t size, bool atEnd)
{
    const char* p = data;
    const char* const end = data + size;
    if (position_ == 0 && state_ == State::Scanning) {
        // A UTF-8 byte order mark; then the file must begin with markup (no other encoding is read).
        if (size < 3 && !atEnd)
            return 0;
        if (size >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) {
            p += 3;
            markBytes_ = 3;
        }
        if (p == end || *p != '<') {
            refuse();
            return 0;
        }
    }
    while (state_ == State::Scanning && p < end) {
        if (phase_ == Phase::InEntryValue && !skipValue(p, end, data))
            break;
        if (p == end)
            break;
        const char* lt = static_cast<const char*>(std::memchr(p, '<', size_t(end - p)));
        if (!text(p, lt ? lt : end))
            break;
        if (!lt) {
            p = end;
            break;
        }
        p = lt;
        bool refused = false;
        const char* after = markupEnd(lt, end, refused);
        if (refused) {
            refuse();
            break;
        }
        if (!after)
            break; // unfinished: given again with what follows
        if (!markup(lt, after, position_ + size_t(lt - data)))
            break;
        p = after;
    }
    if (state_ == State::Scanning && atEnd)
        refuse(); // the file ended before the section did
    const size_t consumed = size_t(p - data);
    position_ += consumed;
    return consumed;
}

// Most of a library file is inside track entries, where only the depth counts: elements are passed
// over here without looking at their names. Returns false when the bytes end inside a tag (p then
// at its '<') or the scanner refuses; true with the value closed (p after it) or p at the end.
bool TrackSectionScanner::skipValue(const char*& p, const char* end, const char* data)
{
    while (p < end) {
        // A track's entry is a few kilobytes: a far larger one is no library's own, and would make a
        // piece as large.
        if (position_ + size_t(p - data) - entryStart_ > kMaxEntryBytes) {
            refuse();
            return false;
        }
#if defined(__SSE2__)
        // 64 bytes at a time: each '<' with the first '>' after it is a tag (no '<' or '>' stands
        // inside a tag but in a quoted attribute value, which the tag-at-a-time way below reads). A
        // tag that does not end in the block is left to that way too.
        const char* const blocksEnd = std::min(end, p + kMaxEntryBytes);
        while (blocksEnd - p > 64) {
            const __m128i open = _mm_set1_epi8('<'), close = _mm_set1_epi8('>');
            const __m128i quote = _mm_set1_epi8('"'), apostrophe = _mm_set1_epi8('\'');
            uint64_t tags = 0, ends = 0, quotes = 0;
            for (int k = 0; k < 4; ++k) {
                const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
                tags |= uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(block, open)))) << (16 * k);
                ends |= uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(block, close)))) << (16 * k);
                quotes |= uint64_t(unsigned(_mm_movemask_epi8(
                              _mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, apostrophe)))))
                          << (16 * k);
            }
            bool tagAtATime = false;
            int advance = 64;
            while (tags) {
                const int i = __builtin_ctzll(tags);
                const uint64_t upToI = i == 63 ? ~uint64_t(0) : (uint64_t(2) << i) - 1;
                const uint64_t after = ends & ~upToI;
                if (!after) {
                    // The next block starts at this tag.
                    tagAtATime = i == 0;
                    advance = i;
                    break;
                }
                const int j = __builtin_ctzll(after);
                if (quotes & ((uint64_t(1) << j) - 1) & ~upToI) {
                    tagAtATime = true;
                    p += i;
                    break;
                }
                const char next = p[i + 1];
                if (next == '!' || next == '?') {
                    refuse();
                    return false;
                }
                // An end tag closes one element; a start tag opens one unless it is empty ("/>").
                const bool empty = next != '/' && p[j - 1] == '/';
                if (empty && isEmptyDict(p + i, p + j + 1)) {
                    refuse();
                    return false;
                }
                depth_ += next == '/' ? -1 : int(!empty);
                if (depth_ == 0) {
                    p += j + 1;
                    entryEnds(position_ + size_t(p - data));
                    phase_ = Phase::EntryKey;
                    return true;
                }
                if (depth_ > 10000) {
                    refuse();
                    return false;
                }
                tags &= j == 63 ? 0 : ~((uint64_t(2) << j) - 1);
            }
            if (tagAtATime)
                break;
            p += advance;
        }
#endif
        const char* lt = static_cast<const char*>(std::memchr(p, '<', size_t(end - p)));
        if (!lt) {
            p = end;
            return true;
        }
        p = lt;
        if (end - lt < 2)
            return false;
        const char* q = lt + 1;
        if (*q == '/') {
            const char* gt = static_cast<const char*>(std::memchr(q, '>', size_t(end - q)));
            if (!gt)
                return false;
            p = gt + 1;
            if (--depth_ == 0) {
                entryEnds(position_ + size_t(p - data));
                phase_ = Phase::EntryKey;
                return true;
            }
            continue;
        }
        if (*q == '?' || *q == '!') {
            refuse();
            return false;
        }
        const char* gt = q;
        while (gt < end && *gt != '>' && *gt != '"' && *gt != '\'')
            ++gt;
        if (gt < end && *gt != '>') {
            // An attribute value: the tag's end is found outside quotes.
            bool refused = false;
            gt = markupEnd(lt, end, refused);
            if (!gt)
                return false;
            --gt;
        }
        if (gt == end)
            return false;
        if (gt[-1] == '/' && isEmptyDict(lt, gt + 1)) {
            refuse();
            return false;
        }
        if (gt[-1] != '/' && ++depth_ > 10000) {
            refuse();
            return false;
        }
        p = gt + 1;
    }
    return true;
}

bool TrackSectionScanner::text(const char* from, const char* to)
{
    switch (phase_) {
    case Phase::TopKeyText:
    case Phase::TopValueText:
    case Phase::InEntryValue:
        return true;
    case Phase::EntryKeyText:
        // An entry's key is its track's number, as every library writes it: a key of another text
        // could stand for one of the values the reader keeps.
        for (const char* p = from; p < to; ++p)
            if (*p < '0' || *p > '9') {
                refuse();
                return false;
            }
        keyDigits_ += size_t(to - from);
        if (keyDigits_ > 20) {
            refuse();
            return false;
        }
        return true;
    default:
        for (const char* p = from; p < to; ++p)
            if (!isXmlSpace(*p)) {
                refuse();
                return false;
            }
        return true;
    }
}

bool TrackSectionScanner::markup(const char* begin, const char* end, size_t at)
{
    enum class Kind { Instruction, Comment, Doctype, Start, End } kind;
    if (begin[1] == '?')
        kind = Kind::Instruction;
    else if (begin[1] == '!')
        kind = begin[2] == '-' ? Kind::Comment : Kind::Doctype;
    else if (begin[1] == '/')
        kind = Kind::End;
    else
        kind = Kind::Start;

    std::string_view name;
    bool empty = false;
    if (kind == Kind::Start || kind == Kind::End) {
        const char* n = begin + (kind == Kind::End ? 2 : 1);
        const char* e = n;
        while (e < end && !isXmlSpace(*e) && *e != '/' && *e != '>')
            ++e;
        name = std::string_view(n, size_t(e - n));
        empty = kind == Kind::Start && end - begin >= 2 && end[-2] == '/';
    }
    const bool startOf = kind == Kind::Start && !empty;
    auto isStart = [&](std::string_view wanted) { return startOf && name == wanted; };

    switch (phase_) {
    case Phase::Prologue:
        if (kind == Kind::Instruction) {
            const bool isDeclaration = end - begin >= 6 && std::memcmp(begin, "<?xml", 5) == 0 && isXmlSpace(begin[5]);
            if (isDeclaration) {
                if (sawDeclaration_ || at != markBytes_ || !declaresUtf8(begin, end)) {
                    refuse();
                    return false;
                }
                sawDeclaration_ = true;
            }
            return true;
        }
        if (kind == Kind::Comment)
            return true;
        if (kind == Kind::Doctype) {
            if (sawDoctype_) {
                refuse();
                return false;
            }
            sawDoctype_ = true;
            return true;
        }
        if (!isStart("plist"))
            break;
        phase_ = Phase::Root;
        return true;
    case Phase::Root:
        if (!isStart("dict"))
            break;
        phase_ = Phase::TopKey;
        return true;
    case Phase::TopKey:
        if (!isStart("key"))
            break;
        phase_ = Phase::TopKeyText;
        return true;
    case Phase::TopKeyText:
    case Phase::TopValueText:
        if (kind != Kind::End)
            break;
        phase_ = phase_ == Phase::TopKeyText ? Phase::TopValue : Phase::TopKey;
        return true;
    case Phase::TopValue:
        if (kind != Kind::Start || (empty && name == "dict"))
            break;
        if (empty)
            phase_ = Phase::TopKey;
        else
            phase_ = name == "dict" ? Phase::EntryKey : Phase::TopValueText;
        return true;
    case Phase::EntryKey:
        if (kind == Kind::End) {
            if (!anyEntry_)
                break; // no tracks: nothing to share out
            onPiece_(pieceBegin_, entriesEnd_);
            ++pieces_;
            state_ = State::Done;
            return false;
        }
        if (!isStart("key"))
            break;
        entryStarts(at);
        keyDigits_ = 0;
        phase_ = Phase::EntryKeyText;
        return true;
    case Phase::EntryKeyText:
        if (kind != Kind::End || keyDigits_ == 0)
            break;
        phase_ = Phase::EntryValue;
        return true;
    case Phase::EntryValue:
        // A track: a dictionary with its end tag.
        if (!isStart("dict"))
            break;
        depth_ = 1;
        phase_ = Phase::InEntryValue;
        return true;
    case Phase::InEntryValue:
        if (kind == Kind::Start) {
            if (!empty && ++depth_ > 10000)
                break;
            return true;
        }
        if (kind != Kind::End)
            break;
        if (--depth_ == 0) {
            entryEnds(at + size_t(end - begin));
            phase_ = Phase::EntryKey;
        }
        return true;
    }
    refuse();
    return false;
}

void TrackSectionScanner::entryStarts(size_t at)
{
    entryStart_ = at;
    ++entries_;
    if (!anyEntry_) {
        anyEntry_ = true;
        entriesBegin_ = at;
        pieceBegin_ = at;
        return;
    }
    if (at - pieceBegin_ >= pieceBytes_) {
        onPiece_(pieceBegin_, at);
        ++pieces_;
        pieceBegin_ = at;
    }
}

void TrackSectionScanner::entryEnds(size_t at) { entriesEnd_ = at; }

} // namespace songsieve

namespace songsieve {

namespace {

// What a byte of text between tags asks of the check.
enum TextClass : uint8_t { kPlain, kTagStart, kReference, kBracket, kMultiByte, kNotAllowed };

constexpr std::array<uint8_t, 256> makeTextClasses()
{
    std::array<uint8_t, 256> classes{};
    for (int c = 0; c < 0x20; ++c)
        classes[size_t(c)] = kNotAllowed;
    classes['\t'] = classes['\n'] = classes['\r'] = kPlain;
    classes['<'] = kTagStart;
    classes['&'] = kReference;
    classes[']'] = kBracket;
    for (int c = 0x80; c < 0x100; ++c)
        classes[size_t(c)] = kMultiByte;
    return classes;
}
constexpr std::array<uint8_t, 256> kTextClasses = makeTextClasses();

bool isAsciiLetter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool isAsciiLetterOrDigit(unsigned char c) { return isAsciiLetter(c) || (c >= '0' && c <= '9'); }

// Whether XML allows the character (its Char production).
bool isXmlChar(uint32_t c)
{
    if (c < 0x20)
        return c == 0x9 || c == 0xA || c == 0xD;
    return c <= 0xD7FF || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// Past the UTF-8 character at p (its first byte 0x80 or more); nullptr when the bytes there are no
// character that XML allows.
const unsigned char* afterMultiByte(const unsigned char* p, const unsigned char* end)
{
    char32_t c = 0;
    const int length = utf8SequenceAt(p, end - p, &c);
    return length > 0 && isXmlChar(uint32_t(c)) ? p + length : nullptr;
}

// Past the reference at p ('&'); nullptr for any but the predefined entities and character
// references to characters XML allows.
const unsigned char* afterReference(const unsigned char* p, const unsigned char* end)
{
    const auto* semicolon = static_cast<const unsigned char*>(std::memchr(p, ';', size_t(std::min<ptrdiff_t>(end - p, 12))));
    if (!semicolon)
        return nullptr;
    const std::string_view name(reinterpret_cast<const char*>(p + 1), size_t(semicolon - p - 1));
    if (name == "amp" || name == "lt" || name == "gt" || name == "quot" || name == "apos")
        return semicolon + 1;
    if (name.size() < 2 || name[0] != '#')
        return nullptr;
    const bool hex = name[1] == 'x';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty() || digits.size() > (hex ? 6u : 7u))
        return nullptr;
    uint32_t value = 0;
    for (const char d : digits) {
        uint32_t v;
        if (d >= '0' && d <= '9')
            v = uint32_t(d - '0');
        else if (hex && (d | 0x20) >= 'a' && (d | 0x20) <= 'f')
            v = uint32_t((d | 0x20) - 'a' + 10);
        else
            return nullptr;
        value = value * (hex ? 16 : 10) + v;
    }
    return isXmlChar(value) ? semicolon + 1 : nullptr;
}

// The elements open at a point of the check, innermost last.
struct OpenElements {
    static constexpr int kMaxDepth = 64;
    struct Name {
        const unsigned char* at;
        size_t length;
    };
    std::array<Name, kMaxDepth> names;
    int depth = 0;
};

// Past the rest of a tag whose name, [name, after), has been read: '>' or "/>", the element opened,
// closed or empty; nullptr when it is no plain tag or does not nest. `sameName(open, name, length)`
// says whether a closing name is the open one's.
template <typename SameName>
const unsigned char* afterTagName(bool closing, const unsigned char* name, const unsigned char* after,
                                  const unsigned char* e, OpenElements& open, SameName sameName)
{
    const size_t length = size_t(after - name);
    if (after == e)
        return nullptr;
    if (closing) {
        if (*after != '>' || open.depth == 0)
            return nullptr;
        const OpenElements::Name& top = open.names[size_t(open.depth - 1)];
        if (top.length != length || !sameName(top.at, name, length))
            return nullptr;
        --open.depth;
        return after + 1;
    }
    if (*after == '/')
        return e - after >= 2 && after[1] == '>' ? after + 2 : nullptr;
    if (*after != '>' || open.depth == OpenElements::kMaxDepth)
        return nullptr;
    open.names[size_t(open.depth++)] = OpenElements::Name{name, length};
    return after + 1;
}

// Past the tag at p ('<'), read byte by byte; nullptr when it is no plain tag or does not nest.
const unsigned char* afterTag(const unsigned char* p, const unsigned char* e, OpenElements& open)
{
    ++p;
    const bool closing = p < e && *p == '/';
    p += closing;
    const unsigned char* name = p;
    if (p == e || !isAsciiLetter(*p))
        return nullptr;
    ++p;
    while (p < e && isAsciiLetterOrDigit(*p))
        ++p;
    return afterTagName(closing, name, p, e, open, [](const unsigned char* a, const unsigned char* b, size_t n) {
        return std::memcmp(a, b, n) == 0;
    });
}

// Past the byte of text at p that is neither plain nor '<' (a reference, ']', a character of more
// than one byte, a control character); nullptr when it is not allowed there.
const unsigned char* afterSpecialText(const unsigned char* p, const unsigned char* e)
{
    switch (kTextClasses[*p]) {
    case kReference: return afterReference(p, e);
    case kBracket: return e - p >= 3 && p[1] == ']' && p[2] == '>' ? nullptr : p + 1;
    case kMultiByte: return afterMultiByte(p, e);
    default: return nullptr;
    }
}

// The content is read in blocks of 64 bytes, each first looked over for two kinds of byte: '<',
// and text that is not plain (see afterSpecialText). Neither kind can stand inside a plain tag, so
// each '<' starts a tag and each other byte found is text, and the two are checked on their own:
// the tags in order, for their nesting, and the bytes of text where no character before them
// has taken them in.
constexpr size_t kBlock = 64;

struct BlockBytes {
    uint64_t tagStarts = 0;
    uint64_t specialText = 0;
};

// One byte at a time, for a block without SSE2 and for the last bytes of the content.
BlockBytes bytesOfBlock(const unsigned char* p, size_t size)
{
    BlockBytes b;
    for (size_t i = 0; i < size; ++i) {
        const uint8_t c = kTextClasses[p[i]];
        if (c == kTagStart)
            b.tagStarts |= uint64_t(1) << i;
        else if (c != kPlain)
            b.specialText |= uint64_t(1) << i;
    }
    return b;
}

#if defined(__SSE2__)
BlockBytes bytesOfFullBlock(const unsigned char* p)
{
    BlockBytes b;
    for (int k = 0; k < 4; ++k) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        __m128i special = _mm_cmplt_epi8(block, _mm_set1_epi8(0x20)); // also 0x80 and more
        special = _mm_andnot_si128(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('\t')),
                                                             _mm_cmpeq_epi8(block, _mm_set1_epi8('\n'))),
                                                _mm_cmpeq_epi8(block, _mm_set1_epi8('\r'))),
                                   special);
        special = _mm_or_si128(special, _mm_cmpeq_epi8(block, _mm_set1_epi8('&')));
        special = _mm_or_si128(special, _mm_cmpeq_epi8(block, _mm_set1_epi8(']')));
        b.tagStarts |= uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8('<'))))) << (16 * k);
        b.specialText |= uint64_t(unsigned(_mm_movemask_epi8(special))) << (16 * k);
    }
    return b;
}

// Which of the 16 bytes at p may stand in an element's name here (ASCII letters and digits), one bit
// each.
unsigned nameByteMask(const unsigned char* p)
{
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i lower = _mm_or_si128(block, _mm_set1_epi8(0x20)); // bytes of 0x80 and more stay negative
    const __m128i letter =
        _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)), _mm_cmplt_epi8(lower, _mm_set1_epi8('z' + 1)));
    const __m128i digit =
        _mm_and_si128(_mm_cmpgt_epi8(block, _mm_set1_epi8('0' - 1)), _mm_cmplt_epi8(block, _mm_set1_epi8('9' + 1)));
    return unsigned(_mm_movemask_epi8(_mm_or_si128(letter, digit)));
}

// How far from the end a tag must start for tagAt to read it 16 bytes at a time.
constexpr ptrdiff_t kTagReach = 20;

// The same as afterTag for a tag at least kTagReach bytes from the end, its name read 16 bytes at a
// time; a name of 16 bytes or more is left to afterTag.
const unsigned char* tagAt(const unsigned char* p, const unsigned char* e, OpenElements& open)
{
    const unsigned char* name = p + 1;
    const bool closing = *name == '/';
    name += closing;
    const unsigned notName = ~nameByteMask(name) & 0xFFFFu;
    if (notName == 0)
        return afterTag(p, e, open);
    if (!isAsciiLetter(*name))
        return nullptr;
    const unsigned char* after = name + __builtin_ctz(notName);
    // The open name lies before this one, so its 16 bytes are inside the content too.
    return afterTagName(closing, name, after, e, open, [](const unsigned char* a, const unsigned char* b, size_t n) {
        const unsigned wanted = (1u << n) - 1;
        const unsigned same = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a)),
                                                                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)))));
        return (same & wanted) == wanted;
    });
}
#endif

} // namespace

bool isPlainWellFormedContent(const char* begin, const char* end)
{
    OpenElements open;
    const auto* const b = reinterpret_cast<const unsigned char*>(begin);
    const auto* const e = reinterpret_cast<const unsigned char*>(end);
    const unsigned char* textFrom = b; // the bytes of text before it belong to a character already read
    for (const unsigned char* block = b; block < e; block += kBlock) {
        const size_t size = std::min<size_t>(kBlock, size_t(e - block));
#if defined(__SSE2__)
        const BlockBytes found = size == kBlock ? bytesOfFullBlock(block) : bytesOfBlock(block, size);
#else
        const BlockBytes found = bytesOfBlock(block, size);
#endif
        for (uint64_t tags = found.tagStarts; tags; tags &= tags - 1) {
            const unsigned char* tag = block + __builtin_ctzll(tags);
#if defined(__SSE2__)
            const unsigned char* after = e - tag >= kTagReach ? tagAt(tag, e, open) : afterTag(tag, e, open);
#else
            const unsigned char* after = afterTag(tag, e, open);
#endif
            if (!after)
                return false;
        }
        for (uint64_t special = found.specialText; special; special &= special - 1) {
            const unsigned char* at = block + __builtin_ctzll(special);
            if (at < textFrom)
                continue;
            textFrom = afterSpecialText(at, e);
            if (!textFrom)
                return false;
        }
    }
    return open.depth == 0;
}

bool scanFile(TrackSectionScanner& scanner, int fd, size_t size,
              const std::function<bool(size_t at, const char* data, size_t size)>& onBlock)
{
    // One buffer, which keeps at its front what the scanner left of the block before (an
    // unfinished piece of markup), so that each byte is copied once.
    constexpr size_t kBlock = 1 << 20;
    std::vector<char> buffer;
    size_t carried = 0;
    for (size_t at = 0; scanner.state() == TrackSectionScanner::State::Scanning && at < size;) {
        if (buffer.size() < carried + kBlock)
            buffer.resize(carried + kBlock);
        const ssize_t n = readFullyAt(fd, buffer.data() + carried, std::min(kBlock, size - at), off_t(at));
        if (n <= 0)
            return false;
        if (!onBlock(at, buffer.data() + carried, size_t(n)))
            return true;
        at += size_t(n);
        const size_t held = carried + size_t(n);
        const size_t used = scanner.feed(buffer.data(), held, at == size);
        carried = held - used;
        std::memmove(buffer.data(), buffer.data() + used, carried);
    }
    return true;
}

} // namespace songsieve
