// SPDX-License-Identifier: MIT
#include "sound/fingerprint_cache.h"

#include "core/conversions.h"

#include <QDir>
#include <QStandardPaths>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstring>

namespace songsieve::sound {

namespace {

// The layout of the table; a database of another layout is emptied and made again.
constexpr int kSchemaVersion = 1;

// Owns a prepared statement for one scope. When preparing fails, s stays null, the bool test is
// false and finalizing does nothing.
struct Statement {
    sqlite3_stmt* s = nullptr;
    Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &s, nullptr); }
    ~Statement() { sqlite3_finalize(s); }
    explicit operator bool() const { return s != nullptr; }
};

} // namespace

std::optional<FileIdentity> identifyFile(const QByteArray& path)
{
    struct stat st;
    // stat follows symbolic links, so a link shares the entry of its target, and hard links to one
    // file share an entry too.
    if (::stat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    FileIdentity id;
    id.device = std::uint64_t(st.st_dev);
    id.inode = std::uint64_t(st.st_ino);
    id.size = std::int64_t(st.st_size);
    // Whole nanoseconds, so two changes within one second can still be told apart: 2 s and 5 ns
    // become 2000000005.
    id.modifiedNs = std::int64_t(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return id;
}

QString defaultFingerprintCachePath()
{
    QString base = qEnvironmentVariable("XDG_CACHE_HOME");
    // A relative path in the variable is ignored, as the XDG base directory specification asks.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.cache");
    return base + QStringLiteral("/songsieve/fingerprints.db");
}

// Every failure here closes the connection and leaves db_ null, which is the one sign that find
// and store test before doing anything.
FingerprintCache::FingerprintCache(const QString& path)
{
    const QByteArray name = fileNameBytes(path);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // A path with no folder, or one directly under the root, needs none created.
    if (slash > 0 && !QDir().mkpath(path.left(slash))) {
        error_ = QStringLiteral("cannot create the folder of %1").arg(path);
        return;
    }
    // SQLITE_OPEN_NOMUTEX turns off the connection's own locking, so two threads must not use one
    // cache object at the same time.
    if (sqlite3_open_v2(name.constData(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        error_ = QStringLiteral("cannot open %1: %2").arg(path, QString::fromUtf8(sqlite3_errmsg(db_)));
        // SQLite usually gives a handle even when opening fails; it supplies the message above and
        // must still be closed.
        sqlite3_close(db_);
        db_ = nullptr;
        return;
    }
    sqlite3_busy_timeout(db_, 5000); // another search in another program may be writing
    auto exec = [&](const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; };
    int version = 0;
    {
        // The inner scope finalizes the statement before the journal mode and the table are
        // changed.
        Statement s(db_, "PRAGMA user_version");
        if (s && sqlite3_step(s.s) == SQLITE_ROW)
            version = sqlite3_column_int(s.s, 0);
    }
    bool ok = exec("PRAGMA journal_mode=WAL");
    // A new database reports version 0 and so takes this path as well. The version is written
    // last: if a step before it fails, the next opening finds the old number and starts over.
    if (version != kSchemaVersion)
        ok = ok && exec("DROP TABLE IF EXISTS fingerprints")
             && exec("CREATE TABLE fingerprints (device INTEGER NOT NULL, inode INTEGER NOT NULL, size INTEGER NOT NULL, "
                     "modified INTEGER NOT NULL, listened INTEGER NOT NULL, status INTEGER NOT NULL, "
                     "duration REAL NOT NULL, items BLOB, error TEXT, PRIMARY KEY (device, inode))")
             && exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
    if (!ok) {
        error_ = QStringLiteral("cannot set up %1: %2").arg(path, QString::fromUtf8(sqlite3_errmsg(db_)));
        sqlite3_close(db_);
        db_ = nullptr;
    }
}

FingerprintCache::~FingerprintCache()
{
    // The statement goes first, because sqlite3_close refuses to close a connection that still has
    // one.
    sqlite3_finalize(lookup_);
    if (db_)
        sqlite3_close(db_);
}

std::optional<Fingerprint> FingerprintCache::find(const FileIdentity& file, int listenedSeconds)
{
    if (!db_)
        return std::nullopt;
    // Prepared on the first lookup. A failure leaves lookup_ null, so the next call tries again.
    if (!lookup_ && sqlite3_prepare_v2(db_, "SELECT size, modified, listened, status, duration, items, error "
                                            "FROM fingerprints WHERE device = ?1 AND inode = ?2",
                                       -1, &lookup_, nullptr) != SQLITE_OK)
        return std::nullopt;
    // Resets the shared statement on every way out, which ends its read of the database and makes
    // it ready for the next binding. The column pointers below are valid only until then, so their
    // contents are copied into f.
    struct Reset {
        sqlite3_stmt* s;
        ~Reset() { sqlite3_reset(s); }
    } reset{lookup_};
    struct {
        sqlite3_stmt* s;
    } s{lookup_};
    // SQLite integers are signed, so large unsigned values may turn negative; store makes the same
    // cast, so the keys still match.
    sqlite3_bind_int64(s.s, 1, sqlite3_int64(file.device));
    sqlite3_bind_int64(s.s, 2, sqlite3_int64(file.inode));
    if (sqlite3_step(s.s) != SQLITE_ROW)
        return std::nullopt;
    // The listening time must be equal, not just long enough: an entry made from 120 seconds is a
    // miss for 60. The outdated row stays until store replaces it.
    if (sqlite3_column_int64(s.s, 0) != file.size || sqlite3_column_int64(s.s, 1) != file.modifiedNs
        || sqlite3_column_int(s.s, 2) != listenedSeconds)
        return std::nullopt;
    const int status = sqlite3_column_int(s.s, 3);
    // Checked before the cast, so a number outside the enumeration counts as a miss.
    if (status < 0 || status > int(Fingerprint::Status::Undecodable))
        return std::nullopt;
    Fingerprint f;
    f.status = Fingerprint::Status(status);
    f.durationSeconds = sqlite3_column_double(s.s, 4);
    const void* blob = sqlite3_column_blob(s.s, 5);
    const int bytes = sqlite3_column_bytes(s.s, 5);
    // Each item takes 4 bytes, so 400 bytes are 100 items, and a length that is no multiple of 4
    // is a miss.
    if (bytes % 4 != 0)
        return std::nullopt;
    f.items.resize(size_t(bytes / 4));
    if (bytes > 0)
        std::memcpy(f.items.data(), blob, size_t(bytes));
    // store can be given an Ok entry with no items; such a row would not be usable, so it counts
    // as a miss.
    if (f.status == Fingerprint::Status::Ok && f.items.empty())
        return std::nullopt;
    if (const unsigned char* text = sqlite3_column_text(s.s, 6))
        f.error = QString::fromUtf8(reinterpret_cast<const char*>(text));
    return f;
}

bool FingerprintCache::store(const std::vector<Entry>& entries, int listenedSeconds)
{
    if (!db_)
        return false;
    if (entries.empty())
        return true;
    auto fail = [&] {
        // The message is read before the rollback, which would replace it. If BEGIN itself failed
        // there is nothing to roll back, and that error is ignored.
        error_ = QString::fromUtf8(sqlite3_errmsg(db_));
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    };
    // Takes the write lock at the start, so any wait for another writer, up to the busy timeout,
    // happens before the first row is written.
    if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return fail();
    {
        Statement s(db_, "INSERT OR REPLACE INTO fingerprints (device, inode, size, modified, listened, status, duration, "
                         "items, error) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
        if (!s)
            return fail();
        // A file already in the table, or listed twice in entries, has its row replaced, so the
        // last one stays. Any failed row undoes the whole batch.
        for (const Entry& e : entries) {
            sqlite3_reset(s.s);
            sqlite3_bind_int64(s.s, 1, sqlite3_int64(e.file.device));
            sqlite3_bind_int64(s.s, 2, sqlite3_int64(e.file.inode));
            sqlite3_bind_int64(s.s, 3, e.file.size);
            sqlite3_bind_int64(s.s, 4, e.file.modifiedNs);
            sqlite3_bind_int(s.s, 5, listenedSeconds);
            sqlite3_bind_int(s.s, 6, int(e.fingerprint.status));
            sqlite3_bind_double(s.s, 7, e.fingerprint.durationSeconds);
            // The items belong to entries and outlive the statement, so SQLite may use them in
            // place. The error text below is local to one round of the loop while its binding
            // lasts longer, so SQLite copies it.
            sqlite3_bind_blob(s.s, 8, e.fingerprint.items.data(), int(e.fingerprint.items.size() * 4), SQLITE_STATIC);
            const QByteArray error = e.fingerprint.error.toUtf8();
            sqlite3_bind_text(s.s, 9, error.constData(), int(error.size()), SQLITE_TRANSIENT);
            if (sqlite3_step(s.s) != SQLITE_DONE)
                return fail();
        }
    }
    if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        return fail();
    return true;
}

} // namespace songsieve::sound
