// SPDX-License-Identifier: MIT
// The SAX walk hands out the nodes the library reader acts on exactly as libxml2's text reader (with
// the reader's options, 16736) presents them: the text reader is the reference here.

#include "library/xml_node_lists.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QString>

#include <libxml/xmlreader.h>

#include <string>
#include <vector>

namespace songsieve::testing {
namespace {

// Runs the same bytes through the SAX walk and through libxml2's text reader and expects equal
// node lists, with the first difference in the failure message. The tests feed it chosen edge
// cases, then the XML fixtures on disk, then random documents. No expected nodes are written down
// anywhere: the text reader decides, also on whether a document fails. Only the random documents
// are compared with exact set to false.
void expectSameNodes(const QByteArray& xml, const std::string& what, bool exact = true)
{
    NodeList walked = bySaxWalk(xml), reference = byTextReader(xml);
    // Both lists lose the leading white space of their texts, since trimming one side alone would
    // itself create differences.
    if (!exact) {
        walked = withoutLeadingSpace(std::move(walked));
        reference = withoutLeadingSpace(std::move(reference));
    }
    EXPECT_EQ(firstDifference(walked, reference), "") << what << ": " << shortly(xml.toStdString());
}

// The document type names an outside subset that is not loaded. This matters for undeclared
// entities: with such a subset XML does not treat the reference as an error of form, without one
// it does. The cases test both.
const QByteArray kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
                         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n";

TEST(XmlNodeWalkTest, GivesTheTextReadersNodes)
{
    const std::string longSpace(700, ' ');
    struct Case {
        const char* what;
        QByteArray xml;
    };
    // Several cases come in pairs around a limit of the parser, so that the walk has to give up at
    // the same point as the reference: 256 and 257 nested elements, 10,000,000 and 10,000,001
    // bytes of text. The text in two runs is 5,000,000 + 1 + 5,000,000 bytes, where neither run is
    // too long but the joined text is. Arrays with NUL bytes inside are given their length,
    // because a plain literal would end at the first NUL.
    const std::vector<Case> cases = {
        {"a plain list", kHead + "<plist version=\"1.0\">\n<dict>\n\t<key>A</key><integer>1</integer>\n</dict>\n</plist>\n"},
        {"empty elements have no end", kHead + "<plist><dict><key>x</key><true/><dict/><array></array></dict></plist>"},
        {"blank values and blank runs are no text",
         kHead + "<plist><dict><key>Name</key><string> </string><key> </key>\n\t<string>\r\n</string></dict></plist>"},
        {"text with spaces kept whole", kHead + "<plist><dict><key>  A b </key><string>\n x \n</string></dict></plist>"},
        {"CDATA joins the text", kHead + "<plist><string>a<![CDATA[<b>&]]>c</string><string><![CDATA[ ]]></string></plist>"},
        {"character references and predefined entities",
         kHead + "<plist><string>&#38;&amp;&lt;x&#x20;&gt;</string><string>&#32;</string><key>&#10;</key></plist>"},
        {"comments and instructions split the text",
         kHead + "<plist><string>a<!-- c -->b<?pi x?>c</string><string><!--x-->  </string></plist>"},
        {"comments between elements", kHead + "<plist><!-- a --><dict>\n<!-- b -->\n<key>k</key></dict></plist>"},
        {"mixed content", kHead + "<plist><dict>text<key>k</key> more <string>v</string>\n</dict></plist>"},
        {"CR LF line ends", QByteArray(kHead).replace("\n", "\r\n") +
                                "<plist>\r\n<dict>\r\n\t<key>A\r\nB</key>\r\n\t<string>x\r\n</string>\r\n</dict>\r\n</plist>"},
        {"a byte order mark", "\xEF\xBB\xBF" + kHead + "<plist><string>x</string></plist>"},
        {"long white space between elements",
         kHead + "<plist><dict>" + QByteArray::fromStdString(longSpace) + "<key>k</key>" +
             QByteArray::fromStdString(longSpace) + "</dict></plist>"},
        {"long text", kHead + "<plist><string>" + QByteArray(100000, 'x') + "</string></plist>"},
        {"non-ASCII text and names", kHead + "<plist><dict><key>Näme</key><string>Çà va ☃</string><ü/></dict></plist>"},
        {"namespaced names", "<p:plist xmlns:p=\"urn:x\"><p:dict><p:key>a</p:key></p:dict></p:plist>"},
        {"a declared entity is a reference",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE plist [<!ENTITY n \"x\">]>\n<plist><string>Song &n;</string></plist>"},
        {"an undeclared entity with an outside subset", kHead + "<plist><string>Song &n;</string></plist>"},
        {"an undeclared entity without one", "<plist><string>Song &n;</string></plist>"},
        {"an attribute", kHead + "<plist version=\"1.0\" a='&amp;'><string>x</string></plist>"},
        {"cut short", kHead + "<plist><dict><key>A</key><string>abc"},
        {"a mismatched end", kHead + "<plist><dict><key>A</key></string></dict></plist>"},
        {"an undefined prefix", kHead + "<plist><x:dict><key>A</key></x:dict></plist>"},
        {"256 elements deep", kHead + QByteArray("<dict>").repeated(256) + QByteArray("</dict>").repeated(256)},
        {"257 elements deep", kHead + QByteArray("<dict>").repeated(257) + QByteArray("</dict>").repeated(257)},
        {"258 elements deep", kHead + QByteArray("<dict>").repeated(258) + QByteArray("</dict>").repeated(258)},
        {"300 elements deep", kHead + QByteArray("<dict>").repeated(300) + QByteArray("</dict>").repeated(300)},
        {"a text of 10,000,000 bytes", kHead + "<plist><string>" + QByteArray(10000000, 'x') + "</string></plist>"},
        {"a text of 10,000,001 bytes", kHead + "<plist><string>" + QByteArray(10000001, 'x') + "</string></plist>"},
        {"a text of 10,000,001 bytes in two runs",
         kHead + "<plist><string>" + QByteArray(5000000, 'x') + "&amp;" + QByteArray(5000000, 'x') + "</string></plist>"},
        {"NUL bytes after the document", kHead + "<plist><string>x</string></plist>\n" + QByteArray(7, '\0')},
        {"a NUL byte in a text", kHead + "<plist><string>x" + QByteArray(1, '\0') + "y</string></plist>\n"},
        {"bytes that are no text in the encoding they look like",
         QByteArray("<\0\0\0\0\0\0\0msion=\"1.0\"?>\n<plist><string>x</string></plist>\n", 51)},
        {"nothing", ""},
        {"not XML", "hello"},
        {"UTF-16", QByteArray("\xFF\xFE<\0p\0/\0>\0", 10)},
    };
    // Compared exactly, leading white space included, so a case added here must not depend on how
    // far the text reader has read ahead.
    for (const Case& c : cases)
        expectSameNodes(c.xml, c.what);
}

TEST(XmlNodeWalkTest, GivesTheTextReadersNodesForEveryFixture)
{
    const QDir dir(QStringLiteral(SONGSIEVE_FIXTURES));
    const QStringList names = dir.entryList({QStringLiteral("*.xml")}, QDir::Files);
    // With a wrong directory the loop would have nothing to do and the test would pass without
    // comparing a single file.
    ASSERT_FALSE(names.isEmpty());
    for (const QString& name : names) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        expectSameNodes(file.readAll(), name.toStdString());
    }
}

// Random documents built from the pieces that make text runs and white space tricky, at sizes
// that put runs across the pieces the parser is fed.
TEST(XmlNodeWalkTest, GivesTheTextReadersNodesForRandomDocuments)
{
    // Every piece is complete in itself except the two dict tags, which the loop below has to
    // balance. The runs of 400 and 1000 bytes make the documents long enough for a text to be
    // split between two feeds.
    const std::vector<QByteArray> pieces = {
        " ", "\n", "\t", "\r\n", "x", "Name", "&amp;", "&#32;", "&#xE9;", "<![CDATA[ ]]>", "<![CDATA[y]]>",
        "<!-- c -->", "<?pi?>", "<key>k</key>", "<string>s</string>", "<string></string>", "<true/>",
        "<dict>", "</dict>", QByteArray(400, ' '), QByteArray(1000, 'z'),
    };
    // The fixed seed gives the same documents in each run, so the round named in a failure can be
    // repeated.
    QRandomGenerator random(7);
    for (int round = 0; round < 300; ++round) {
        QByteArray body;
        int open = 0;
        // From 0 to 199 pieces. Even if all of them opened a dict, the depth would be 200 with the
        // plist element, below the 256 levels tested above, so nesting alone cannot make a round
        // fail.
        const int count = int(random.bounded(200));
        for (int i = 0; i < count; ++i) {
            const QByteArray& piece = pieces[size_t(random.bounded(int(pieces.size())))];
            if (piece == "</dict>") {
                // An end tag with nothing open is left out, since it would close the plist element
                // and break the document.
                if (open == 0)
                    continue;
                --open;
            } else if (piece == "<dict>") {
                ++open;
            }
            body += piece;
        }
        // Closes what is still open, so that every document is well formed and is compared to its
        // end.
        while (open-- > 0)
            body += "</dict>";
        const QByteArray xml = kHead + "<plist>" + body + "</plist>\n";
        expectSameNodes(xml, "round " + std::to_string(round), false);
        // Stops at the first round that differs, because the later ones would only bury its
        // message.
        if (::testing::Test::HasFailure())
            return;
    }
}

} // namespace
} // namespace songsieve::testing
