#pragma once

#include <QString>

namespace Orvane {

// The desktop's Secret Service asked directly on the session bus, for what the keychain library
// does not tell: it reads an item it may not unlock (a locked keyring, a dismissed unlock prompt)
// as a missing one, reports a delete it may not make as done, and words a missing keychain as the
// bus error it met. Nothing here starts a bus or a service, or asks the user. Calls block; any
// thread.
namespace SecretServiceProbe {

// Whether this desktop has a keychain to ask (the Secret Service, or KDE's wallet): running on the
// session bus, or one the bus starts on demand.
bool available();

enum class ItemState {
    none,     // no item of the account
    unlocked, // an item that can be read
    locked,   // only items the keychain keeps locked
    unknown,  // the Secret Service could not be asked
};
// The items of the program's `service` for `account`, as QtKeychain stores them.
ItemState itemState(const QString& service, const QString& account);

} // namespace SecretServiceProbe

} // namespace Orvane
