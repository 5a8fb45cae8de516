/*
 * Builds a self-signed RSA certificate in memory with OpenSSL and hands it back with its private
 * key as PEM text. The key is made first, then the certificate's fields are filled, and the
 * signature comes last. Owning pointers free the OpenSSL objects on the throwing paths too.
 */
#include "tlscert.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace nubilo::test {

namespace {

// Copies the bytes out, because the pointer belongs to the BIO and dies with it.
QByteArray Drain(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, static_cast<qsizetype>(size));
}

}  // namespace

PemPair MakeSelfSignedCertificate(int days) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_RSA_gen(2048), EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
    if (!key || !cert) throw std::runtime_error("MakeSelfSignedCertificate: out of memory");
    // Versions count from zero, so 2 means X.509 v3, the version that allows the extension added
    // below.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400L * days);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                               -1, -1, 0);
    // Issuer equal to subject is what makes the certificate its own issuer.
    X509_set_issuer_name(cert.get(), name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, cert.get(), cert.get(), nullptr, nullptr, 0);
    if (X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, "IP:127.0.0.1")) {
        // The certificate takes its own copy of the extension, so this one is freed here.
        X509_add_ext(cert.get(), san, -1);
        X509_EXTENSION_free(san);
    }
    // The signature covers the fields above, so a change made after this would invalidate it.
    if (!X509_sign(cert.get(), key.get(), EVP_sha256()))
        throw std::runtime_error("MakeSelfSignedCertificate: sign");

    PemPair pair;
    std::unique_ptr<BIO, decltype(&BIO_free)> cert_bio(BIO_new(BIO_s_mem()), BIO_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> key_bio(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_X509(cert_bio.get(), cert.get());
    // No cipher is given, so the key is written unencrypted.
    PEM_write_bio_PrivateKey(key_bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    pair.certificate = Drain(cert_bio.get());
    pair.key = Drain(key_bio.get());
    return pair;
}

}  // namespace nubilo::test
