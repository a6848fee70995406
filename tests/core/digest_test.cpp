// SPDX-License-Identifier: MIT
// SHA-256: the standard's own test vectors, and Qt's implementation over a large buffer.
#include "core/digest.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace songsieve {
namespace {

TEST(Digest, Sha256GivesTheKnownDigests)
{
    const struct {
        QByteArray input;
        const char* hex;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {QByteArray(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sha256(c.input).toHex(), QByteArray(c.hex)) << c.input.left(20).toStdString();

    // A buffer of odd length with every byte value, as another implementation hashes it.
    QByteArray random(3 * 1024 * 1024 + 17, Qt::Uninitialized);
    QRandomGenerator generator(7);
    for (char& b : random)
        b = char(generator.bounded(256));
    EXPECT_EQ(sha256(random), QCryptographicHash::hash(random, QCryptographicHash::Sha256));
}

} // namespace
} // namespace songsieve
