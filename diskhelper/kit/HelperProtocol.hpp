#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace DiskHelperKit {

// What the disk helper and its clients agree on. Each connection carries one request and one
// reply, each framed as sendMessage() frames it and holding one JSON object:
//   {"op": "helperVersion"}                                   -> {"version": "1.0", "build": text}
//   {"op": "openDevice", "path": "/dev/sdb", "writable": true} -> {"opened": true} with the
//                                                                 descriptor, or {"error": text}
// A reply carries either the descriptor or an error text, never both.
inline constexpr const char* helperSocketPath = "/run/orvane-diskhelper.sock";
inline constexpr const char* helperGroupName = "orvane-disk";
inline constexpr const char* helperProtocolVersion = "1.0";
inline constexpr size_t maxRequestBytes = 4096;
inline constexpr size_t maxReplyBytes = 64 * 1024;
inline constexpr std::chrono::seconds requestTimeLimit{5};

// A request or reply that does not follow the protocol; what() says how.
class ProtocolError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct HelperRequest {
    enum class Op { helperVersion, openDevice };
    Op op = Op::helperVersion;
    std::string path;
    bool writable = false;

    bool operator==(const HelperRequest&) const = default;
};

struct HelperReply {
    std::optional<std::string> version;
    bool opened = false;
    std::optional<std::string> error;
    // Beside the version: the version of the helper program's build ("0.1.0+git1736.328a757"),
    // which tells a helper left running from before an upgrade from the installed one. Helpers
    // before it sent none.
    std::optional<std::string> build;

    bool operator==(const HelperReply&) const = default;
};

std::vector<uint8_t> encodeRequest(const HelperRequest& request);
// Throws ProtocolError for anything but one of the two requests with fields of the right types,
// and for a path that holds a NUL byte.
HelperRequest decodeRequest(std::span<const uint8_t> body);

std::vector<uint8_t> encodeReply(const HelperReply& reply);
// Throws ProtocolError for anything but exactly one of "version", "opened" and "error", and for a
// "build" that is no text or comes without the version.
HelperReply decodeReply(std::span<const uint8_t> body);

} // namespace DiskHelperKit
