// SPDX-License-Identifier: MIT
#pragma once
// Where a library file's track section can be cut into pieces that are read side by side.
//
// A library file is a plist whose top dictionary holds, after a few plain values, the track section:
// a dictionary of entries, each a <key> and its value. The scanner finds that section and the start of
// each entry with a light pass over the bytes (looking only at markup, never decoding text) and hands
// out pieces of whole entries. A reader then parses each piece on its own, inside a wrapper that puts
// it where it stands in the file (<plist><dict><key>…</key><dict> piece </dict></dict></plist>), and the
// rest of the file with the pieces left out; together that is the file read in one go.
//
// The scanner accepts only the plain shape every library file has: UTF-8, an XML declaration, a
// document type without an internal subset, comments and processing instructions before the root
// only, a <plist> root whose <dict> begins with plain values (text only, or empty elements), the track
// section the first dictionary value, its entries each a key of digits and a dictionary of at most a
// megabyte, nothing but white space between them, and no empty dictionary (<dict/>) in them.
// Anything else (an entity declared, a comment or CDATA among the tracks, a nested value before the
// section, text between entries, an entry of another kind or size) is refused, and the file is read
// the ordinary way: so a piece always begins in the state the reading of the whole file is in there,
// and holds no more than its size and one entry. The scanner never decides
// whether the file is well-formed: the parsers do, and any error a piece meets sends the reader back
// to the ordinary way too, so that what it reports is what the whole file's parse reports.

#include <cstddef>
#include <functional>
#include <string_view>

namespace songsieve {

// How a large file is read: its track section in pieces of about pieceBytes, parsed side by side on
// up to `threads` threads (0: one per core) while the rest of the file is parsed on the caller's. A
// file the pieces do not fit, or whose pieces meet any error, is read in one parse, which alone says
// why it cannot be read.
struct PieceReading {
    size_t pieceBytes = 2 * 1024 * 1024;
    unsigned threads = 0;
    // The threads to use: `threads`, or workerThreads().
    unsigned threadCount() const;
    // The size of the pieces of a file of `fileSize` bytes: pieceBytes, or less for a file that would
    // give each thread only a few pieces (down to kSmallestPieceBytes), so that the threads end close
    // together. A file smaller than twice pieceBytes is read in one parse whatever this says.
    size_t pieceBytesFor(size_t fileSize) const;
    static constexpr size_t kSmallestPieceBytes = 256 * 1024;
    static constexpr size_t kPiecesPerThread = 8;
};

// The wrapper a piece is parsed in.
inline constexpr std::string_view kTrackPiecePrefix = "<plist><dict><key>Tracks</key><dict>";
inline constexpr std::string_view kTrackPieceSuffix = "</dict></dict></plist>";

class TrackSectionScanner {
public:
    enum class State { Scanning, Done, Refused };

    // Pieces hold whole entries and are cut at the first entry that starts pieceBytes or more after
    // the piece's own start. Each piece is given to onPiece as [begin, end) of the file, in order, as
    // soon as it is known; a piece ends where the next begins, the last at the end of the last entry.
    TrackSectionScanner(size_t pieceBytes, std::function<void(size_t begin, size_t end)> onPiece);

    // Goes on with the next bytes of the file (data begins at the first byte not consumed by the
    // calls before); atEnd says no more bytes follow. Returns how many bytes were consumed: the rest
    // (an unfinished piece of markup) is to be given again with the bytes after it. Stops consuming
    // once the state is no longer Scanning.
    size_t feed(const char* data, size_t size, bool atEnd);

    State state() const { return state_; }
    // Done: the first entry's start and the last entry's end; the bytes in between are the pieces.
    size_t entriesBegin() const { return entriesBegin_; }
    size_t entriesEnd() const { return entriesEnd_; }
    size_t pieceCount() const { return pieces_; }
    // The entries found so far (all of them once Done).
    size_t entryCount() const { return entries_; }

private:
    enum class Phase {
        Prologue,      // before the root element
        Root,          // in <plist>, before its dictionary
        TopKey,        // in the top dictionary, where a key or its end is due
        TopKeyText,    // in a top key
        TopValue,      // where a top value is due
        TopValueText,  // in a plain top value
        EntryKey,      // in the section, where an entry's key or the section's end is due
        EntryKeyText,  // in an entry's key
        EntryValue,    // where an entry's value is due
        InEntryValue,  // in an entry's value, depth_ elements deep
    };

    bool skipValue(const char*& p, const char* end, const char* data);
    bool text(const char* from, const char* to);
    bool markup(const char* begin, const char* end, size_t at);
    void refuse() { state_ = State::Refused; }
    void entryStarts(size_t at);
    void entryEnds(size_t at);

    size_t pieceBytes_;
    std::function<void(size_t, size_t)> onPiece_;
    State state_ = State::Scanning;
    Phase phase_ = Phase::Prologue;
    size_t position_ = 0; // of the next byte fed
    size_t markBytes_ = 0; // a byte order mark's
    bool sawDeclaration_ = false;
    bool sawDoctype_ = false;
    int depth_ = 0;
    size_t keyDigits_ = 0; // of the entry key being read
    size_t entryStart_ = 0;
    static constexpr size_t kMaxEntryBytes = 1 << 20;
    bool anyEntry_ = false;
    size_t pieceBegin_ = 0;
    size_t entriesBegin_ = 0;
    size_t entriesEnd_ = 0;
    size_t pieces_ = 0;
    size_t entries_ = 0;
};

// Feeds the scanner an open file of `size` bytes from its start, a block at a time, until the scanner
// stops scanning, the file ends, or `onBlock` (shown each block as it is read, with its offset)
// answers false. False when a read fails or the file ends early.
bool scanFile(TrackSectionScanner& scanner, int fd, size_t size,
              const std::function<bool(size_t at, const char* data, size_t size)>& onBlock);

// Whether the bytes [begin, end) are well-formed XML content of the plainest kind, which an XML
// parser reads without error wherever content may stand: elements whose tags are "<name>",
// "</name>" or "<name/>" (a name of ASCII letters and digits, no attributes, no white space in the
// tag), properly nested and at most 64 deep, and between them text of UTF-8 characters that XML
// allows, with "&amp;", "&lt;", "&gt;", "&quot;", "&apos;" and character references as its only
// references and no "]]>". False for anything else, well-formed or not (a comment, CDATA, an
// attribute, an entity of the file's own): the caller then leaves the judgement to the parser.
// A track section's pieces are nearly always of this kind, and checking them so is far cheaper than
// parsing them.
bool isPlainWellFormedContent(const char* begin, const char* end);

} // namespace songsieve
