// A self-signed certificate for 127.0.0.1: made at run time for TLS tests, and once by the build
// for the stand-in's passport pages.
#pragma once

#include <QByteArray>

namespace nubilo::test {

struct PemPair {
    QByteArray certificate;
    QByteArray key;
};

// Valid from an hour ago for `days` days.
PemPair MakeSelfSignedCertificate(int days = 1);

}  // namespace nubilo::test
