#pragma once

#include <chrono>

#include "Orvane/core/secrets/SecretBackend.hpp"

namespace Orvane {

// The desktop keychain (the Secret Service on Linux) through QtKeychain, items under `service`
// with the account as key; never a plain-text fallback. QtKeychain is asynchronous: every job runs
// on one keychain thread with its own event loop while the caller waits, up to `timeout`, so the
// caller's thread never spins a nested loop (which would re-enter whatever is on its stack).
class KeychainSecretBackend : public SecretBackend {
public:
    explicit KeychainSecretBackend(QString service,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(30));

    SecretRead read(const QString& account) override;
    SecretWriteResult write(const QString& value, const QString& account) override;
    SecretWriteResult remove(const QString& account) override;

private:
    QString service_;
    std::chrono::milliseconds timeout_;
};

} // namespace Orvane
