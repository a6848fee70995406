// SPDX-License-Identifier: MIT
#include "library/xml_node_walk.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace songsieve {

namespace {

// The options of the library walk: no messages, white-space-only text dropped, CDATA read as text;
// and never the network.
constexpr int kWalkOptions =
    XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOBLANKS | XML_PARSE_NOCDATA | XML_PARSE_NONET;
// The pieces the push parser is fed. (The push parser, as the text reader uses it, also finds what
// follows the document's end, a NUL byte too, where the pull parser takes a NUL for the end.)
constexpr size_t kPieceBytes = 256 * 1024;

bool isBlank(const std::string& text)
{
    for (const char c : text)
        if (!(c == ' ' || c == '\t' || c == '\n' || c == '\r'))
            return false;
    return true;
}

struct Walker {
    xmlParserCtxtPtr ctxt = nullptr;
    const std::function<bool(const XmlNode&)>* onNode = nullptr;
    std::string text;           // the run of character data not handed out yet
    std::vector<char> empty;    // per open element: written as an empty-element tag
    // Per open element, what libxml2's blank test asks of the tree the text reader builds: its name,
    // whether it has children and whether its first and last are text. The parser is pointed at the
    // innermost (ctxt->node), so that it tells white space between elements from text as the text
    // reader's parser does.
    std::vector<xmlNode> open;
    xmlNode textChild{};
    xmlNode otherChild{};
    std::string name;           // scratch for qualified names
    std::exception_ptr thrown;
    bool stopped = false;       // by onNode, or by what it threw
    bool failed = false;        // libxml2 reported an error
    QString error;
    int errorLine = 0;

    bool active() const { return !stopped && !failed; }

    void halt()
    {
        stopped = true;
        xmlStopParser(ctxt);
    }

    void deliver(XmlNodeKind kind, const char* data, size_t length)
    {
        try {
            if (!(*onNode)(XmlNode{kind, data, length, ctxt->input ? ctxt->input->line : 0}))
                halt();
        } catch (...) {
            thrown = std::current_exception();
            halt();
        }
    }

    // Ends the walk as a fatal error of the parser would.
    void fail(const char* message)
    {
        if (!active())
            return;
        failed = true;
        error = QString::fromUtf8(message);
        errorLine = ctxt->input ? ctxt->input->line : 0;
        xmlStopParser(ctxt);
    }

    void setCurrent() { ctxt->node = open.empty() ? nullptr : &open.back(); }

    // A child node other than text joins the innermost element.
    void addOtherChild()
    {
        if (open.empty())
            return;
        xmlNode& parent = open.back();
        if (!parent.children)
            parent.children = &otherChild;
        parent.last = &otherChild;
    }

    void addText()
    {
        if (open.empty())
            return;
        xmlNode& parent = open.back();
        if (!parent.children)
            parent.children = &textChild;
        parent.last = &textChild;
    }

    void flushText()
    {
        if (text.empty())
            return;
        if (!isBlank(text))
            deliver(XmlNodeKind::Text, text.data(), text.size());
        text.clear();
    }

    const std::string& qualified(const xmlChar* localname, const xmlChar* prefix)
    {
        name.clear();
        if (prefix) {
            name.append(reinterpret_cast<const char*>(prefix));
            name.push_back(':');
        }
        name.append(reinterpret_cast<const char*>(localname));
        return name;
    }

    void startElement(const xmlChar* localname, const xmlChar* prefix)
    {
        flushText();
        if (!active())
            return;
        // As the text reader tells an empty element: the parser stands at its "/>".
        const xmlChar* cur = ctxt->input ? ctxt->input->cur : nullptr;
        empty.push_back(cur && cur[0] == '/' && cur[1] == '>');
        // The limits the text reader's tree has: no deeper than libxml2's default depth.
        if (open.size() > xmlParserMaxDepth) {
            fail("Excessive depth in document: 256 use XML_PARSE_HUGE option");
            return;
        }
        addOtherChild();
        xmlNode frame{};
        frame.type = XML_ELEMENT_NODE;
        frame.name = localname;
        open.push_back(frame);
        setCurrent();
        const std::string& n = qualified(localname, prefix);
        deliver(XmlNodeKind::ElementStart, n.data(), n.size());
    }

    void endElement(const xmlChar* localname, const xmlChar* prefix)
    {
        flushText();
        if (!active())
            return;
        const bool wasEmpty = !empty.empty() && empty.back();
        if (!empty.empty())
            empty.pop_back();
        if (!open.empty())
            open.pop_back();
        setCurrent();
        if (wasEmpty)
            return;
        const std::string& n = qualified(localname, prefix);
        deliver(XmlNodeKind::ElementEnd, n.data(), n.size());
    }

    void characters(const xmlChar* ch, int len)
    {
        if (active() && len > 0) {
            // ... and no text node longer than libxml2's default limit.
            if (text.size() + size_t(len) > XML_MAX_TEXT_LENGTH) {
                fail("xmlSAX2Characters: huge text node");
                return;
            }
            text.append(reinterpret_cast<const char*>(ch), size_t(len));
            addText();
        }
    }

    // Comments and processing instructions end a run of text.
    void otherNode()
    {
        flushText();
        addOtherChild();
    }

    void reference(const xmlChar* n)
    {
        flushText();
        if (!active())
            return;
        addOtherChild();
        const char* s = reinterpret_cast<const char*>(n ? n : BAD_CAST "");
        deliver(XmlNodeKind::EntityReference, s, std::strlen(s));
    }

    void raised(const xmlError* e)
    {
        // A fatal error ends the walk where it is met, and nothing after it is handed out; the text
        // reader goes on after other errors (an undeclared entity, an unbound prefix) too.
        if (!e || e->level < XML_ERR_FATAL || failed || stopped)
            return;
        failed = true;
        error = QString::fromUtf8(e->message ? e->message : "not well-formed").trimmed();
        errorLine = e->line;
    }
};

// The callbacks see the walk's own parser context; libxml2's parse of an entity's replacement text
// comes with a context of its own, whose nodes are not the document's.
Walker* walkerOf(void* ctx)
{
    auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    auto* w = ctxt ? static_cast<Walker*>(ctxt->_private) : nullptr;
    return w && w->ctxt == ctxt ? w : nullptr;
}

void onStart(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar*, int, const xmlChar**, int, int,
             const xmlChar**)
{
    if (Walker* w = walkerOf(ctx))
        w->startElement(localname, prefix);
}

void onEnd(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar*)
{
    if (Walker* w = walkerOf(ctx))
        w->endElement(localname, prefix);
}

void onCharacters(void* ctx, const xmlChar* ch, int len)
{
    if (Walker* w = walkerOf(ctx))
        w->characters(ch, len);
}

void onReference(void* ctx, const xmlChar* name)
{
    if (Walker* w = walkerOf(ctx))
        w->reference(name);
}

// White space that libxml2's blank test finds between elements: the text reader drops it.
void onBlank(void*, const xmlChar*, int) {}

void onComment(void* ctx, const xmlChar*)
{
    if (Walker* w = walkerOf(ctx))
        w->otherNode();
}

void onInstruction(void* ctx, const xmlChar*, const xmlChar*)
{
    if (Walker* w = walkerOf(ctx))
        w->otherNode();
}

void onError(void* ctx, xmlErrorPtr error)
{
    // Errors of an entity's own parse count too.
    auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    if (auto* w = ctxt ? static_cast<Walker*>(ctxt->_private) : nullptr)
        w->raised(error);
}

void ignoreLocator(void*, xmlSAXLocatorPtr) {}

// libxml2's own handlers for the document and its type (so that declared entities are known), ours
// for the content.
void installHandlers(xmlSAXHandler& h)
{
    h.startElementNs = onStart;
    h.endElementNs = onEnd;
    h.startElement = nullptr;
    h.endElement = nullptr;
    h.characters = onCharacters;
    h.cdataBlock = onCharacters;
    h.ignorableWhitespace = onBlank;
    h.reference = onReference;
    h.comment = onComment;
    h.processingInstruction = onInstruction;
    h.setDocumentLocator = ignoreLocator;
    h.serror = onError;
    h.warning = nullptr;
    h.error = nullptr;
    h.fatalError = nullptr;
}

// Feeds the parser piece by piece from `next` (which returns the bytes it read, 0 at the end, -1 on
// a failure to read).
template <typename Next>
XmlWalkResult run(const char* filename, const std::function<bool(const XmlNode&)>& onNode, Next next)
{
    XmlWalkResult result;
    std::vector<char> piece(kPieceBytes);
    // The first bytes tell the parser the encoding.
    ssize_t got = next(piece.data(), 4);
    if (got < 0) {
        result.outcome = XmlWalkResult::Outcome::Failed;
        result.error = QString::fromLocal8Bit(std::strerror(errno));
        return result;
    }

    xmlSAXHandler handler;
    std::memset(&handler, 0, sizeof handler);
    xmlSAXVersion(&handler, 2);
    installHandlers(handler);
    Walker walker;
    walker.onNode = &onNode;
    xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(&handler, nullptr, piece.data(), int(got), filename);
    if (!ctxt)
        throw std::bad_alloc();
    ctxt->_private = &walker;
    walker.ctxt = ctxt;
    xmlCtxtUseOptions(ctxt, kWalkOptions);
    // The options put back libxml2's handlers for white space and CDATA.
    installHandlers(*ctxt->sax);
    walker.textChild.type = XML_TEXT_NODE;
    walker.otherChild.type = XML_COMMENT_NODE;
    walker.open.reserve(64);

    bool readFailed = false;
    // What the parser says of each piece, as the text reader takes it: an error that is not fatal
    // (the input's encoding failing, say) ends the reading too.
    int parsed = 0;
    if (got > 0) {
        while (walker.active() && parsed == 0) {
            got = next(piece.data(), piece.size());
            if (got < 0) {
                readFailed = true;
                break;
            }
            if (got == 0)
                break;
            parsed = xmlParseChunk(ctxt, piece.data(), int(got), 0);
        }
    }
    if (walker.active() && !readFailed && parsed == 0)
        parsed = xmlParseChunk(ctxt, nullptr, 0, 1);
    const bool wellFormed = ctxt->wellFormed != 0 && parsed == 0;
    const xmlError* last = xmlCtxtGetLastError(ctxt);
    if (!walker.failed && !walker.stopped && (!wellFormed || readFailed)) {
        walker.failed = true;
        walker.error = readFailed ? QString::fromLocal8Bit(std::strerror(errno))
                                  : QString::fromUtf8(last && last->message ? last->message : "not well-formed").trimmed();
        walker.errorLine = last ? last->line : 0;
    }
    ctxt->node = nullptr;
    if (ctxt->myDoc)
        xmlFreeDoc(ctxt->myDoc);
    ctxt->myDoc = nullptr;
    xmlFreeParserCtxt(ctxt);

    if (walker.thrown)
        std::rethrow_exception(walker.thrown);
    if (walker.stopped) {
        result.outcome = XmlWalkResult::Outcome::Stopped;
    } else if (walker.failed) {
        result.outcome = XmlWalkResult::Outcome::Failed;
        result.error = walker.error;
        result.errorLine = walker.errorLine;
    }
    return result;
}

} // namespace

XmlWalkResult walkXmlFile(const QByteArray& path, const std::function<bool(const XmlNode&)>& onNode,
                          const std::function<void()>& onOpen)
{
    xmlInitParser();
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        XmlWalkResult result;
        result.outcome = XmlWalkResult::Outcome::CannotOpen;
        return result;
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat before {};
    const bool statted = ::fstat(fd, &before) == 0;
    if (onOpen)
        onOpen();
    // The file is read a megabyte at a time.
    std::vector<char> buffer(1 << 20);
    size_t at = 0, filled = 0;
    XmlWalkResult result = run(path.constData(), onNode, [&](char* data, size_t size) -> ssize_t {
        if (at == filled) {
            ssize_t n;
            do
                n = ::read(fd, buffer.data(), buffer.size());
            while (n < 0 && errno == EINTR);
            if (n < 0)
                return -1;
            at = 0;
            filled = size_t(n);
        }
        const size_t n = std::min(size, filled - at);
        std::memcpy(data, buffer.data() + at, n);
        at += n;
        return ssize_t(n);
    });
    // A file written over in place while it was read may have been read partly as it was and partly
    // as it is: nothing of such a walk is trusted.
    struct stat after {};
    if (result.outcome == XmlWalkResult::Outcome::Ended &&
        (!statted || ::fstat(fd, &after) != 0 || after.st_size != before.st_size ||
         after.st_mtim.tv_sec != before.st_mtim.tv_sec || after.st_mtim.tv_nsec != before.st_mtim.tv_nsec)) {
        result.outcome = XmlWalkResult::Outcome::Failed;
        result.error = QStringLiteral("the file changed while it was read");
        result.errorLine = 0;
    }
    return result;
}

XmlWalkResult walkXmlBytes(const char* data, size_t size, const std::function<bool(const XmlNode&)>& onNode)
{
    xmlInitParser();
    size_t at = 0;
    return run(nullptr, onNode, [&](char* out, size_t want) -> ssize_t {
        const size_t n = std::min(want, size - at);
        std::memcpy(out, data + at, n);
        at += n;
        return ssize_t(n);
    });
}

XmlWalkResult walkXmlStream(const std::function<ssize_t(char*, size_t)>& read,
                            const std::function<bool(const XmlNode&)>& onNode)
{
    xmlInitParser();
    return run(nullptr, onNode, read);
}

} // namespace songsieve
