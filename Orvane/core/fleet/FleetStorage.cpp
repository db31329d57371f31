/*
 * Adapts the application's user defaults and secret store to the interfaces the fleet library
 * expects. Settings pass straight through, while secrets have their strings converted to and from
 * QString and their keychain problems translated into fleet ones. Both failure paths carry a text
 * from keychainTrouble together with the code from fleetProblem.
 */
#include "Orvane/core/fleet/FleetStorage.hpp"

#include "Orvane/core/secrets/KeychainWording.hpp"

namespace Orvane {

namespace {

FleetKit::FleetSecretProblem fleetProblem(KeychainProblem problem) {
    switch (problem) {
    case KeychainProblem::locked:
        return FleetKit::FleetSecretProblem::locked;
    case KeychainProblem::notAnswered:
        return FleetKit::FleetSecretProblem::notAnswered;
    case KeychainProblem::noKeychain:
        return FleetKit::FleetSecretProblem::noKeychain;
    // The fleet side gets no separate code for notKept, so it is reported as a plain failure.
    case KeychainProblem::failed:
    case KeychainProblem::notKept:
        break;
    }
    return FleetKit::FleetSecretProblem::failed;
}

} // namespace

std::optional<std::string> UserDefaultsFleetSettings::text(const std::string& key) const {
    return defaults_->stringValue(key);
}

void UserDefaultsFleetSettings::setText(const std::string& key, const std::string& value) {
    defaults_->setStringValue(key, value);
}

FleetKit::FleetSecretRead SecretStoreFleetSecrets::read(const std::string& account) {
    const SecretRead read = store_.get(QString::fromStdString(account));
    switch (read.status) {
    case SecretRead::Status::found:
        return {FleetKit::FleetSecretRead::Status::found, read.value.toStdString(), {}};
    case SecretRead::Status::failed:
        return {FleetKit::FleetSecretRead::Status::failed,
                {},
                keychainTrouble(read).toStdString(),
                fleetProblem(read.problem)};
    // A missing entry is not a failure: it yields a default result with no trouble text.
    case SecretRead::Status::notFound:
        break;
    }
    return {};
}

FleetKit::FleetSecretWrite SecretStoreFleetSecrets::write(const std::string& value,
                                                          const std::string& account) {
    const QString name = QString::fromStdString(account);
    const SecretWriteResult result =
        value.empty() ? store_.removeQuietly(name) : store_.writeQuietly(QString::fromStdString(value), name);
    if (result.ok)
        return {};
    return {false, keychainTrouble(result.problem, result.reason).toStdString(),
            fleetProblem(result.problem)};
}

bool SecretStoreFleetSecrets::runInOrder(std::function<void()>& call, bool userWrite) {
    // The callable is moved out of the caller's variable, so the caller must not run it again
    // after this returns true.
    store_.runInOrder(userWrite, std::move(call));
    return true;
}

} // namespace Orvane
