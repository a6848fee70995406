#pragma once
// A property-list file as a tree of elements, read and written back without losing anything: every
// element keeps its name, its order and its text, whatever its declared type, so a value that is not
// of its declared type stays as it was written.
//
// Reading uses libxml2's text reader without network access, without loading the DTD and without
// expanding entities: the file is outside input.

#include <QByteArray>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

namespace songsieve {

struct PlistNode {
    QString name;                  // element name: "dict", "array", "key", "string", "integer", "true", ...
    QString text;                  // the text of a scalar element, joined from its text nodes
    std::vector<PlistNode> children;
    std::vector<std::pair<QString, QString>> attributes; // kept for the root element
    bool emptyElement = false;     // written as one self-closing tag (<true/>, <dict/>)

    bool isContainer() const { return !children.empty() || name == u"dict" || name == u"array" || name == u"plist"; }

    // In a dict: the value that follows the first key equal to `key` in any letter case; null when none.
    const PlistNode* value(QStringView key) const;
    PlistNode* value(QStringView key);
    // The text of that value, or empty.
    QString valueText(QStringView key) const;
};

struct PlistDocument {
    PlistNode root;        // the root element ("plist")
    bool hasDoctype = false;
};

// Reads a file; none when it cannot be opened or is not a well-formed XML document, with the reason
// in one line: the system's ("No such file or directory", "Permission denied", "Is a directory") or
// libxml2's, with its line ("line 3: Premature end of data in tag dict line 2"). The reason does not
// name the file.
std::optional<PlistDocument> readPlistTree(const QString& path, QString* error = nullptr);
QByteArray writePlistTree(const PlistDocument& document);

} // namespace songsieve
