// SPDX-License-Identifier: MIT
#pragma once
// Running script texts on behalf of iTunes and the Finder. No result is the only failure signal.

#include "platform/script_value.h"

#include <QString>
#include <optional>

namespace songsieve {

class ScriptRunner {
public:
    virtual ~ScriptRunner() = default;
    // Runs one script text synchronously on the calling thread; safe to call from any thread.
    virtual std::optional<ScriptValue> run(const QString& source) = 0;
};

// The content of a string literal: each backslash and double quote preceded by a backslash.
QString escapeForStringLiteral(const QString& value);
// The inverse, for the side that reads the literal back.
QString unescapeStringLiteral(QStringView content);

} // namespace songsieve
