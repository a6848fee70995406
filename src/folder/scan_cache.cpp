// SPDX-License-Identifier: MIT
#include "folder/scan_cache.h"

#include "core/conversions.h"

#include <QDir>
#include <QFileInfo>
#include <QtEndian>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <thread>
#include <utility>

namespace songsieve {

namespace {

// The layout of the rows. In layout 2 each file's values are one blob (below); layout 1 had a
// column for each value, and a cache of that layout is carried over. A file of any other layout is
// emptied and made again.
constexpr int kSchemaVersion = 2;
constexpr const char* kCreateFiles = "CREATE TABLE files (device INTEGER NOT NULL, inode INTEGER NOT NULL,"
                                     " data BLOB NOT NULL, PRIMARY KEY (device, inode)) WITHOUT ROWID";

// A file's values as one blob: its size, its modification time (ns), the duration (ms), the play
// count, the bit rate, the rating and whether it has artwork, each as a variable-length number
// (seven bits a byte, the lowest first, the top bit set on every byte but the last; signed values
// zigzagged: 0, -1, 1, -2 as 0, 1, 2, 3); then the title, the artist and the album, each as its
// length in UTF-8 bytes (such a number) and those bytes. SQLite takes about as long to give one
// column as the scan takes over the whole row: one column for all of them reads the rows in half
// the time.
void putNumber(QByteArray& out, qint64 value)
{
    quint64 v = (quint64(value) << 1) ^ quint64(value >> 63);
    while (v >= 0x80) {
        out.append(char(v | 0x80));
        v >>= 7;
    }
    out.append(char(v));
}

bool takeNumber(const uchar*& at, const uchar* end, qint64& value)
{
    quint64 v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        if (at == end)
            return false;
        const uchar byte = *at++;
        v |= quint64(byte & 0x7f) << shift;
        if (!(byte & 0x80)) {
            value = qint64(v >> 1) ^ -qint64(v & 1);
            return true;
        }
    }
    return false;
}

QByteArray packedValues(const CachedFile& f)
{
    const QByteArray texts[3] = {f.tags.title.toUtf8(), f.tags.artist.toUtf8(), f.tags.album.toUtf8()};
    QByteArray data;
    data.reserve(40 + texts[0].size() + texts[1].size() + texts[2].size());
    for (qint64 n : {qint64(f.stamp.size), qint64(f.stamp.modifiedNs), qint64(f.tags.durationMs), qint64(f.tags.playCount),
                     qint64(f.tags.bitRate), qint64(f.tags.rating), qint64(f.tags.hasArtwork ? 1 : 0)})
        putNumber(data, n);
    for (const QByteArray& text : texts) {
        putNumber(data, text.size());
        data.append(text);
    }
    return data;
}

// The values of one blob; false, and the row left out (its file read again), for a blob that is
// not of this layout.
struct UnpackedValues {
    qint64 size, modifiedNs, durationMs, playCount, bitRate, rating, artwork;
    std::string_view texts[3];
};

bool unpackValues(const void* blob, size_t bytes, UnpackedValues& v)
{
    const auto* at = static_cast<const uchar*>(blob);
    if (!at)
        return false;
    const uchar* end = at + bytes;
    for (qint64* n : {&v.size, &v.modifiedNs, &v.durationMs, &v.playCount, &v.bitRate, &v.rating, &v.artwork})
        if (!takeNumber(at, end, *n))
            return false;
    for (std::string_view& text : v.texts) {
        qint64 n;
        if (!takeNumber(at, end, n) || n < 0 || n > end - at)
            return false;
        text = std::string_view(reinterpret_cast<const char*>(at), size_t(n));
        at += n;
    }
    return at == end && v.rating >= 0 && v.rating <= 100 && v.bitRate >= 0 && v.bitRate <= std::numeric_limits<std::int32_t>::max();
}

// SQLite owns the message and may replace it at the next call on the connection, so it is copied
// here and has to be asked for before db is used again or closed.
QString lastError(sqlite3* db) { return QString::fromUtf8(sqlite3_errmsg(db)); }

// Runs one or more statements parted by semicolons, stopping at the first that fails. A null error
// means the caller does not want the reason.
bool exec(sqlite3* db, const char* sql, QString* error)
{
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    if (error)
        *error = QString::fromUtf8(message ? message : "unknown error");
    // SQLite allocated the message, so SQLite frees it; a null one is fine.
    sqlite3_free(message);
    return false;
}

// A prepared statement, finalised when it goes.
struct Statement {
    sqlite3_stmt* s = nullptr;
    // When preparing fails s stays null, which the bool test reports and finalising accepts. A
    // Statement must go before its connection is closed, as sqlite3_close refuses while one is
    // left.
    Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &s, nullptr); }
    ~Statement() { sqlite3_finalize(s); }
    explicit operator bool() const { return s != nullptr; }
};

QString columnText(sqlite3_stmt* s, int at)
{
    // The text is fetched before its length: this call converts the column to UTF-8, and the byte
    // count asked for next is then that of the converted text. A NULL column gives a null string.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, at));
    return text ? QString::fromUtf8(text, sqlite3_column_bytes(s, at)) : QString();
}

// The file's journal a write-ahead log, so that scans read while another writes. Switching to it
// needs the file to itself, and SQLite then refuses at once, without the busy timeout's wait, while
// another connection is using it (two scans opening a new cache at the same time): tried again for
// as long as that timeout would wait.
bool useWriteAheadLog(sqlite3* db, QString* error)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        Statement s(db, "PRAGMA journal_mode=WAL");
        const int rc = s ? sqlite3_step(s.s) : SQLITE_ERROR;
        if (rc == SQLITE_ROW)
            return true; // the mode it is in now
        if ((rc == SQLITE_BUSY || rc == SQLITE_LOCKED) && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        if (error)
            *error = lastError(db);
        return false;
    }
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
    if (!useWriteAheadLog(db, &why) || !exec(db, "PRAGMA synchronous=NORMAL; PRAGMA mmap_size=1073741824;", &why))
        return fail(why);
    int version = 0;
    {
        Statement s(db, "PRAGMA user_version");
        if (s && sqlite3_step(s.s) == SQLITE_ROW)
            version = sqlite3_column_int(s.s, 0);
    }
    if (version != kSchemaVersion && !cache->setUp(&why))
        return fail(why);
    return cache;
}

bool ScanCache::setUp(QString* error)
{
    // One scan sets the file up; another that opens it meanwhile waits, then finds it done.
    if (!exec(db_, "BEGIN IMMEDIATE", error))
        return false;
    auto rollBack = [&] {
        exec(db_, "ROLLBACK", nullptr);
        return false;
    };
    int version = 0;
    {
        Statement s(db_, "PRAGMA user_version");
        if (s && sqlite3_step(s.s) == SQLITE_ROW)
            version = sqlite3_column_int(s.s, 0);
    }
    if (version == kSchemaVersion)
        return exec(db_, "COMMIT", error);
    std::vector<CachedFile> carried;
    if (version == 1) {
        Statement s(db_,
                    "SELECT device, inode, size, modified_ns, title, artist, album, duration_ms, bit_rate, rating,"
                    " play_count, artwork FROM files");
        if (!s) {
            if (error)
                *error = lastError(db_);
            return rollBack();
        }
        int rc;
        while ((rc = sqlite3_step(s.s)) == SQLITE_ROW) {
            CachedFile& f = carried.emplace_back();
            f.stamp.device = std::uint64_t(sqlite3_column_int64(s.s, 0));
            f.stamp.inode = std::uint64_t(sqlite3_column_int64(s.s, 1));
            f.stamp.size = sqlite3_column_int64(s.s, 2);
            f.stamp.modifiedNs = sqlite3_column_int64(s.s, 3);
            f.tags.title = columnText(s.s, 4);
            f.tags.artist = columnText(s.s, 5);
            f.tags.album = columnText(s.s, 6);
            f.tags.durationMs = sqlite3_column_int64(s.s, 7);
            f.tags.bitRate = sqlite3_column_int(s.s, 8);
            f.tags.rating = std::clamp(sqlite3_column_int(s.s, 9), 0, 100);
            f.tags.playCount = sqlite3_column_int64(s.s, 10);
            f.tags.hasArtwork = sqlite3_column_int(s.s, 11) != 0;
        }
        if (rc != SQLITE_DONE) { // the rows not all read: none are dropped
            if (error)
                *error = lastError(db_);
            return rollBack();
        }
    }
    if (!exec(db_, "DROP TABLE IF EXISTS files", error) || !exec(db_, kCreateFiles, error) || !insertRows(carried, error)
        || !exec(db_, QByteArray("PRAGMA user_version=" + QByteArray::number(kSchemaVersion)).constData(), error))
        return rollBack();
    return exec(db_, "COMMIT", error);
}

// All or nothing: if one part fails, rows is left empty and the error is that of the lowest failed
// part.
bool ScanCache::loadAll(Rows& rows, QString* error)
{
    rows.clear();
    // The first share of the rows on this connection, the others each on a connection of its own, at the same time.
    QString errors[Rows::kParts];
    // Each thread writes only its own element, so no lock is needed. A reader that returns early
    // leaves false here.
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
            // Takes over db and closes it when the thread's function ends.
            ScanCache other(db, file_);
            ok[part] = other.loadPart(part, rows.parts[part], &errors[part]);
        });
    ok[0] = loadPart(0, rows.parts[0], &errors[0]);
    // Joined before the results are looked at, since the readers write to this function's locals
    // and to rows.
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
    Statement s(db_, "SELECT device, inode, data FROM files WHERE (inode & ?) = ? ORDER BY device, inode");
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
    auto sharedText = [&](std::string_view bytes) -> std::uint32_t {
        if (bytes.empty())
            return 0;
        auto it = sharedAt.find(bytes);
        if (it == sharedAt.end()) {
            it = sharedAt.emplace(std::string(bytes), std::uint32_t(rows.shared.size())).first;
            rows.shared.push_back(QString::fromUtf8(bytes.data(), qsizetype(bytes.size())));
        }
        return it->second;
    };
    int rc;
    UnpackedValues v;
    while ((rc = sqlite3_step(s.s)) == SQLITE_ROW) {
        if (!unpackValues(sqlite3_column_blob(s.s, 2), size_t(sqlite3_column_bytes(s.s, 2)), v))
            continue;
        Rows::Row& r = rows.rows.emplace_back();
        r.stamp.device = std::uint64_t(sqlite3_column_int64(s.s, 0));
        r.stamp.inode = std::uint64_t(sqlite3_column_int64(s.s, 1));
        r.stamp.size = v.size;
        r.stamp.modifiedNs = v.modifiedNs;
        r.titleAt = std::uint32_t(rows.titles.size());
        r.titleBytes = std::uint32_t(v.texts[0].size());
        rows.titles.append(v.texts[0]);
        r.artist = sharedText(v.texts[1]);
        r.album = sharedText(v.texts[2]);
        r.durationMs = v.durationMs;
        r.bitRate = std::int32_t(v.bitRate);
        r.rating = std::int16_t(v.rating);
        r.playCount = v.playCount;
        r.hasArtwork = v.artwork != 0;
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
    if (!insertRows(files, error)) {
        exec(db_, "ROLLBACK", nullptr);
        return false;
    }
    return exec(db_, "COMMIT", error);
}

bool ScanCache::insertRows(const std::vector<CachedFile>& files, QString* error)
{
    Statement s(db_, "INSERT OR REPLACE INTO files (device, inode, data) VALUES (?, ?, ?)");
    bool ok = bool(s);
    for (const CachedFile& f : files) {
        if (!ok)
            break;
        const QByteArray data = packedValues(f);
        sqlite3_bind_int64(s.s, 1, sqlite3_int64(f.stamp.device));
        sqlite3_bind_int64(s.s, 2, sqlite3_int64(f.stamp.inode));
        sqlite3_bind_blob(s.s, 3, data.constData(), int(data.size()), SQLITE_TRANSIENT);
        ok = sqlite3_step(s.s) == SQLITE_DONE;
        sqlite3_reset(s.s);
    }
    if (!ok && error)
        *error = lastError(db_);
    return ok;
}

// True also when no such row existed; false only when the statement could not be prepared or run.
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
