#pragma once

#include <memory>

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace OrvaneTesting {

// A fresh P-256 key with a self-signed certificate for 127.0.0.1 (and localhost) that is its own
// CA, so a client given its PEM trusts it. Each one made has a new key.
class TestCertificate {
public:
    TestCertificate();
    ~TestCertificate();
    TestCertificate(const TestCertificate&) = delete;
    TestCertificate& operator=(const TestCertificate&) = delete;

    EVP_PKEY* key() const { return key_; }
    X509* certificate() const { return cert_; }

private:
    EVP_PKEY* key_ = nullptr;
    X509* cert_ = nullptr;
};

} // namespace OrvaneTesting
