// SPDX-License-Identifier: MIT
#pragma once
// The result of a script: a text, an integer, a date item (8 raw bytes), a list, or missing value.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <memory>
#include <vector>

namespace songsieve {

class ScriptValue {
public:
    enum class Kind { Text, Integer, Date, List, Missing };

    static ScriptValue text(QString value);
    static ScriptValue integer(qint64 value);
    static ScriptValue date(QByteArray eightBytes);
    static ScriptValue list(std::vector<ScriptValue> items);
    static ScriptValue missing(); // iTunes' missing value; its text is "msng"

    Kind kind() const { return kind_; }
    // The value as text: texts as they are, integers in decimal, missing value as "msng", a list as
    // the text of its only item when it has one; empty otherwise.
    QString stringValue() const;
    // The value as a 32-bit integer (texts by the integer reading; 0 where there is none).
    qint32 int32Value() const;
    // Number of items of a list (0 for anything else).
    int numberOfItems() const;
    // Item of a list counted from 1; a missing value when out of range.
    const ScriptValue& item(int indexFromOne) const;
    // The raw bytes of a date item (empty for anything else).
    QByteArray bytes() const;
    const std::vector<ScriptValue>& items() const { return items_; }

private:
    Kind kind_ = Kind::Missing;
    QString text_;
    qint64 integer_ = 0;
    QByteArray bytes_;
    std::vector<ScriptValue> items_;
};

// The date item's bytes: a signed 64-bit big-endian count of seconds since 1904-01-01 00:00:00 UTC.
QByteArray encodeScriptDate(const QDateTime& instant);
QDateTime decodeScriptDate(const QByteArray& eightBytes);

} // namespace songsieve
