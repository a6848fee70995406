// SPDX-License-Identifier: MIT
#include "platform/preferences.h"

#include <QDateTime>
#include <QFile>
#include <QUrl>
#include <QVariantList>

#include <plist/plist.h>
#include <pwd.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace songsieve {

namespace {

constexpr qint64 kSeconds1970To2001 = 978307200; // property-list dates count from 2001-01-01 UTC
// Keeps the size well within the 32-bit length that plist_from_memory takes.
constexpr qint64 kMaxPlistFileSize = 64 * 1024 * 1024;

// Copies a libplist node and everything below it into Qt values, so the result outlives the tree.
// The root has depth 0; a node at depth 65 or beyond becomes an invalid variant, which bounds the
// recursion on nested input. Node types not listed give an invalid variant too.
QVariant toVariant(plist_t node, int depth)
{
    if (!node || depth > 64)
        return {};
    switch (plist_get_node_type(node)) {
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            // The key is a copy for the caller to free, while the value still belongs to the tree.
            // A null key marks the end.
            plist_dict_next_item(node, it, &key, &value);
            if (!key)
                break;
            map.insert(QString::fromUtf8(key), toVariant(value, depth + 1));
            free(key);
        }
        free(it);
        return map;
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t n = plist_array_get_size(node);
        for (uint32_t i = 0; i < n; ++i)
            list << toVariant(plist_array_get_item(node, i), depth + 1);
        return list;
    }
    case PLIST_STRING: {
        // By pointer and length: a string holding a NUL byte must not trip libplist's own checks.
        uint64_t length = 0;
        const char* text = plist_get_string_ptr(node, &length);
        return text ? QString::fromUtf8(text, qsizetype(length)) : QString();
    }
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return bool(b);
    }
    case PLIST_UINT: {
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        // A number above 9223372036854775807 would turn negative as qint64, so it stays unsigned.
        return v <= uint64_t(INT64_MAX) ? QVariant(qint64(v)) : QVariant(quint64(v));
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        return d;
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        // Widened to 64 bits before adding, as the sum and the milliseconds can exceed 32 bits.
        // For sec = 86400 this is 978393600000 ms, midnight UTC on 2001-01-02.
        return QDateTime::fromMSecsSinceEpoch((qint64(sec) + kSeconds1970To2001) * 1000 + usec / 1000, Qt::UTC);
    }
    case PLIST_DATA: {
        char* data = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &data, &length);
        const QByteArray bytes(data, qsizetype(length));
        free(data);
        return bytes;
    }
    default:
        return {};
    }
}

} // namespace

// Looks up the real user ID and does not consult $HOME. The entry lies in storage that getpwuid
// reuses, so the folder is copied out at once.
QString userDatabaseHome()
{
    const struct passwd* entry = ::getpwuid(::getuid());
    if (!entry || !entry->pw_dir)
        return {};
    return QFile::decodeName(entry->pw_dir);
}

// Every failure gives none without a reason: unreadable, too large, empty, not parsable, or a root
// that is not a dictionary.
std::optional<QVariantMap> readPropertyListDictionary(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxPlistFileSize)
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty())
        return std::nullopt;
    plist_t root = nullptr;
    plist_from_memory(bytes.constData(), uint32_t(bytes.size()), &root);
    if (!root)
        return std::nullopt;
    // Frees the whole tree on each way out below, including the one for a root of another type.
    std::unique_ptr<void, void (*)(plist_t)> owner(root, plist_free);
    if (plist_get_node_type(root) != PLIST_DICT)
        return std::nullopt;
    return toVariant(root, 0).toMap();
}

SystemPreferences::SystemPreferences(QString libraryFile, QString home)
    : libraryFile_(std::move(libraryFile)), home_(std::move(home))
{
}

std::optional<QVariantMap> SystemPreferences::persistentDomain(const QString& domainName)
{
    if (domainName != u"com.apple.iApps" || libraryFile_.isEmpty())
        return std::nullopt;
    QVariantMap domain;
    domain.insert(QStringLiteral("iTunesRecentDatabases"), QVariantList{QUrl::fromLocalFile(libraryFile_).toString(QUrl::FullyEncoded)});
    return domain;
}

std::optional<QVariantMap> SystemPreferences::readPropertyListFile(const QString& path)
{
    return readPropertyListDictionary(path);
}

// A home given at construction wins; without one, the user database is asked on each call.
QString SystemPreferences::homeFolder() { return home_.isEmpty() ? userDatabaseHome() : home_; }

} // namespace songsieve
