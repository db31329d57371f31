#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "amigapkg/index/PackageIndex.hpp"
#include "buildkit/model/PackageRepository.hpp"
#include "buildkit/packages/PackageInstallCatalog.hpp"

namespace BuildKit {

// Fetches one address and answers its body (whatever the status), or nothing when nothing came.
using PackageRepoFetch = std::function<std::optional<std::vector<uint8_t>>(const std::string& url)>;

// Keeps the host's copy of the signed package index ("packages.json" and "packages.json.sig" in the
// support folder) up to date. A pair that does not verify, or an older index, never replaces the
// stored one.
namespace PackageRepoSync {

// No repository exists yet: both are empty unless ORVANE_PACKAGE_REPO_URL and
// ORVANE_PACKAGE_REPO_PUBKEY name one, so every build uses the built-in catalog by default. A
// user's own choice in the settings comes first (`PackageRepository::orElse`).
std::string defaultBaseURL();
// This address with `PackageCatalogLoader::bakedPublicKeyBase64`.
PackageRepository builtInRepository();

inline constexpr int64_t maxIndexBytes = 16 * 1024 * 1024;
inline constexpr int64_t maxSignatureBytes = 4 * 1024;

// GET over http(s) only (redirects too): 10 s to connect, 30 s in all, an index body of at most
// 16 MiB and a signature of at most 4 KiB; the status is not examined (an error page fails the
// signature check). Anything else answers nothing.
PackageRepoFetch boundedHTTPFetch(std::optional<std::filesystem::path> caFile = std::nullopt);

struct SyncResult {
    enum class Case { updated, unchanged, failed };
    Case kind = Case::failed;
    int64_t indexVersion = 0;
    std::string reason; // failed only
    bool operator==(const SyncResult&) const = default;
    static SyncResult updated(int64_t v) { return {Case::updated, v, {}}; }
    static SyncResult unchanged(int64_t v) { return {Case::unchanged, v, {}}; }
    static SyncResult failed(std::string why) { return {Case::failed, 0, std::move(why)}; }
};

// Never throws. The signature is stored as downloaded (untrimmed); both files are written atomically.
SyncResult sync(const std::string& baseURL, const std::filesystem::path& supportDir,
                const std::string& publicKeyBase64, const PackageRepoFetch& fetch);

} // namespace PackageRepoSync

namespace PackageCatalogLoader {

std::string bakedPublicKeyBase64();

struct Source {
    bool signedIndex = false;
    int64_t indexVersion = 0; // signed index only
    bool operator==(const Source&) const = default;
    static Source builtIn() { return {}; }
    static Source signedWith(int64_t version) { return {true, version}; }
};

// The index when the key is not empty, the signature verifies over the exact bytes and they decode.
std::optional<AmigaPkg::PackageIndex> verifiedIndex(const std::vector<uint8_t>& indexData,
                                                    const std::string& signatureBase64,
                                                    const std::string& publicKeyBase64);

struct LoadedIndex {
    AmigaPkg::PackageIndex index;
    Source source;
};
// The stored signed index, or the built-in catalog converted (version 0, no rules).
LoadedIndex loadIndex(const std::optional<std::filesystem::path>& indexURL,
                      const std::optional<std::filesystem::path>& signatureURL,
                      const std::string& publicKeyBase64, const std::vector<PackageInstall>& builtIn);

struct LoadedCatalog {
    std::vector<PackageInstall> packages;
    Source source;
};
// The signed index's entries with host-install data, or `builtIn` unchanged.
LoadedCatalog loadCatalog(const std::optional<std::filesystem::path>& indexURL,
                          const std::optional<std::filesystem::path>& signatureURL,
                          const std::string& publicKeyBase64, const std::vector<PackageInstall>& builtIn);

} // namespace PackageCatalogLoader

} // namespace BuildKit
