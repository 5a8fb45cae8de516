// The passport pages are https: the stand-in serves them with the certificate the build made.
#include "passport_cert.h"
#include "routes.h"

namespace nubilo::standin {

quint16 ListenPassport(StandIn& standin, quint16 port) {
    return standin.ListenTls(kPassportCertificatePem, kPassportKeyPem, port);
}

QByteArray PassportCertificatePem() {
    return kPassportCertificatePem;
}

}  // namespace nubilo::standin
