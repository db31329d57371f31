#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "buildkit/packages/EngineDownloadCache.hpp"
#include "buildkit/packages/GitHubAPI.hpp"

namespace BuildKit {

// Where the Emu68 side finds its releases and companion files. These are fixed for the product;
// tests point them at a loopback server of their own.
struct Emu68Endpoints {
    std::string gitHubAPI = "https://api.github.com";
    std::string gitHubWeb = "https://github.com";
    std::string emu68Owner = "michalsc";
    std::string genetOwner = "michalsc";
    std::string aminetMain = "https://aminet.net";
    std::string aminetGermany = "https://de.aminet.net";
    std::string aminetUSA = "https://us.aminet.net";
    // An extra trust anchor for release look-ups (tests); verification is never turned off.
    std::optional<std::filesystem::path> caFile;

    // gitHubWeb/<owner>/Emu68/releases/download/ (with the final "/").
    std::string emu68ReleaseDownload() const;
    // gitHubAPI/repos/<owner>/<repo>/releases(/latest).
    std::string releasesURL(const std::string& owner, const std::string& repo) const;
    std::string latestReleaseURL(const std::string& owner, const std::string& repo) const;

    static Emu68Endpoints current();
    // Replaces the endpoints (nothing goes back to the product's) and starts a fresh release
    // client, so no answer of an earlier server is reused.
    static void override(std::optional<Emu68Endpoints> endpoints);
    // The release look-up client for these endpoints.
    static std::shared_ptr<GitHubAPI> gitHub();
};

// An optional download of the Emu68 side through the cache's Emu68 fetch.
CachedEngineAssetRequest emu68AssetRequest(std::string logicalID, std::string cacheKey,
                                           std::vector<std::string> urls, std::optional<std::string> version);

} // namespace BuildKit
