// SPDX-License-Identifier: MIT
#include "platform/script_value.h"

#include "core/conversions.h"

#include <QDateTime>
#include <QtEndian>

namespace songsieve {

// Holds one script result as a tagged value: the factories set the kind and the one field that
// belongs to it, and the readers choose by kind. A default-constructed value is Missing. Readers
// don't fail on a kind that doesn't fit but return an empty or zero value. Dates stay raw bytes
// until stringValue decodes them.
ScriptValue ScriptValue::text(QString value)
{
    ScriptValue v;
    v.kind_ = Kind::Text;
    v.text_ = std::move(value);
    return v;
}

ScriptValue ScriptValue::integer(qint64 value)
{
    ScriptValue v;
    v.kind_ = Kind::Integer;
    v.integer_ = value;
    return v;
}

ScriptValue ScriptValue::date(QByteArray eightBytes)
{
    ScriptValue v;
    v.kind_ = Kind::Date;
    v.bytes_ = std::move(eightBytes);
    return v;
}

ScriptValue ScriptValue::list(std::vector<ScriptValue> items)
{
    ScriptValue v;
    v.kind_ = Kind::List;
    v.items_ = std::move(items);
    return v;
}

ScriptValue ScriptValue::missing() { return ScriptValue(); }

QString ScriptValue::stringValue() const
{
    switch (kind_) {
    case Kind::Text: return text_;
    case Kind::Integer: return QString::number(integer_);
    case Kind::Missing: return QStringLiteral("msng");
    // A list of one is unwrapped at any depth, so {{5}} reads as "5"; an empty or longer list has
    // no single text.
    case Kind::List: return items_.size() == 1 ? items_.front().stringValue() : QString();
    case Kind::Date: return decodeScriptDate(bytes_).toString(Qt::ISODate);
    }
    return {};
}

qint32 ScriptValue::int32Value() const
{
    switch (kind_) {
    case Kind::Integer:
        // Clamped instead of cut off: 3000000000 becomes 2147483647, not a negative number.
        return integer_ > INT32_MAX ? INT32_MAX : integer_ < INT32_MIN ? INT32_MIN : qint32(integer_);
    case Kind::Text: return readInt(text_);
    case Kind::List: return items_.size() == 1 ? items_.front().int32Value() : 0;
    default: return 0;
    }
}

int ScriptValue::numberOfItems() const { return kind_ == Kind::List ? int(items_.size()) : 0; }

const ScriptValue& ScriptValue::item(int indexFromOne) const
{
    // Static, so that the returned reference stays valid after the call.
    static const ScriptValue none;
    if (kind_ != Kind::List || indexFromOne < 1 || indexFromOne > int(items_.size()))
        return none;
    return items_[size_t(indexFromOne - 1)];
}

QByteArray ScriptValue::bytes() const { return kind_ == Kind::Date ? bytes_ : QByteArray(); }

namespace {
// Seconds from 1904-01-01 00:00:00 UTC to 1970-01-01 00:00:00 UTC.
constexpr qint64 kSeconds1904To1970 = 2082844800;
} // namespace

QByteArray encodeScriptDate(const QDateTime& instant)
{
    // The Unix epoch itself is stored as 2082844800; instants before 1904 become negative.
    const qint64 seconds = instant.toSecsSinceEpoch() + kSeconds1904To1970;
    QByteArray bytes(8, '\0');
    qToBigEndian<qint64>(seconds, bytes.data());
    return bytes;
}

QDateTime decodeScriptDate(const QByteArray& eightBytes)
{
    // Any other length gives an invalid QDateTime, whose text is empty.
    if (eightBytes.size() != 8)
        return {};
    const qint64 seconds = qFromBigEndian<qint64>(eightBytes.constData());
    return QDateTime::fromSecsSinceEpoch(seconds - kSeconds1904To1970, Qt::UTC);
}

} // namespace songsieve
