/*
 * Turns the network settings of a build into display names, script words, wpa_supplicant text and
 * JSON. The settings stay as typed: decode and encode pass them on untouched, and the methods that
 * judge or use a field trim it themselves. Blank fields carry meaning: a blank SSID gives no
 * configuration, a blank address selects DHCP, and a blank name server falls back to the gateway.
 */
#include "buildkit/model/NetworkModel.hpp"

#include "buildkit/model/Localization.hpp"
#include "buildkit/model/TextTrim.hpp"

namespace BuildKit {

std::string displayName(NetworkStack stack) {
    switch (stack) {
    case NetworkStack::none:
        return localized("None");
    case NetworkStack::roadshowDemo:
        return "Roadshow (Demo)";
    case NetworkStack::roadshowFull:
        return "Roadshow (Full)";
    }
    // Reached just for a value outside the enumeration; the switch has no default, so a compiler
    // can warn when a new stack lacks a name.
    return {};
}

bool isRoadshow(NetworkStack stack) {
    return stack != NetworkStack::none;
}

std::string scriptValue(NetworkStack stack) {
    // Demo and full share one word, so a script that gets this value cannot tell them apart.
    return isRoadshow(stack) ? "roadshow" : "none";
}

std::string trimSpaces(const std::string& text) {
    return trimmed(text, TrimSet::spaces);
}

bool WiFiConfig::isEmpty() const {
    return trimSpaces(ssid).empty();
}

namespace {
std::string escapeQuoted(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else
            out.push_back(c);
    }
    return out;
}
} // namespace

std::string WiFiConfig::wpaSupplicantConf(const std::string& countryCode) const {
    const std::string name = trimSpaces(ssid);
    const std::string passphrase = trimSpaces(password);
    if (name.empty())
        return {};
    // scan_ssid=1 makes wpa_supplicant probe for the network by name, which a hidden network
    // needs.
    std::vector<std::string> lines{"ctrl_interface=DIR=/var/run/wpa_supplicant GROUP=netdev",
                                   "update_config=1",
                                   "country=" + countryCode,
                                   "",
                                   "network={",
                                   "    ssid=\"" + escapeQuoted(name) + "\"",
                                   "    scan_ssid=1"};
    // The test uses the trimmed password, so one made of spaces counts as none and gives an open
    // network.
    if (passphrase.empty()) {
        lines.push_back("    key_mgmt=NONE");
    } else {
        lines.push_back("    key_mgmt=WPA-PSK");
        // RSN is WPA2. Listing both protocols and both ciphers lets the same block join WPA2 and
        // older WPA access points.
        lines.push_back("    proto=RSN WPA");
        lines.push_back("    pairwise=CCMP TKIP");
        lines.push_back("    psk=\"" + escapeQuoted(passphrase) + "\"");
    }
    lines.push_back("}");
    std::string out;
    // Newlines go between the lines, so the text ends with "}" and no line break.
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            out.push_back('\n');
        out += lines[i];
    }
    return out;
}

WiFiConfig WiFiConfig::decode(const JsonValue& value) {
    return WiFiConfig{value.member("ssid").string(), value.member("password").string()};
}

Json WiFiConfig::encode() const {
    return Json{{"ssid", ssid}, {"password", password}};
}

StaticIPv4Config StaticIPv4Config::dhcp() {
    // The empty address is what makes usesDHCP true; the netmask is a starting value for when an
    // address is filled in later.
    return StaticIPv4Config{"", "255.255.255.0", "", ""};
}

bool StaticIPv4Config::usesDHCP() const {
    return trimSpaces(address).empty();
}

bool StaticIPv4Config::isIPv4(const std::string& text) {
    const std::string t = trimSpaces(text);
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        const size_t dot = t.find('.', start);
        // Empty pieces are kept, so "1.2.3." splits into four with an empty last one, and "1..2.3"
        // has an empty second one; the length test below rejects both.
        pieces.push_back(t.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    if (pieces.size() != 4)
        return false;
    for (const std::string& piece : pieces) {
        // At most three digits also keeps value at 999 or below, so the sum cannot overflow.
        // Leading zeros pass: "010" counts as 10.
        if (piece.empty() || piece.size() > 3)
            return false;
        int value = 0;
        for (char c : piece) {
            if (c < '0' || c > '9')
                return false;
            value = value * 10 + (c - '0');
        }
        if (value > 255)
            return false;
    }
    return true;
}

std::optional<std::string> StaticIPv4Config::invalidField() const {
    // With a blank address the other fields are not looked at, so leftovers in them do not block a
    // DHCP setup.
    if (usesDHCP())
        return std::nullopt;
    const std::pair<const char*, const std::string*> fields[] = {
        {"address", &address}, {"netmask", &netmask}, {"gateway", &gateway}, {"nameserver", &nameserver}};
    for (size_t i = 0; i < 4; ++i) {
        const std::string value = trimSpaces(*fields[i].second);
        const bool required = i < 2;
        // A blank address or netmask is an error, while a blank gateway or name server is
        // accepted; a field with text must be an IPv4 address in either case.
        if (value.empty() ? required : !isIPv4(value))
            return std::string(fields[i].first);
    }
    return std::nullopt;
}

std::vector<std::string> StaticIPv4Config::resolvedNameservers() const {
    if (!trimSpaces(nameserver).empty())
        return {trimSpaces(nameserver)};
    // Without a name server the gateway is asked, as home routers commonly answer DNS; the public
    // Google servers come last.
    if (!trimSpaces(gateway).empty())
        return {trimSpaces(gateway)};
    return {"8.8.8.8", "8.8.4.4"};
}

StaticIPv4Config StaticIPv4Config::decode(const JsonValue& value) {
    return StaticIPv4Config{value.member("address").string(), value.member("netmask").string(),
                            value.member("gateway").string(), value.member("nameserver").string()};
}

Json StaticIPv4Config::encode() const {
    return Json{{"address", address}, {"netmask", netmask}, {"gateway", gateway}, {"nameserver", nameserver}};
}

} // namespace BuildKit
