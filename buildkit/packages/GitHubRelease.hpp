#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace BuildKit {

// The parts of a release document of the GitHub REST API that download steps use. Each asset's
// "digest" ("sha256:<hex>") becomes the pin of its download, so a release file is checked against
// what the release itself says it is.
struct GitHubRelease {
    struct Asset {
        std::string name;
        std::string downloadURL;
        std::optional<int64_t> size;
        // 64 lower-case hex digits when the release names a SHA-256; anything else is kept as given
        // (and so never matches a file).
        std::optional<std::string> sha256;
        bool operator==(const Asset&) const = default;
    };

    std::string tagName;
    std::vector<Asset> assets;

    // Nothing when the bytes are no release document (a list, an error message, damaged JSON).
    static std::optional<GitHubRelease> decode(std::span<const uint8_t> body);
    // The list form ("/releases"), newest first; nothing when any entry is not a release.
    static std::optional<std::vector<GitHubRelease>> decodeList(std::span<const uint8_t> body);

    const Asset* asset(const std::string& name) const;
};

} // namespace BuildKit
