/*
 * Turns an endpoint key into a GitHub project and then into one downloadable file of its newest
 * release. The key's address is cut down to "OWNER/NAME", that gives the API address, the reply is
 * decoded, and the caller's two callbacks pick the asset and name its cache entry. A look-up that
 * comes to nothing is an empty optional, so callers need a fallback and not a handler. The check
 * made before a build sends no request: it goes by the policy, the address and the download cache.
 */
#include "buildkit/steps/network/USBReleases.hpp"

#include <algorithm>

#include "buildkit/emu68/Emu68Endpoints.hpp"
#include "buildkit/emu68/Emu68Release.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/packages/CurlTransfer.hpp"
#include "buildkit/packages/GitHubRelease.hpp"
#include "buildkit/packages/StepEndpoints.hpp"
#include "buildkit/steps/emu68/Emu68StepFiles.hpp"

namespace BuildKit::USBReleases {

namespace {

// A repository's owner or name goes into an API address unescaped: plain words only.
bool isPlainRepositoryWord(const std::string& word) {
    // The cast to unsigned char in the lambda matters: std::isalnum is undefined for a negative
    // char, which a byte above 127 can be.
    return !word.empty() && word != "." && word != ".." && word.size() <= 100 &&
           std::all_of(word.begin(), word.end(),
                       [](unsigned char c) { return std::isalnum(c) || c == '.' || c == '_' || c == '-'; });
}

} // namespace

std::optional<std::string> repository(const std::string& key) {
    const auto endpoint = StepEndpoints::current().endpoint(key);
    if (!isHTTPURL(endpoint.address))
        return std::nullopt;
    const auto parts = Emu68Boot::urlPathComponents(endpoint.address);
    if (parts.size() != 2 || !isPlainRepositoryWord(parts[0]) || !isPlainRepositoryWord(parts[1]))
        return std::nullopt;
    return parts[0] + "/" + parts[1];
}

std::string repositoryLabel(const std::string& key) {
    if (const auto repo = repository(key))
        return *repo;
    return localized("no repository set for \"%@\"", {key});
}

std::optional<std::string> latestReleaseURL(const std::string& key) {
    const auto repo = repository(key);
    if (!repo)
        return std::nullopt;
    // The first slash is the only one, as neither word may hold a slash, so the split gives back
    // exactly the two words that were joined.
    const size_t slash = repo->find('/');
    return Emu68Endpoints::current().latestReleaseURL(repo->substr(0, slash), repo->substr(slash + 1));
}

std::optional<EngineDownloadCache::ResolvedAsset>
latestReleaseAsset(const std::string& key, const std::function<bool(const std::string& fileName)>& fits,
                   const std::function<std::string(const std::string& tag)>& cacheKey) {
    // The try also spans the two callbacks, so a std::exception thrown by `fits` or `cacheKey`
    // ends as "nothing" too.
    try {
        const auto url = latestReleaseURL(key);
        if (!url)
            return std::nullopt;
        const auto body = Emu68Endpoints::gitHub()->get(*url);
        if (!body)
            return std::nullopt;
        const auto release = GitHubRelease::decode(*body);
        if (!release)
            return std::nullopt;
        for (const auto& asset : release->assets) {
            const auto parts = Emu68Boot::urlPathComponents(asset.downloadURL);
            // An address without path components is passed over before `fits` is asked, as back()
            // on an empty list is undefined.
            if (parts.empty() || !fits(parts.back()))
                continue;
            // The first address that fits is the asset; one that cannot be fetched ends the search.
            const auto tag = Emu68StepFiles::versionFromDownloadURL(asset.downloadURL);
            if (!isHTTPURL(asset.downloadURL) || !tag)
                return std::nullopt;
            const std::string file = cacheKey(*tag);
            if (!EngineDownloadCache::isSafeCacheKey(file))
                return std::nullopt;
            return EngineDownloadCache::ResolvedAsset{
                *tag, file, {asset.downloadURL}, asset.sha256, asset.size};
        }
        return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool obtainable(const FullBuildContext& context, const std::string& key, const std::string& logicalID) {
    const auto& policy = context.settings.downloadPolicy;
    // Online, a named repository is enough: whether it has a fitting asset shows only when the
    // build looks it up.
    if (!policy.offline && repository(key))
        return true;
    if (!policy.cacheEnabled)
        return false;
    // The cache key holds the release's tag, which can't be known without a look-up, so the key
    // last recorded for the logical asset is used. A record alone isn't enough: the file itself
    // must still be found under that key.
    const auto entry = EngineDownloadCache::lastKnownLogical(logicalID);
    if (!entry)
        return false;
    CachedEngineAssetRequest request;
    request.logicalID = logicalID;
    request.cacheKey = entry->cacheKey;
    return EngineDownloadCache::cachedFile(request).has_value();
}

} // namespace BuildKit::USBReleases
