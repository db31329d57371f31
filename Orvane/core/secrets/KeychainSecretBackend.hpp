#pragma once

#include <chrono>
#include <optional>

#include "Orvane/core/secrets/SecretBackend.hpp"

namespace Orvane {

// The desktop keychain (the Secret Service on Linux) through QtKeychain, items under `service`
// with the account as key; never a plain-text fallback. QtKeychain is asynchronous: every job runs
// on one keychain thread with its own event loop while the caller waits, so the caller's thread
// never spins a nested loop (which would re-enter whatever is on its stack). Calls block: the
// windows make them on workers.
//
// Without a `timeout` the caller waits for the keychain's own answer. A keychain that has to ask
// the user (a new keyring to create, a locked one to unlock) answers once the user has answered
// its desktop prompt, however long that takes; a Secret Service that does not answer a call at
// all is ended by the bus's own limit on a call (about 25 s). That limit, and `timeout`, read as
// KeychainProblem::notAnswered: the call may still be done once the keychain goes on. A locked
// item never reads as a missing one, nor a delete it kept as done.
class KeychainSecretBackend : public SecretBackend {
public:
    explicit KeychainSecretBackend(QString service,
                                   std::optional<std::chrono::milliseconds> timeout = std::nullopt);

    SecretRead read(const QString& account) override;
    SecretWriteResult write(const QString& value, const QString& account) override;
    SecretWriteResult remove(const QString& account) override;

private:
    QString service_;
    std::optional<std::chrono::milliseconds> timeout_;
};

} // namespace Orvane
