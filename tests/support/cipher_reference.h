// OpenSSL as the reference the helper tool's password cipher is checked against.
#pragma once

#include <QByteArray>
#include <QString>

namespace nubilo::test {

// AES-128-ECB of `plain` under `key` with OpenSSL's own PKCS#7 padding, as lower-case hex.
QString OpenSslAesEcbHex(const QByteArray& plain, const QByteArray& key);

}  // namespace nubilo::test
