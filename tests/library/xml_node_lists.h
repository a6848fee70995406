// SPDX-License-Identifier: MIT
#pragma once
// The nodes of a document as libxml2's text reader (with the library reader's options, 16736) and the
// SAX walk hand them out, one line per node, and where the two differ: for the walk's test and its
// fuzz target.

#include "library/xml_node_walk.h"

#include <QByteArray>

#include <libxml/xmlreader.h>

#include <algorithm>
#include <string>
#include <vector>

namespace songsieve::testing {

// One node as a line: its kind and its name or text. An error ends the list with "error".
using NodeList = std::vector<std::string>;

inline void ignoreError(void*, xmlErrorPtr) {}

inline NodeList byTextReader(const QByteArray& xml)
{
    NodeList nodes;
    xmlTextReaderPtr reader = xmlReaderForMemory(xml.constData(), int(xml.size()), nullptr, nullptr, 16736);
    if (!reader)
        return {"error"};
    xmlTextReaderSetStructuredErrorHandler(reader, ignoreError, nullptr);
    for (;;) {
        const int result = xmlTextReaderRead(reader);
        if (result == 0)
            break;
        if (result < 0) {
            nodes.push_back("error");
            break;
        }
        const int type = xmlTextReaderNodeType(reader);
        const char* name = reinterpret_cast<const char*>(xmlTextReaderConstName(reader));
        const char* value = reinterpret_cast<const char*>(xmlTextReaderConstValue(reader));
        if (type == 1)
            nodes.push_back(std::string("start ") + name);
        else if (type == 15)
            nodes.push_back(std::string("end ") + name);
        else if (type == 3)
            nodes.push_back(std::string("text ") + (value ? value : ""));
        else if (type == 5) {
            nodes.push_back(std::string("entity ") + name);
            break; // the library walk ends there
        }
    }
    xmlFreeTextReader(reader);
    return nodes;
}

inline NodeList bySaxWalk(const QByteArray& xml)
{
    NodeList nodes;
    const XmlWalkResult result = walkXmlBytes(xml.constData(), size_t(xml.size()), [&](const XmlNode& node) {
        const std::string text(node.text, node.length);
        switch (node.kind) {
        case XmlNodeKind::ElementStart: nodes.push_back("start " + text); break;
        case XmlNodeKind::ElementEnd: nodes.push_back("end " + text); break;
        case XmlNodeKind::Text: nodes.push_back("text " + text); break;
        case XmlNodeKind::EntityReference: nodes.push_back("entity " + text); return false;
        }
        return true;
    });
    if (result.outcome == XmlWalkResult::Outcome::Failed || result.outcome == XmlWalkResult::Outcome::CannotOpen)
        nodes.push_back("error");
    return nodes;
}

inline std::string shortly(const std::string& s) { return s.size() > 60 ? s.substr(0, 60) + "..." : s; }

// The first place where the walk differs from the reference, or "" when it does not. The text reader
// may stop a little before the point of an error (it reads ahead); up to there both give the same
// nodes, and both end with the error (or the walk with an entity reference met before it).
inline std::string firstDifference(const NodeList& walked, const NodeList& reference)
{
    const bool failed = !reference.empty() && reference.back() == "error";
    const size_t common = failed ? reference.size() - 1 : std::max(walked.size(), reference.size());
    for (size_t i = 0; i < common; ++i) {
        const std::string w = i < walked.size() ? walked[i] : "(none)";
        if (w != reference[i])
            return "node " + std::to_string(i) + ": walked \"" + shortly(w) + "\", reference \"" + shortly(reference[i]) + "\"";
    }
    // An entity reference ends the library reader's walk as an error does.
    if (failed && (walked.empty() || (walked.back() != "error" && walked.back().rfind("entity ", 0) != 0)))
        return "the reference fails, the walk does not";
    return {};
}

// White space at the start of a text: the text reader's parser drops white space followed by a CDATA
// section or a reference when it finds no text among the element's children, and the reader frees
// children it has passed while the parser goes on, so whether it drops it depends on how far apart
// the two are. The library reader trims its values.
inline NodeList withoutLeadingSpace(NodeList nodes)
{
    for (std::string& node : nodes)
        if (node.rfind("text ", 0) == 0)
            node = "text " + node.substr(node.find_first_not_of(" \t\r\n", 5) == std::string::npos
                                             ? node.size()
                                             : node.find_first_not_of(" \t\r\n", 5));
    return nodes;
}

} // namespace songsieve::testing
