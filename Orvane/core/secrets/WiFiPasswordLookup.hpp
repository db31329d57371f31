#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <stop_token>

namespace Orvane {

// What this computer's own saved networks (NetworkManager) answered for a network name.
struct MacWiFiLookup {
    enum class Kind { found, failed, notFound, declined };
    Kind kind = Kind::notFound;
    QString password;   // found: never empty
    int32_t status = 0; // failed: nmcli's exit status (127 when it is missing, 124 after a time-out)

    static MacWiFiLookup found(QString p) { return {Kind::found, std::move(p), 0}; }
    static MacWiFiLookup failed(int32_t s) { return {Kind::failed, {}, s}; }
    static MacWiFiLookup notFound() { return {}; }
    static MacWiFiLookup declined() { return {Kind::declined, {}, 0}; }
    bool operator==(const MacWiFiLookup&) const = default;
};

// The name with spaces and tabs (any space separator) removed at both ends; line breaks stay.
QString trimmedNetworkName(const QString& ssid);

struct WiFiLookupOptions {
    // For the whole look-up; NetworkManager may wait for the user to grant access.
    std::chrono::milliseconds timeout{std::chrono::seconds(60)};
    std::stop_token stopToken;
};

// Asks NetworkManager through nmcli (found on PATH) for the password it keeps for the Wi-Fi
// connections whose SSID equals `trimmedName`. Blocks: worker threads only. The answer holds the
// password: never log it.
MacWiFiLookup lookUpMacWiFiPassword(const QString& trimmedName, const WiFiLookupOptions& options = {});

// Trims the name and, unless it is blank, looks it up on a worker thread; `done` then runs on
// the main thread with the trimmed name and the answer, unless `context` has gone by then.
// Answers false (and never calls `done`) for a blank name.
bool fetchWiFiPassword(const QString& ssid, QObject* context,
                       std::function<void(const QString& trimmedName, const MacWiFiLookup&)> done,
                       const WiFiLookupOptions& options = {});

// True when a found password may go into the Wi-Fi field: only while the field still names the
// network that was looked up, so one network's password never lands on another.
bool appliesToCurrentNetwork(const QString& currentSsid, const QString& lookedUpName,
                             const MacWiFiLookup& answer);

// The log line for an answer; it never holds the password.
QString wifiLookupMessage(const MacWiFiLookup& answer, const QString& name);

} // namespace Orvane
