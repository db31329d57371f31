#pragma once

#include <QString>

#include "Orvane/core/secrets/SecretBackend.hpp"

namespace Orvane {

// What kept the keychain from answering, in the user's words and without a final stop, to follow
// a sentence such as "The saved token was not read: ": "there is no keychain on this desktop", "the
// keychain is locked", "the keychain has not answered yet", or the keychain's own error. `reason` is
// the keychain's own text, used only for an error it gave.
QString keychainTrouble(KeychainProblem problem, const QString& reason);

// The same for a failed read.
inline QString keychainTrouble(const SecretRead& read) {
    return keychainTrouble(read.problem, read.reason);
}

} // namespace Orvane
