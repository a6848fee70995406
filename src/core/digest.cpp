// SPDX-License-Identifier: MIT
#include "core/digest.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace songsieve {

// Hashes the view in one OpenSSL call, written straight into the returned array; a failed call or
// a length other than 32 throws std::runtime_error.
QByteArray sha256(QByteArrayView data)
{
    QByteArray out(32, Qt::Uninitialized);
    unsigned int length = 0;
    if (EVP_Digest(data.data(), size_t(data.size()), reinterpret_cast<unsigned char*>(out.data()), &length, EVP_sha256(),
                   nullptr)
            != 1
        || length != 32)
        throw std::runtime_error("SHA-256 could not be computed");
    return out;
}

} // namespace songsieve
