// SPDX-License-Identifier: MIT
#include "platform/scripting.h"

namespace songsieve {

// Escaping and its inverse work character by character: a"b becomes a\"b and back. When
// unescaping, a backslash at the very end has nothing to protect and is kept as it is.
QString escapeForStringLiteral(const QString& value)
{
    QString out;
    out.reserve(value.size() + 8);
    for (QChar c : value) {
        if (c == u'\\' || c == u'"')
            out += u'\\';
        out += c;
    }
    return out;
}

QString unescapeStringLiteral(QStringView content)
{
    QString out;
    out.reserve(content.size());
    for (qsizetype i = 0; i < content.size(); ++i) {
        if (content[i] == u'\\' && i + 1 < content.size())
            ++i;
        out += content[i];
    }
    return out;
}

} // namespace songsieve
