// SPDX-License-Identifier: MIT
#pragma once
// A walk over an XML file that hands out the nodes the library reader acts on, in document order, as
// libxml2's text reader with the options NOERROR, NOWARNING, NOBLANKS and NOCDATA presents them:
// element starts, element ends (none for an empty element such as <true/>), text and entity
// references left unexpanded. Text is one node per run of character data between two pieces of
// markup (CDATA sections, character references and the predefined entities are part of the run);
// a run of nothing but XML white space is no text node (the reader calls those white space).
// Comments, processing instructions and the document type are passed over.
//
// It is driven by libxml2's SAX2 push parser, fed the file in large pieces: no tree is built, so it
// costs a fraction of the text reader's walk and keeps only a piece of the file in memory. No
// network, no DTD loading, no entity substitution: the file is outside input.

#include <QString>

#include <cstddef>
#include <functional>
#include <sys/types.h>

namespace songsieve {

enum class XmlNodeKind : unsigned char { ElementStart, ElementEnd, Text, EntityReference };

struct XmlNode {
    XmlNodeKind kind;
    // ElementStart, ElementEnd and EntityReference: the name (an element's qualified name); Text: the
    // text. Not NUL-terminated; valid during the call only.
    const char* text;
    size_t length;
    // The line the parser is at.
    int line;
};

struct XmlWalkResult {
    enum class Outcome { Ended, Stopped, Failed, CannotOpen } outcome = Outcome::Ended;
    QString error; // Failed: libxml2's message
    int errorLine = 0;
};

// Walks the file at `path`, calling `onNode` for each node; `onNode` returns false to stop the walk.
// An exception thrown by `onNode` stops the walk and is rethrown by walkXmlFile, once libxml2 has
// been left. `onOpen`, when given, is called once the file is open, before the first node. A file
// whose size or modification time changed while it was read (written over in place) fails.
XmlWalkResult walkXmlFile(const QByteArray& path, const std::function<bool(const XmlNode&)>& onNode,
                          const std::function<void()>& onOpen = {});
// The same over bytes in memory.
XmlWalkResult walkXmlBytes(const char* data, size_t size, const std::function<bool(const XmlNode&)>& onNode);
// The same over the bytes `read` gives: it fills up to `size` bytes of `data` and returns how many it
// gave, 0 at the end, -1 on a failure to read (errno set).
XmlWalkResult walkXmlStream(const std::function<ssize_t(char* data, size_t size)>& read,
                            const std::function<bool(const XmlNode&)>& onNode);

} // namespace songsieve
