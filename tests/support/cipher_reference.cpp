/*
 * Encrypts with OpenSSL's EVP interface in one init, update and final pass and returns the bytes
 * as hex.
 */
#include "cipher_reference.h"

#include <openssl/evp.h>

#include <vector>

namespace nubilo::test {

QString OpenSslAesEcbHex(const QByteArray& plain, const QByteArray& key) {
    // Padding adds 1 to 16 bytes: 16 bytes of plain text become 32, within the 48 reserved here.
    std::vector<unsigned char> out(static_cast<size_t>(plain.size()) + 32);
    int written = 0;
    int last = 0;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                       nullptr);
    EVP_EncryptUpdate(ctx, out.data(), &written, reinterpret_cast<const unsigned char*>(plain.constData()),
                      static_cast<int>(plain.size()));
    // Writes the padded last block behind the `written` bytes.
    EVP_EncryptFinal_ex(ctx, out.data() + written, &last);
    EVP_CIPHER_CTX_free(ctx);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(out.data()), written + last).toHex());
}

}  // namespace nubilo::test
