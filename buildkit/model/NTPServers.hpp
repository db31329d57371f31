#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace BuildKit {

// Public time servers a built Amiga can set its clock from.
namespace NTPServers {

struct Server {
    std::string host;
    std::string note;
    const std::string& id() const { return host; }
    auto operator<=>(const Server&) const = default;
};

inline constexpr const char* defaultHost = "pool.ntp.org";

const std::vector<Server>& known();
// Trimmed of spaces and tabs (not line breaks): a non-empty host name of at most 253 characters
// made of ASCII letters, digits, "." and "-", not starting with "-" or ".", not ending with ".",
// without "..".
bool isValid(std::string_view text);
// The trimmed text when valid, else the default host.
std::string resolved(std::string_view text);

} // namespace NTPServers

} // namespace BuildKit
