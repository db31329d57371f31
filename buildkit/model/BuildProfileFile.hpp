#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "buildkit/model/BuildConfiguration.hpp"
#include "buildkit/model/ProfileKeyCheck.hpp"

namespace BuildKit {

// A saved build profile: a whole configuration with a display name and the user's asset packages.
// Profiles come from other people, so reading one is bounded (size and nesting) and strict; the
// file never carries the Wi-Fi password, the two tokens or the user-files switch.
struct BuildProfileFile {
    static constexpr int64_t currentFormatVersion = 2;
    // Real profiles are a few KiB and nest 8 levels deep.
    static constexpr size_t maxProfileBytes = 4 * 1024 * 1024;
    static constexpr int maxProfileDepth = 64;

    int64_t formatVersion = currentFormatVersion;
    std::string name;
    BuildConfiguration configuration;
    std::vector<std::string> selectedAssetPackages;
    // What the file holds that the reader does not know (decodeV2 fills it; never written).
    std::vector<UnknownProfileKey> unknownKeys;

    BuildProfileFile() = default;
    BuildProfileFile(std::string name, BuildConfiguration configuration, std::vector<std::string> packages)
        : name(std::move(name)), configuration(std::move(configuration)),
          selectedAssetPackages(std::move(packages)) {}

    // The file's bytes: version 2, local-only fields replaced by the defaults', keys sorted at
    // every depth, indented, "/" written as "\/". Two calls give the same bytes.
    std::string encoded() const;

    // Nothing when the bytes are no profile (not JSON, not an object, "{}", no "configuration").
    // Throws JsonDecodeError when the document is larger than the size cap or nested deeper than
    // the depth cap (before any other work), or when it is a profile that does not decode; that
    // error names every member whose value is of the wrong type, not only the first.
    static std::optional<BuildProfileFile> decodeV2(std::string_view bytes, const std::string& fallbackName);

    // Objects merge member by member at every depth; anything else in the overlay wins whole.
    static Json deepMerge(const Json& base, const Json& overlay);

    bool operator==(const BuildProfileFile&) const = default;
    static BuildProfileFile decode(const JsonValue& value);
    Json encode() const;
};

} // namespace BuildKit
