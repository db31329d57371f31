#include "Orvane/core/fleet/FleetStorage.hpp"

namespace Orvane {

std::optional<std::string> UserDefaultsFleetSettings::text(const std::string& key) const {
    return defaults_->stringValue(key);
}

void UserDefaultsFleetSettings::setText(const std::string& key, const std::string& value) {
    defaults_->setStringValue(key, value);
}

VarnelKit::FleetSecretRead SecretStoreFleetSecrets::read(const std::string& account) {
    const SecretRead read = store_.get(QString::fromStdString(account));
    switch (read.status) {
    case SecretRead::Status::found:
        return {VarnelKit::FleetSecretRead::Status::found, read.value.toStdString(), {}};
    case SecretRead::Status::failed:
        return {VarnelKit::FleetSecretRead::Status::failed, {}, read.reason.toStdString()};
    case SecretRead::Status::notFound:
        break;
    }
    return {};
}

VarnelKit::FleetSecretWrite SecretStoreFleetSecrets::write(const std::string& value,
                                                           const std::string& account) {
    const QString name = QString::fromStdString(account);
    const SecretWriteResult result =
        value.empty() ? store_.removeQuietly(name) : store_.writeQuietly(QString::fromStdString(value), name);
    return {result.ok, result.reason.toStdString()};
}

} // namespace Orvane
