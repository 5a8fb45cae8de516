// nubilo-testcert: run by the build. Makes the stand-in's passport certificate for 127.0.0.1 and
// writes two headers: the PEM pair for the stand-in, and the certificate's SHA-256 fingerprint,
// the one certificate the player lets through in test mode. Files already there are kept, so the
// certificate stays the same from build to build.
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSslCertificate>

#include <cstdio>

#include "tlscert.h"

namespace {

bool Write(const QString& path, const QByteArray& text) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return file.write(text) == text.size();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: nubilo-testcert <folder>\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    const QString pem_header = folder.filePath("passport_cert.h");
    const QString fingerprint_header = folder.filePath("passport_fingerprint.h");
    if (QFile::exists(pem_header) && QFile::exists(fingerprint_header)) {
        // Marked fresh, so the build does not ask again.
        for (const QString& path : {pem_header, fingerprint_header}) {
            QFile file(path);
            if (file.open(QIODevice::ReadWrite))
                file.setFileTime(QDateTime::currentDateTime(), QFileDevice::FileModificationTime);
        }
        return 0;
    }
    QDir().mkpath(folder.path());
    const nubilo::test::PemPair pem = nubilo::test::MakeSelfSignedCertificate(3650);
    const QList<QSslCertificate> chain = QSslCertificate::fromData(pem.certificate, QSsl::Pem);
    if (chain.isEmpty()) {
        std::fprintf(stderr, "nubilo-testcert: certificate not readable\n");
        return 1;
    }
    const QByteArray fingerprint = chain.first().digest(QCryptographicHash::Sha256).toHex();
    const QByteArray pems =
        "// Made by nubilo-testcert; a test certificate for 127.0.0.1 only.\n#pragma once\n"
        "namespace nubilo::standin {\n"
        "inline constexpr const char* kPassportCertificatePem = R\"pem(" +
        pem.certificate + ")pem\";\ninline constexpr const char* kPassportKeyPem = R\"pem(" + pem.key +
        ")pem\";\n}  // namespace nubilo::standin\n";
    const QByteArray print =
        "// Made by nubilo-testcert: SHA-256 of the stand-in's passport certificate (DER), hex.\n"
        "#pragma once\ninline constexpr const char* kTestPassportCertificateSha256 = \"" +
        fingerprint + "\";\n";
    if (!Write(pem_header, pems) || !Write(fingerprint_header, print)) {
        std::fprintf(stderr, "nubilo-testcert: cannot write in %s\n", argv[1]);
        return 1;
    }
    return 0;
}
