// SPDX-License-Identifier: MIT
#include "folder/scan_cache.h"

#include "core/conversions.h"

#include <QDir>
#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <thread>
#include <utility>

namespace songsieve {

namespace {

// The layout of the rows; a file of another layout is emptied and made again.
constexpr int kSchemaVersion = 1;

QString lastError(sqlite3* db) { return QString::fromUtf8(sqlite3_errmsg(db)); }

bool exec(sqlite3* db, const char* sql, QString* error)
{
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    if (error)
        *error = QString::fromUtf8(message ? message : "unknown error");
    sqlite3_free(message);
    return false;
}

// A prepared statement, finalised when it goes.
struct Statement {
    sqlite3_stmt* s = nullptr;
    Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &s, nullptr); }
    ~Statement() { sqlite3_finalize(s); }
    explicit operator bool() const { return s != nullptr; }
};

void bindText(sqlite3_stmt* s, int at, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    sqlite3_bind_text(s, at, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

QString columnText(sqlite3_stmt* s, int at)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, at));
    return text ? QString::fromUtf8(text, sqlite3_column_bytes(s, at)) : QString();
}

} // namespace

QString defaultScanCacheFile()
{
    QString base = qEnvironmentVariable("XDG_CACHE_HOME");
    // The variable is used only when it names an absolute path, as the base directory rules say.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.cache");
    return base + QStringLiteral("/songsieve/folder-scan.sqlite");
}

ScanCache::ScanCache(sqlite3* db, QString file) : db_(db), file_(std::move(file)) {}

ScanCache::~ScanCache() { sqlite3_close(db_); }

std::unique_ptr<ScanCache> ScanCache::open(const QString& file, QString* error)
{
    auto fail = [&](const QString& why) -> std::unique_ptr<ScanCache> {
        if (error)
            *error = QStringLiteral("the scan cache %1 cannot be used: %2").arg(file, why);
        return nullptr;
    };
    const QString folder = QFileInfo(file).absolutePath();
    if (!QDir().mkpath(folder))
        return fail(QStringLiteral("its folder cannot be made"));
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    sqlite3* db = nullptr;
    const QByteArray name = fileNameBytes(file);
    if (sqlite3_open_v2(name.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr)
        != SQLITE_OK) {
        const QString why = db ? lastError(db) : QStringLiteral("out of memory");
        sqlite3_close(db);
        return fail(why);
    }
    std::unique_ptr<ScanCache> cache(new ScanCache(db, file));
    // Another scan may be writing: wait for it rather than fail.
    sqlite3_busy_timeout(db, 5000);
    QString why;
    if (!exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA mmap_size=1073741824;", &why))
        return fail(why);
    int version = 0;
    {
        Statement s(db, "PRAGMA user_version");
        if (s && sqlite3_step(s.s) == SQLITE_ROW)
            version = sqlite3_column_int(s.s, 0);
    }
    if (version != kSchemaVersion) {
        if (!exec(db, "DROP TABLE IF EXISTS files", &why))
            return fail(why);
        if (!exec(db,
                  "CREATE TABLE files (device INTEGER NOT NULL, inode INTEGER NOT NULL, size INTEGER NOT NULL,"
                  " modified_ns INTEGER NOT NULL, title TEXT, artist TEXT, album TEXT, duration_ms INTEGER,"
                  " bit_rate INTEGER, rating INTEGER, play_count INTEGER, artwork INTEGER,"
                  " PRIMARY KEY (device, inode)) WITHOUT ROWID",
                  &why))
            return fail(why);
        if (!exec(db, QByteArray("PRAGMA user_version=" + QByteArray::number(kSchemaVersion)).constData(), &why))
            return fail(why);
    }
    return cache;
}

bool ScanCache::loadAll(Rows& rows, QString* error)
{
    rows.clear();
    // The first share of the rows on this connection, the others each on a connection of its own, at the same time.
    QString errors[Rows::kParts];
    bool ok[Rows::kParts] = {};
    std::vector<std::thread> readers;
    for (int part = 1; part < Rows::kParts; ++part)
        readers.emplace_back([&, part] {
            // A reader's own connection: read only, the file set up already.
            sqlite3* db = nullptr;
            const QByteArray name = fileNameBytes(file_);
            if (sqlite3_open_v2(name.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
                errors[part] = db ? lastError(db) : QStringLiteral("out of memory");
                sqlite3_close(db);
                return;
            }
            sqlite3_busy_timeout(db, 5000);
            exec(db, "PRAGMA mmap_size=1073741824", nullptr); // the pages read in place, not copied
            ScanCache other(db, file_);
            ok[part] = other.loadPart(part, rows.parts[part], &errors[part]);
        });
    ok[0] = loadPart(0, rows.parts[0], &errors[0]);
    for (auto& reader : readers)
        reader.join();
    for (int part = 0; part < Rows::kParts; ++part) {
        if (!ok[part]) {
            if (error)
                *error = errors[part];
            rows.clear();
            return false;
        }
    }
    return true;
}

size_t ScanCache::rowCount()
{
    Statement count(db_, "SELECT count(*) FROM files");
    if (count && sqlite3_step(count.s) == SQLITE_ROW)
        return size_t(std::max<sqlite3_int64>(0, sqlite3_column_int64(count.s, 0)));
    return 0;
}

bool ScanCache::loadPart(int part, Rows::Part& rows, QString* error)
{
    const size_t expected = rowCount() / Rows::kParts + 16;
    rows.rows.reserve(expected);
    rows.titles.reserve(expected * 16);
    Statement s(db_,
                "SELECT device, inode, size, modified_ns, title, artist, album, duration_ms, bit_rate, rating,"
                " play_count, artwork FROM files WHERE (inode & ?) = ? ORDER BY device, inode");
    if (!s) {
        if (error)
            *error = lastError(db_);
        return false;
    }
    sqlite3_bind_int(s.s, 1, Rows::kParts - 1);
    sqlite3_bind_int(s.s, 2, part);
    // Many files share an artist and an album: each such text is made once per part and shared.
    struct TextHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };
    std::unordered_map<std::string, std::uint32_t, TextHash, std::equal_to<>> sharedAt;
    rows.shared.push_back(QString()); // 0: none
    auto sharedText = [&](int at) -> std::uint32_t {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s.s, at));
        if (!text)
            return 0;
        const std::string_view bytes(text, size_t(sqlite3_column_bytes(s.s, at)));
        auto it = sharedAt.find(bytes);
        if (it == sharedAt.end()) {
            it = sharedAt.emplace(std::string(bytes), std::uint32_t(rows.shared.size())).first;
            rows.shared.push_back(QString::fromUtf8(bytes.data(), qsizetype(bytes.size())));
        }
        return it->second;
    };
    int rc;
    while ((rc = sqlite3_step(s.s)) == SQLITE_ROW) {
        Rows::Row& r = rows.rows.emplace_back();
        r.stamp.device = std::uint64_t(sqlite3_column_int64(s.s, 0));
        r.stamp.inode = std::uint64_t(sqlite3_column_int64(s.s, 1));
        r.stamp.size = sqlite3_column_int64(s.s, 2);
        r.stamp.modifiedNs = sqlite3_column_int64(s.s, 3);
        const auto* title = reinterpret_cast<const char*>(sqlite3_column_text(s.s, 4));
        r.titleAt = std::uint32_t(rows.titles.size());
        r.titleBytes = title ? std::uint32_t(sqlite3_column_bytes(s.s, 4)) : 0;
        rows.titles.append(title ? title : "", r.titleBytes);
        r.artist = sharedText(5);
        r.album = sharedText(6);
        r.durationMs = sqlite3_column_int64(s.s, 7);
        r.bitRate = sqlite3_column_int(s.s, 8);
        r.rating = std::int16_t(std::clamp(sqlite3_column_int(s.s, 9), 0, 100));
        r.playCount = sqlite3_column_int64(s.s, 10);
        r.hasArtwork = sqlite3_column_int(s.s, 11) != 0;
    }
    if (rc != SQLITE_DONE) {
        if (error)
            *error = lastError(db_);
        return false;
    }
    return true;
}

const ScanCache::Rows::Row* ScanCache::Rows::find(std::uint64_t device, std::uint64_t inode) const
{
    const std::vector<Row>& part = parts[inode & (kParts - 1)].rows;
    const auto it = std::lower_bound(part.begin(), part.end(), std::pair(device, inode), [](const Row& r, const auto& key) {
        return std::pair(r.stamp.device, r.stamp.inode) < key;
    });
    if (it == part.end() || it->stamp.device != device || it->stamp.inode != inode)
        return nullptr;
    return &*it;
}

AudioFileTags ScanCache::Rows::tags(const Row& row) const
{
    const Part& part = parts[row.stamp.inode & (kParts - 1)];
    AudioFileTags t;
    if (row.titleBytes > 0)
        t.title = QString::fromUtf8(part.titles.data() + row.titleAt, qsizetype(row.titleBytes));
    t.artist = part.shared[row.artist];
    t.album = part.shared[row.album];
    t.durationMs = row.durationMs;
    t.bitRate = row.bitRate;
    t.rating = row.rating;
    t.playCount = row.playCount;
    t.hasArtwork = row.hasArtwork;
    return t;
}

size_t ScanCache::Rows::size() const
{
    size_t n = 0;
    for (const auto& part : parts)
        n += part.rows.size();
    return n;
}

void ScanCache::Rows::clear()
{
    for (auto& part : parts)
        part = Part();
}

bool ScanCache::store(const std::vector<CachedFile>& files, QString* error)
{
    if (files.empty())
        return true;
    if (!exec(db_, "BEGIN IMMEDIATE", error))
        return false;
    Statement s(db_,
                "INSERT OR REPLACE INTO files (device, inode, size, modified_ns, title, artist, album, duration_ms,"
                " bit_rate, rating, play_count, artwork) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    bool ok = bool(s);
    for (const CachedFile& f : files) {
        if (!ok)
            break;
        sqlite3_bind_int64(s.s, 1, sqlite3_int64(f.stamp.device));
        sqlite3_bind_int64(s.s, 2, sqlite3_int64(f.stamp.inode));
        sqlite3_bind_int64(s.s, 3, f.stamp.size);
        sqlite3_bind_int64(s.s, 4, f.stamp.modifiedNs);
        bindText(s.s, 5, f.tags.title);
        bindText(s.s, 6, f.tags.artist);
        bindText(s.s, 7, f.tags.album);
        sqlite3_bind_int64(s.s, 8, f.tags.durationMs);
        sqlite3_bind_int(s.s, 9, f.tags.bitRate);
        sqlite3_bind_int(s.s, 10, f.tags.rating);
        sqlite3_bind_int64(s.s, 11, f.tags.playCount);
        sqlite3_bind_int(s.s, 12, f.tags.hasArtwork ? 1 : 0);
        ok = sqlite3_step(s.s) == SQLITE_DONE;
        sqlite3_reset(s.s);
    }
    if (!ok) {
        if (error)
            *error = lastError(db_);
        exec(db_, "ROLLBACK", nullptr);
        return false;
    }
    return exec(db_, "COMMIT", error);
}

bool ScanCache::forget(std::uint64_t device, std::uint64_t inode)
{
    Statement s(db_, "DELETE FROM files WHERE device = ? AND inode = ?");
    if (!s)
        return false;
    sqlite3_bind_int64(s.s, 1, sqlite3_int64(device));
    sqlite3_bind_int64(s.s, 2, sqlite3_int64(inode));
    return sqlite3_step(s.s) == SQLITE_DONE;
}

} // namespace songsieve
