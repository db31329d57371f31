#pragma once

#include <optional>
#include <string>
#include <vector>

#include "buildkit/model/JsonCoding.hpp"

namespace BuildKit {

// Which TCP/IP stack a build installs.
enum class NetworkStack { none, roadshowDemo, roadshowFull };
template <> struct EnumTable<NetworkStack> {
    static constexpr std::array<EnumCase<NetworkStack>, 3> cases{{
        {NetworkStack::none, "none"},
        {NetworkStack::roadshowDemo, "roadshowDemo"},
        {NetworkStack::roadshowFull, "roadshowFull"},
    }};
};
std::string displayName(NetworkStack stack);
bool isRoadshow(NetworkStack stack);
std::string scriptValue(NetworkStack stack); // "none" or "roadshow"

// A wireless network. The passphrase is a user secret: profiles carry it blanked.
struct WiFiConfig {
    std::string ssid;
    std::string password;

    bool isEmpty() const; // the SSID is blank
    // The text of a wpa_supplicant.conf for this network; empty for a blank SSID.
    std::string wpaSupplicantConf(const std::string& countryCode) const;

    bool operator==(const WiFiConfig&) const = default;
    static WiFiConfig decode(const JsonValue& value);
    Json encode() const;
};

// Fixed IPv4 settings of one interface, as typed. An empty address means DHCP.
struct StaticIPv4Config {
    std::string address;
    std::string netmask;
    std::string gateway;
    std::string nameserver;

    static StaticIPv4Config dhcp();
    bool usesDHCP() const;
    // The first field that makes the settings unusable ("address", "netmask", "gateway",
    // "nameserver"), or nothing.
    std::optional<std::string> invalidField() const;
    std::vector<std::string> resolvedNameservers() const;
    static bool isIPv4(const std::string& text);

    bool operator==(const StaticIPv4Config&) const = default;
    static StaticIPv4Config decode(const JsonValue& value);
    Json encode() const;
};

// Blank: nothing but white space (spaces, tabs and other space separators; line breaks count).
std::string trimSpaces(const std::string& text);

} // namespace BuildKit
