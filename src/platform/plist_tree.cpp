/*
 * Turns an XML property list into a tree of nodes and such a tree back into text. Reading pulls
 * events from libxml2 in one pass, with a stack of the open elements that tells where the next
 * element or text belongs; the first error reported on the way becomes the one-line reason for a
 * failure. Writing recurses over the tree and gives each node a line of its own, a line shared
 * with its key, or an indented block. A dictionary is a plain child list with each value right
 * after its key, so file order survives and a lookup is a linear scan.
 */
#include "platform/plist_tree.h"

#include <QFile>
#include <libxml/xmlerror.h>
#include <libxml/xmlreader.h>

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace songsieve {

namespace {

// Goes by the name alone, unlike PlistNode::isContainer(), which also counts a node that has
// children.
bool isContainerName(QStringView name) { return name == u"dict" || name == u"array" || name == u"plist"; }

// One body for the const and the mutable lookup: the constness of Node carries over to the
// children and to the returned pointer. A key directly followed by another key has no value and is
// passed over: in key A, key B, string x, looking up A gives null and B gives x. The bound is
// written i + 1 < size, since size - 1 would wrap around for an empty dictionary.
template <typename Node>
Node* findValue(Node& dict, QStringView key)
{
    auto& children = dict.children;
    for (size_t i = 0; i + 1 < children.size(); ++i) {
        if (children[i].name == u"key" && children[i + 1].name != u"key"
            && QStringView(children[i].text).compare(key, Qt::CaseInsensitive) == 0)
            return &children[i + 1];
    }
    return nullptr;
}

// libxml2 hands out its text as UTF-8 whatever encoding the file declares. Null gives a null
// string, so callers can append the result unchecked.
QString fromXml(const xmlChar* text) { return text ? QString::fromUtf8(reinterpret_cast<const char*>(text)) : QString(); }

// Why a file cannot be opened for reading, in the system's words; empty when it can.
QString whyNotReadable(const QByteArray& encodedPath)
{
    const int fd = ::open(encodedPath.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QString::fromStdString(std::generic_category().message(errno));
    // Opening a directory read-only succeeds, so only its type gives it away. The size counts for
    // regular files alone, because pipes and devices report 0 as well. When fstat fails the file
    // passes here, and the parser decides.
    struct stat st {};
    const bool known = ::fstat(fd, &st) == 0;
    ::close(fd);
    if (known && S_ISDIR(st.st_mode))
        return QString::fromStdString(std::generic_category().message(EISDIR));
    if (known && S_ISREG(st.st_mode) && st.st_size == 0)
        return QStringLiteral("the file is empty");
    return QString();
}

// The first error libxml2 reports while reading, as its own words with the line; the later ones
// follow from it.
struct FirstError {
    QString text;
    static void capture(void* self, xmlErrorPtr error)
    {
        auto& first = static_cast<FirstError*>(self)->text;
        // Warnings are ignored, and once a text is stored it stays. An error without a message
        // leaves the slot free for the next one.
        if (!first.isEmpty() || !error || error->level < XML_ERR_ERROR)
            return;
        const QString message = error->message ? QString::fromUtf8(error->message).simplified() : QString();
        if (message.isEmpty())
            return;
        // The number is filled in before the message, so a "%1" inside the message is not taken
        // for a placeholder.
        first = error->line > 0 ? QStringLiteral("line %1: %2").arg(error->line).arg(message) : message;
    }
    QString reason() const
    {
        if (!text.isEmpty())
            return text;
        // Reached when the handler caught nothing, as when no reader could be created. This error
        // is libxml2's own state and outlives a parse, hence the reset before each read.
        const xmlError* last = xmlGetLastError();
        if (last && last->message)
            return QString::fromUtf8(last->message).simplified();
        return QStringLiteral("it is not well-formed XML");
    }
};

void appendEscaped(QByteArray& out, const QString& text, bool attribute)
{
    const QByteArray utf8 = text.toUtf8();
    out.reserve(out.size() + utf8.size());
    // Going byte by byte is sound in UTF-8: the bytes of a multi-byte character are all 0x80 or
    // above and match none of these cases.
    for (char c : utf8) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '\r': out += "&#13;"; break; // a bare CR would come back as a line feed
        case '"':
            if (attribute) { out += "&quot;"; break; }
            out += c;
            break;
        default: out += c;
        }
    }
}

void appendIndent(QByteArray& out, int depth)
{
    for (int i = 0; i < depth; ++i)
        out += '\t';
}

void appendOpenTag(QByteArray& out, const PlistNode& node, bool selfClosing)
{
    out += '<';
    out += node.name.toUtf8();
    for (const auto& [name, value] : node.attributes) {
        out += ' ';
        out += name.toUtf8();
        out += "=\"";
        appendEscaped(out, value, true);
        out += '"';
    }
    out += selfClosing ? "/>" : ">";
}

void appendScalar(QByteArray& out, const PlistNode& node)
{
    // The self-closing form needs both the flag and an empty text. <true/> comes back as it was,
    // <string></string> keeps its two tags, and a node read as <string/> that was given a text
    // since is written with two tags, so the text is not lost.
    if (node.emptyElement && node.text.isEmpty()) {
        appendOpenTag(out, node, true);
        return;
    }
    appendOpenTag(out, node, false);
    appendEscaped(out, node.text, false);
    out += "</";
    out += node.name.toUtf8();
    out += '>';
}

// Declared ahead because appendChildren and appendNode call each other, one level deeper each
// time.
void appendNode(QByteArray& out, const PlistNode& node, int depth);

void appendChildren(QByteArray& out, const PlistNode& node, int depth)
{
    const bool dict = node.name == u"dict";
    for (size_t i = 0; i < node.children.size(); ++i) {
        const PlistNode& child = node.children[i];
        // In a dictionary a key and a scalar value share a line, as the library file writes them.
        if (dict && child.name == u"key" && i + 1 < node.children.size() && node.children[i + 1].name != u"key"
            && !node.children[i + 1].isContainer()) {
            appendIndent(out, depth);
            appendScalar(out, child);
            appendScalar(out, node.children[i + 1]);
            out += '\n';
            // The value is already written, so it is stepped over. Key Rating with integer 80
            // gives the single line <key>Rating</key><integer>80</integer>; a key before a dict or
            // an array, or before another key, falls through and takes a line of its own.
            ++i;
            continue;
        }
        appendNode(out, child, depth);
    }
}

void appendNode(QByteArray& out, const PlistNode& node, int depth)
{
    appendIndent(out, depth);
    if (!node.isContainer()) {
        appendScalar(out, node);
        out += '\n';
        return;
    }
    if (node.emptyElement && node.children.empty()) {
        appendOpenTag(out, node, true);
        out += '\n';
        return;
    }
    appendOpenTag(out, node, false);
    out += '\n';
    // The root's dictionary is not indented.
    appendChildren(out, node, node.name == u"plist" ? depth : depth + 1);
    appendIndent(out, depth);
    out += "</";
    out += node.name.toUtf8();
    out += ">\n";
}

} // namespace

const PlistNode* PlistNode::value(QStringView key) const { return findValue(*this, key); }
PlistNode* PlistNode::value(QStringView key) { return findValue(*this, key); }

// An absent key, an empty scalar and a dict or array all give an empty text here; value() tells
// them apart.
QString PlistNode::valueText(QStringView key) const
{
    const PlistNode* node = value(key);
    return node ? node->text : QString();
}

std::optional<PlistDocument> readPlistTree(const QString& path, QString* error)
{
    auto fail = [error](const QString& reason) -> std::optional<PlistDocument> {
        if (error)
            *error = reason;
        return std::nullopt;
    };
    // No network, no DTD loading, no entity expansion: none of XML_PARSE_NOENT, XML_PARSE_DTDLOAD,
    // XML_PARSE_DTDATTR or XML_PARSE_DTDVALID.
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    const QByteArray encodedPath = QFile::encodeName(path);
    if (const QString why = whyNotReadable(encodedPath); !why.isEmpty())
        return fail(why);
    // Clears what an earlier parse on this thread left, which reason() could otherwise report for
    // this file.
    xmlResetLastError();
    xmlTextReaderPtr reader = xmlReaderForFile(encodedPath.constData(), nullptr, options);
    if (!reader)
        return fail(FirstError{}.reason());
    FirstError firstError;
    xmlTextReaderSetStructuredErrorHandler(reader, &FirstError::capture, &firstError);

    PlistDocument document;
    bool haveRoot = false;
    bool rootClosed = false;
    // The path from the root to the element being read. The pointers stay valid while children are
    // added: a new sibling is pushed only after the one before it was closed and popped, so a
    // vector that reallocates holds no element that is still open.
    std::vector<PlistNode*> open;
    int rc;
    while ((rc = xmlTextReaderRead(reader)) == 1) {
        switch (xmlTextReaderNodeType(reader)) {
        case XML_READER_TYPE_ELEMENT: {
            if (rootClosed)
                break;
            PlistNode node;
            node.name = fromXml(xmlTextReaderConstName(reader));
            // Asked before the attributes are visited, because on an attribute the reader would
            // answer for the attribute instead of the element.
            node.emptyElement = xmlTextReaderIsEmptyElement(reader) == 1;
            PlistNode* placed;
            if (!haveRoot) {
                while (xmlTextReaderMoveToNextAttribute(reader) == 1)
                    node.attributes.emplace_back(fromXml(xmlTextReaderConstName(reader)),
                                                 fromXml(xmlTextReaderConstValue(reader)));
                xmlTextReaderMoveToElement(reader);
                document.root = std::move(node);
                placed = &document.root;
                haveRoot = true;
            } else if (!open.empty()) {
                open.back()->children.push_back(std::move(node));
                placed = &open.back()->children.back();
            } else {
                break;
            }
            // The reader sends no end event for a self-closing tag. Pushed on the stack, <true/>
            // would never be popped and would swallow the elements after it.
            if (placed->emptyElement) {
                if (placed == &document.root)
                    rootClosed = true;
            } else {
                open.push_back(placed);
            }
            break;
        }
        case XML_READER_TYPE_END_ELEMENT:
            if (!open.empty()) {
                open.pop_back();
                if (open.empty())
                    rootClosed = true;
            }
            break;
        case XML_READER_TYPE_TEXT:
        case XML_READER_TYPE_CDATA:
        case XML_READER_TYPE_WHITESPACE:
        case XML_READER_TYPE_SIGNIFICANT_WHITESPACE:
            // Text counts inside scalar elements only; the white space between elements is layout.
            if (!open.empty() && !isContainerName(open.back()->name))
                open.back()->text += fromXml(xmlTextReaderConstValue(reader));
            break;
        case XML_READER_TYPE_DOCUMENT_TYPE:
            document.hasDoctype = true;
            break;
        default:
            break; // entity references stay unexpanded; comments and processing instructions are dropped
        }
    }
    xmlFreeTextReader(reader);
    // An error may show up only at the last line, after most of the tree is built; that partial
    // tree is dropped, so the caller gets a whole document or none.
    if (rc < 0)
        return fail(firstError.reason());
    if (!haveRoot)
        return fail(QStringLiteral("it holds no XML element"));
    return document;
}

// The tree records only that there was a document type, so the declaration written is this fixed
// one. The output is UTF-8 whatever the encoding read.
QByteArray writePlistTree(const PlistDocument& document)
{
    QByteArray out;
    out.reserve(1 << 16);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    if (document.hasDoctype)
        out += "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
               "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n";
    appendNode(out, document.root, 0);
    return out;
}

} // namespace songsieve
