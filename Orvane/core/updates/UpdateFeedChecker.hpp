#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace BuildKit {
class EngineHTTPTransport;
}

namespace Orvane {

// What the last look at the update feed found. Installing is left to the distribution's
// package manager: an available update is only reported.
struct UpdateStatus {
    enum class Kind { disabled, upToDate, updateAvailable, checkFailed };
    Kind kind = Kind::disabled;
    std::string latestVersion;
    std::string detailsURL;
    std::string reason; // why the check failed

    bool operator==(const UpdateStatus&) const = default;
};

// Checks a small JSON feed, {"version": "1.2.0", "detailsURL": "https://..."}, for a newer
// version. Feed and details addresses come from settings and the network, so only https is
// spoken (redirects included) and the body is capped. Blocks while fetching: worker threads only.
class UpdateFeedChecker {
public:
    static constexpr size_t maxFeedBytes = 64 * 1024;

    explicit UpdateFeedChecker(std::shared_ptr<const BuildKit::EngineHTTPTransport> transport);

    // No feed address (absent or empty) disables checks.
    UpdateStatus check(const std::optional<std::string>& feedURL, const std::string& currentVersion) const;

    // Reads a feed body against the running version.
    static UpdateStatus evaluate(std::string_view body, const std::string& currentVersion);

private:
    std::shared_ptr<const BuildKit::EngineHTTPTransport> transport_;
};

} // namespace Orvane
