/*
 * Offers the built-in time servers and judges a host name as typed; isValid and resolved trim
 * alike, so text that passes with blanks around it comes back without them, and text that fails
 * becomes the default host.
 */
#include "buildkit/model/NTPServers.hpp"

#include "buildkit/model/TextTrim.hpp"

namespace BuildKit::NTPServers {

const std::vector<Server>& known() {
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const std::vector<Server> servers{
        {"pool.ntp.org", "NTP Pool (worldwide)"},
        {"europe.pool.ntp.org", "NTP Pool (Europe)"},
        {"north-america.pool.ntp.org", "NTP Pool (North America)"},
        {"asia.pool.ntp.org", "NTP Pool (Asia)"},
        {"oceania.pool.ntp.org", "NTP Pool (Oceania)"},
        {"time.cloudflare.com", "Cloudflare"},
        {"time.google.com", "Google"},
        {"time.apple.com", "Apple"},
        {"ptbtime1.ptb.de", "PTB (Germany)"},
        {"time.nist.gov", "NIST (United States)"},
    };
    return servers;
}

bool isValid(std::string_view text) {
    const std::string host = trimmed(text, TrimSet::spaces);
    // Only ASCII passes the character test below, so bytes count as characters here.
    if (host.empty() || host.size() > 253)
        return false;
    // front() and back() need a non-empty string, which the test above ensures.
    if (host.front() == '-' || host.front() == '.' || host.back() == '.')
        return false;
    for (char c : host) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '.' || c == '-';
        if (!ok)
            return false;
    }
    // The loop lets dots through one by one, so "a..b" gets this far and is turned down here for
    // its empty label.
    return host.find("..") == std::string::npos;
}

std::string resolved(std::string_view text) {
    const std::string host = trimmed(text, TrimSet::spaces);
    return isValid(host) ? host : std::string(defaultHost);
}

} // namespace BuildKit::NTPServers
