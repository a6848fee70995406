// SPDX-License-Identifier: MIT
// The fingerprint cache: what it keeps, when a kept fingerprint no longer counts, and a database it
// cannot use.
#include "sound/fingerprint_cache.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace songsieve::sound;

namespace {

// Stores hand-made fingerprints in a database inside a temporary folder and checks which lookups
// return them. A lookup passes a FileIdentity and a listening length to find(), and the tests
// expect a hit only when both agree with what store() was given. The first test destroys its cache
// and opens another on the same path, so its later hits come from the database file. The others
// cover a file that is no database, and how identifyFile() turns a path into an identity.
Fingerprint made(Fingerprint::Status status, std::vector<std::uint32_t> items, double seconds, QString error = {})
{
    Fingerprint f;
    f.status = status;
    f.items = std::move(items);
    f.durationSeconds = seconds;
    f.error = std::move(error);
    return f;
}

} // namespace

TEST(FingerprintCache, KeepsFingerprintsAndReasonsAcrossOpenings)
{
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("songsieve/fingerprints.db")); // its folder is made
    // The time must be kept to its last digit: a stale case below differs from it by 1, which a
    // double of this size could not hold.
    const FileIdentity song{2049, 131, 4000000, 1700000000123456789LL};
    const FileIdentity broken{2049, 132, 17, 1700000000000000000LL};
    {
        FingerprintCache cache(db);
        ASSERT_TRUE(cache.isOpen()) << cache.error().toStdString();
        EXPECT_FALSE(cache.find(song, 120));
        // Two of the items exceed the signed 32-bit range and must still come back unchanged. The
        // failure is stored too, so a later find() returns its status and reason instead of a
        // miss.
        ASSERT_TRUE(cache.store({{song, made(Fingerprint::Status::Ok, {0xDEADBEEF, 7, 0xFFFFFFFF}, 241.5)},
                                 {broken, made(Fingerprint::Status::Undecodable, {}, 0, QStringLiteral("no audio in the file"))}},
                                120));
    }
    FingerprintCache cache(db);
    const auto f = cache.find(song, 120);
    ASSERT_TRUE(f);
    EXPECT_EQ(int(f->status), int(Fingerprint::Status::Ok));
    EXPECT_EQ(f->items, (std::vector<std::uint32_t>{0xDEADBEEF, 7, 0xFFFFFFFF}));
    EXPECT_DOUBLE_EQ(f->durationSeconds, 241.5);
    const auto b = cache.find(broken, 120);
    ASSERT_TRUE(b);
    EXPECT_EQ(int(b->status), int(Fingerprint::Status::Undecodable));
    EXPECT_EQ(b->error, QStringLiteral("no audio in the file"));

    // A file changed since (size, time), another file on the same inode number of another device,
    // or a fingerprint of another length: not this file's.
    struct Case {
        FileIdentity file;
        int listened;
    } stale[] = {
        {{2049, 131, 4000001, 1700000000123456789LL}, 120},
        {{2049, 131, 4000000, 1700000000123456790LL}, 120},
        {{2050, 131, 4000000, 1700000000123456789LL}, 120},
        {song, 60},
    };
    // Each row departs from the stored song in one value, so a lookup that ignored that value
    // would hit and fail here.
    for (const Case& c : stale)
        EXPECT_FALSE(cache.find(c.file, c.listened)) << c.file.device << " " << c.file.size << " " << c.listened;

    // Made again after the file changed: the new one replaces it.
    const FileIdentity changed{2049, 131, 3999000, 1700000099000000000LL};
    ASSERT_TRUE(cache.store({{changed, made(Fingerprint::Status::Silent, {}, 30)}}, 120));
    // This lookup hit before the store, so a miss now shows that the old entry did not stay beside
    // the new one.
    EXPECT_FALSE(cache.find(song, 120));
    ASSERT_TRUE(cache.find(changed, 120));
    EXPECT_EQ(int(cache.find(changed, 120)->status), int(Fingerprint::Status::Silent));
}

TEST(FingerprintCache, ADatabaseItCannotUseIsAnEmptyCacheWithAReason)
{
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("fingerprints.db"));
    QFile junk(db);
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, 'x'));
    // Closing flushes the buffered bytes, so the cache meets the full 4096.
    junk.close();
    FingerprintCache cache(db);
    EXPECT_FALSE(cache.isOpen());
    EXPECT_FALSE(cache.error().isEmpty());
    const FileIdentity any{1, 2, 3, 4};
    EXPECT_FALSE(cache.find(any, 120));
    EXPECT_FALSE(cache.store({{any, made(Fingerprint::Status::Ok, {1}, 5)}}, 120));
    // The user's file is left as it was.
    ASSERT_TRUE(junk.open(QIODevice::ReadOnly));
    EXPECT_EQ(junk.readAll(), QByteArray(4096, 'x'));
}

TEST(FingerprintCache, IdentifiesRegularFilesOnly)
{
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("a.mp3")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("12345");
    f.close();
    const auto id = identifyFile(QFile::encodeName(f.fileName()));
    ASSERT_TRUE(id);
    EXPECT_EQ(id->size, 5);
    EXPECT_NE(id->inode, 0u);
    // A folder exists but is no regular file; like the absent path below, it gives no identity.
    EXPECT_FALSE(identifyFile(QFile::encodeName(dir.path())));
    EXPECT_FALSE(identifyFile(QFile::encodeName(dir.filePath(QStringLiteral("none.mp3")))));
}
