#include "fleetkit/agent/TlsPins.hpp"

#include <nlohmann/json.hpp>

namespace FleetKit {

namespace {

std::mutex sharedMutex;
std::shared_ptr<TlsPins> sharedPins;

bool isFingerprint(const std::string& text) {
    if (text.size() != 64)
        return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

} // namespace

std::string groupedFingerprint(const std::string& fingerprint) {
    std::string out;
    for (size_t i = 0; i < fingerprint.size(); i += 4) {
        if (!out.empty())
            out += ' ';
        out += fingerprint.substr(i, 4);
    }
    return out;
}

TlsPins::TlsPins(std::shared_ptr<FleetSettings> settings) : settings_(std::move(settings)) {}

std::shared_ptr<TlsPins> TlsPins::shared() {
    std::lock_guard lock(sharedMutex);
    if (!sharedPins)
        sharedPins = std::make_shared<TlsPins>(std::make_shared<InMemoryFleetSettings>());
    return sharedPins;
}

void TlsPins::install(std::shared_ptr<TlsPins> pins) {
    std::lock_guard lock(sharedMutex);
    sharedPins = std::move(pins);
}

std::string TlsPins::key(const std::string& host, uint16_t port) {
    return host + ":" + std::to_string(port);
}

// A value of the wrong shape keeps what can be read of it: entries that are not a host's
// fingerprint are left out, everything else stays pinned.
std::map<std::string, std::string> TlsPins::load() const {
    std::map<std::string, std::string> pins;
    const auto text = settings_->text(settingsKey);
    if (!text)
        return pins;
    const auto json = nlohmann::json::parse(*text, nullptr, false);
    if (!json.is_object())
        return pins;
    for (const auto& [hostPort, value] : json.items()) {
        if (value.is_string() && isFingerprint(value.get<std::string>()))
            pins[hostPort] = value.get<std::string>();
    }
    return pins;
}

void TlsPins::save(const std::map<std::string, std::string>& pins) {
    settings_->setText(settingsKey, nlohmann::json(pins).dump());
}

std::optional<std::string> TlsPins::pin(const std::string& hostPort) const {
    std::lock_guard lock(mutex_);
    const auto pins = load();
    const auto found = pins.find(hostPort);
    if (found == pins.end())
        return std::nullopt;
    return found->second;
}

void TlsPins::trust(const std::string& hostPort, const std::string& fingerprint) {
    if (!isFingerprint(fingerprint))
        return;
    std::lock_guard lock(mutex_);
    auto pins = load();
    pins[hostPort] = fingerprint;
    save(pins);
}

} // namespace FleetKit
