// SPDX-License-Identifier: MIT
// The scanner that cuts a library file's track section into pieces of whole entries: where it cuts,
// that it cuts the same when the bytes come a few at a time, and what it will not cut.
#include "core/track_section_split.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <string>
#include <utility>
#include <vector>

using namespace songsieve;

namespace {

using Pieces = std::vector<std::pair<size_t, size_t>>;

const std::string kLibrary =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" \"x.dtd\">\n"
    "<!-- before the root -->\n"
    "<plist version=\"1.0\">\n<dict>\n"
    "\t<key>Major Version</key><integer>1</integer>\n"
    "\t<key>Show Content Ratings</key><true/>\n"
    "\t<key>Music Folder</key><string>file:///a&amp;b/</string>\n"
    "\t<key>Tracks</key>\n\t<dict>\n"
    "\t\t<key>1</key>\n\t\t<dict><key>Name</key><string>a &gt; b</string></dict>\n"
    "\t\t<key>2</key><dict></dict>\n"
    "\t\t<key>3</key><dict><key>A</key><array><string note=\"x>y\">b</string><true/><dict></dict></array></dict>\n"
    "\t</dict>\n"
    "\t<key>Playlists</key><array/>\n"
    "</dict>\n</plist>\n";

struct Scan {
    TrackSectionScanner::State state;
    Pieces pieces;
    size_t begin = 0;
    size_t end = 0;
};

// The bytes given `step` at a time (0: all at once), each call given what the last left over.
Scan scan(const std::string& bytes, size_t pieceBytes, size_t step = 0)
{
    Scan result;
    TrackSectionScanner scanner(pieceBytes, [&](size_t b, size_t e) { result.pieces.emplace_back(b, e); });
    std::string pending;
    size_t at = 0;
    do {
        const size_t n = step ? std::min(step, bytes.size() - at) : bytes.size();
        pending.append(bytes, at, n);
        at += n;
        const size_t consumed = scanner.feed(pending.data(), pending.size(), at == bytes.size());
        pending.erase(0, consumed);
    } while (at < bytes.size() && scanner.state() == TrackSectionScanner::State::Scanning);
    result.state = scanner.state();
    result.begin = scanner.entriesBegin();
    result.end = scanner.entriesEnd();
    return result;
}

} // namespace

TEST(TrackSectionScanner, CutsBetweenWholeEntries)
{
    const size_t k1 = kLibrary.find("<key>1</key>");
    const size_t k2 = kLibrary.find("<key>2</key>");
    const size_t k3 = kLibrary.find("<key>3</key>");
    const size_t end3 = kLibrary.find("</dict>\n\t</dict>") + 7;
    struct Case {
        size_t pieceBytes;
        Pieces expected;
    };
    const std::vector<Case> cases = {
        {1, {{k1, k2}, {k2, k3}, {k3, end3}}},
        {k3 - k1, {{k1, k3}, {k3, end3}}},
        {k3 - k1 + 1, {{k1, end3}}},
        {1 << 20, {{k1, end3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pieceBytes);
        for (size_t step : {size_t(0), size_t(1), size_t(7), size_t(64)}) {
            SCOPED_TRACE(step);
            const Scan s = scan(kLibrary, c.pieceBytes, step);
            EXPECT_EQ(s.state, TrackSectionScanner::State::Done);
            EXPECT_EQ(s.pieces, c.expected);
            EXPECT_EQ(s.begin, k1);
            EXPECT_EQ(s.end, end3);
        }
    }
    // A byte order mark, and a file without declaration, document type or comment.
    const Scan marked = scan("\xEF\xBB\xBF" + kLibrary, 1);
    EXPECT_EQ(marked.state, TrackSectionScanner::State::Done);
    EXPECT_EQ(marked.pieces.front().first, k1 + 3);
    const std::string bare = kLibrary.substr(kLibrary.find("<plist"));
    EXPECT_EQ(scan(bare, 1).state, TrackSectionScanner::State::Done);
}

TEST(TrackSectionScanner, RefusesWhatItDoesNotRead)
{
    auto with = [](const std::string& what, const std::string& by) {
        std::string s = kLibrary;
        const size_t at = s.find(what);
        EXPECT_NE(at, std::string::npos) << what;
        return s.replace(at, what.size(), by);
    };
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"UTF-16", std::string("\xFF\xFE<\0?\0", 6) + kLibrary},
        {"another encoding", with("UTF-8", "ISO-8859-1")},
        {"the declaration not first", "<!-- c -->" + kLibrary},
        {"white space before the declaration", " " + kLibrary},
        {"an internal subset", with("\"x.dtd\">", "\"x.dtd\" [<!ENTITY n \"x\">]>")},
        {"a comment among the entries", with("\t\t<key>2</key>", "<!-- c --><key>2</key>")},
        {"a comment in an entry", with("<dict></dict>", "<dict><!-- c --></dict>")},
        {"an empty dictionary entry", with("<dict></dict>", "<dict/>")},
        {"an empty dictionary in an entry", with("<true/><dict>", "<dict /><dict>")},
        {"an empty dictionary before the section", with("<true/>", "<dict/>")},
        {"an entry that is no dictionary", with("<dict></dict>", "<string>x</string>")},
        {"an entry key that is not a number", with("<key>2</key>", "<key>Name</key>")},
        {"an entry key written as a reference", with("<key>2</key>", "<key>&#50;</key>")},
        {"an entry key of white space", with("<key>2</key>", "<key> </key>")},
        {"an entry key of too many digits", with("<key>2</key>", "<key>123456789012345678901</key>")},
        {"an entry larger than a megabyte", with("a &gt; b", std::string(1 << 20, 'x'))},
        {"CDATA in a value", with("a &gt; b", "<![CDATA[a > b]]>")},
        {"an instruction in an entry", with("<dict></dict>", "<dict><?pi x?></dict>")},
        {"text between entries", with("\t\t<key>2</key>", "x<key>2</key>")},
        {"an entry without its value", with("<key>2</key><dict></dict>", "<key>2</key>")},
        {"an empty key", with("<key>2</key>", "<key/>")},
        {"a root other than plist", with("<plist version=\"1.0\">", "<other>")},
        {"a nested value before the section", with("<true/>", "<array><true/></array>")},
        {"no track section", with("<key>Tracks</key>\n\t<dict>", "<key>Tracks</key>\n\t<array>")},
        {"an empty track section", kLibrary.substr(0, kLibrary.find("\t\t<key>1</key>")) + "\t</dict>\n</dict>\n</plist>\n"},
        {"the file ending in the section", kLibrary.substr(0, kLibrary.find("<key>3</key>"))},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        for (size_t step : {size_t(0), size_t(3)}) {
            const Scan s = scan(bytes, 1, step);
            EXPECT_EQ(s.state, TrackSectionScanner::State::Refused);
        }
    }
}

// The cheap check of a piece's content, against libxml2's own reading of the same bytes inside a
// root element: what the check accepts the parser reads without error; what it refuses is either
// ill-formed or of a kind it leaves to the parser.
TEST(PlainWellFormedContent, AcceptsOnlyWhatTheParserReads)
{
    enum Verdict { Plain, NotPlainButWellFormed, IllFormed };
    const std::vector<std::pair<std::string, Verdict>> cases = {
        {"", Plain},
        {"\n\t<key>1</key>\n\t<dict><key>Name</key><string>a &amp; b &lt;&gt;&quot;&apos;</string></dict>\n", Plain},
        {"<dict><key>A</key><array><true/><false/><dict></dict></array></dict>", Plain},
        {"<string>Bj\xC3\xB6rk \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x8E\xB5 a > b ] ]]</string>", Plain},
        {"<string>&#49;&#x1F3B5;&#xD;&#9;</string>", Plain},
        {"<string>line\r\nend\x7F</string>", Plain},
        {"<a1></a1>", Plain},
        // Well-formed, but left to the parser.
        {"<string note=\"x\">a</string>", NotPlainButWellFormed},
        {"<string >a</string >", NotPlainButWellFormed},
        {"<!-- c --><a/>", NotPlainButWellFormed},
        {"<a><![CDATA[x]]></a>", NotPlainButWellFormed},
        {"<a><?pi x?></a>", NotPlainButWellFormed},
        {"<my-key>a</my-key>", NotPlainButWellFormed},
        {"<a>&#x0000000041;</a>", NotPlainButWellFormed},
        {std::string(65, '\0'), IllFormed}, // replaced below by 65 nested elements
        // Ill-formed.
        {"<a>", IllFormed},
        {"</a>", IllFormed},
        {"<a></b>", IllFormed},
        {"<a><b></a></b>", IllFormed},
        {"<a>x ]]> y</a>", IllFormed},
        {"<a>&amp</a>", IllFormed},
        {"<a>&#0;</a>", IllFormed},
        {"<a>&#xD800;</a>", IllFormed},
        {"<a>&#x110000;</a>", IllFormed},
        {"<a>&#xFFFE;</a>", IllFormed},
        {"<a>\x01</a>", IllFormed},
        {"<a>\xC3</a>", IllFormed},
        {"<a>\xC0\xAF</a>", IllFormed},
        {"<a>\xED\xA0\x80</a>", IllFormed},
        {"<a>\xEF\xBF\xBF</a>", IllFormed},
        {"<a>\xF4\x90\x80\x80</a>", IllFormed},
        {"<a>\xFF</a>", IllFormed},
        {"<1a></1a>", IllFormed},
        {"< a></a>", IllFormed},
        {"<a/ >", IllFormed},
        // Names about as long as the check reads at once, and longer.
        {"<abcdefghijklmno>x</abcdefghijklmno>", Plain},
        {"<abcdefghijklmnop>x</abcdefghijklmnop>", Plain},
        {"<abcdefghijklmnopqrstuvwxyz0123456789>x</abcdefghijklmnopqrstuvwxyz0123456789>", Plain},
        {"<abcdefghijklmnop>x</abcdefghijklmnoq>", IllFormed},
        {"<abcdefghijklmnop>x</abcdefghijklmno>", IllFormed},
        {"<abcdefghijklmno>x</abcdefghijklmnop>", IllFormed},
        {"<abcdefghijklmnX>x</abcdefghijklmnx>", IllFormed},
        {"<abc></ab>", IllFormed},
        {"<ab></abc>", IllFormed},
    };
    std::string deep;
    for (int i = 0; i < 65; ++i)
        deep += "<a>";
    for (int i = 0; i < 65; ++i)
        deep += "</a>";
    auto parses = [](const std::string& content) {
        const std::string document = "<r>" + content + "</r>";
        xmlDocPtr doc = xmlReadMemory(document.data(), int(document.size()), nullptr, "UTF-8",
                                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        xmlFreeDoc(doc);
        return doc != nullptr;
    };
    auto isPlain = [](const std::string& content) {
        return isPlainWellFormedContent(content.data(), content.data() + content.size());
    };
    // The content is read in blocks: each case is also read at every place in a block, with plain
    // content before and after it, so that its tags, references and characters fall across the
    // blocks' bounds and near the end.
    auto embedded = [](const std::string& content, size_t shift) {
        return "<p>" + std::string(shift, 'x') + "</p>" + content + "<q>" + std::string(80, 'y') + "</q>";
    };
    for (auto [content, verdict] : cases) {
        if (content.size() == 65 && content[0] == '\0') {
            content = deep; // well-formed, but deeper than the check follows
            verdict = NotPlainButWellFormed;
        }
        SCOPED_TRACE(content);
        EXPECT_EQ(isPlain(content), verdict == Plain);
        EXPECT_EQ(parses(content), verdict != IllFormed);
        for (size_t shift = 0; shift < 64; ++shift)
            EXPECT_EQ(isPlain(embedded(content, shift)), verdict == Plain) << "at " << shift;
        EXPECT_EQ(isPlain(std::string(130, ' ') + content), verdict == Plain) << "at the end";
    }
    // Cut anywhere inside, the plain pieces are refused: an element left open or a character cut.
    const std::string plain = cases[3].first;
    for (size_t cut = 1; cut < plain.size(); ++cut)
        EXPECT_FALSE(isPlainWellFormedContent(plain.data(), plain.data() + cut)) << cut;

    // A track section with one byte changed anywhere, to a byte that matters to XML: whatever the
    // check accepts, the parser reads.
    std::string section;
    for (int t = 1; t <= 3; ++t)
        section += "\n\t\t<key>" + std::to_string(t) + "</key>\n\t\t<dict>\n\t\t\t<key>Track ID</key><integer>"
                   + std::to_string(t) + "</integer>\n\t\t\t<key>Name</key><string>Bj\xC3\xB6rk &amp; \xF0\x9F\x8E\xB5</string>"
                   "\n\t\t\t<key>Compilation</key><true/>\n\t\t</dict>";
    ASSERT_TRUE(isPlain(section));
    const std::string bytes = "<>/&;]#x\x80\xC3\xF0\x01 a";
    int accepted = 0;
    for (size_t at = 0; at < section.size(); ++at)
        for (const char byte : bytes) {
            std::string changed = section;
            changed[at] = byte;
            if (isPlain(changed)) {
                ++accepted;
                EXPECT_TRUE(parses(changed)) << "byte " << int(static_cast<unsigned char>(byte)) << " at " << at;
            }
        }
    EXPECT_GT(accepted, 0); // the changes inside texts are still plain
}

// A file that would give each thread only a few pieces is cut finer, never below a quarter of a
// megabyte nor above the pieces asked for.
TEST(PieceReading, CutsASmallFileFinerSoThatTheThreadsEndTogether)
{
    struct Case {
        size_t pieceBytes;
        unsigned threads;
        size_t fileSize;
        size_t expected;
    };
    const std::vector<Case> cases = {
        {2097152, 2, 12000000, 750000},   // 16 pieces for two threads
        {2097152, 2, 5000000, 312500},
        {2097152, 2, 115000000, 2097152}, // large enough for whole pieces
        {2097152, 8, 12000000, 262144},   // not below a quarter of a megabyte
        {1, 4, 50000, 1},                 // never above the pieces asked for
    };
    for (const Case& c : cases) {
        const PieceReading reading{c.pieceBytes, c.threads};
        EXPECT_EQ(reading.pieceBytesFor(c.fileSize), c.expected) << c.fileSize << " bytes on " << c.threads;
    }
}
