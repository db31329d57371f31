/*
 * Builds a throwaway EC key and a certificate signed with it, for TLS tests on the local machine.
 * The constructor fills in the fields, then the extensions, and signs last, because the signature
 * covers everything set before it. The object owns both handles, and its accessors lend them
 * without passing on ownership.
 */
#include "testing/TestCertificate.hpp"

#include <random>
#include <stdexcept>

#include <openssl/x509v3.h>

namespace OrvaneTesting {

namespace {

void addExtension(X509* cert, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The certificate is passed as both issuer and subject, as it signs itself.
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext || !X509_add_ext(cert, ext, -1))
        throw std::runtime_error("cannot add a certificate extension");
    X509_EXTENSION_free(ext);
}

} // namespace

TestCertificate::TestCertificate() {
    key_ = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    cert_ = X509_new();
    if (!key_ || !cert_) {
        // Both free functions accept null, so this serves whichever of the two failed.
        X509_free(cert_);
        EVP_PKEY_free(key_);
        throw std::runtime_error("cannot make a test key");
    }
    // The stored version counts from zero: 2 means X.509 v3, which extensions require.
    X509_set_version(cert_, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert_), static_cast<long>(std::random_device{}() & 0x7fffffff));
    // Starting an hour in the past tolerates small clock differences.
    X509_gmtime_adj(X509_getm_notBefore(cert_), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert_), 24 * 3600);
    X509_set_pubkey(cert_, key_);
    X509_NAME* name = X509_get_subject_name(cert_);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                               -1, -1, 0);
    X509_set_issuer_name(cert_, name);
    addExtension(cert_, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert_, NID_key_usage, "critical,keyCertSign,digitalSignature");
    // "hash" is computed from the public key, so X509_set_pubkey has to come first.
    addExtension(cert_, NID_subject_key_identifier, "hash");
    addExtension(cert_, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    if (!X509_sign(cert_, key_, EVP_sha256()))
        throw std::runtime_error("cannot sign the test certificate");
}

TestCertificate::~TestCertificate() {
    X509_free(cert_);
    EVP_PKEY_free(key_);
}

} // namespace OrvaneTesting
