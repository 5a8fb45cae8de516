// A throw-away self-signed certificate for 127.0.0.1, made at run time for TLS tests.
#pragma once

#include <QByteArray>

namespace nubilo::test {

struct PemPair {
    QByteArray certificate;
    QByteArray key;
};

PemPair MakeSelfSignedCertificate();

}  // namespace nubilo::test
