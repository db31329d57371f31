#pragma once

#include <functional>
#include <optional>
#include <string>

#include "buildkit/packages/EngineDownloadCache.hpp"

namespace BuildKit {

class FullBuildContext;

// The newest releases of the GitHub projects that publish the PiStorm USB drivers. Which project a
// step reads is the StepEndpoints row of its key, whose address is the project's web address
// ("https://github.com/OWNER/NAME"); the release document comes from the GitHub API address of
// Emu68Endpoints. A row without such an address names no project: nothing is looked up.
namespace USBReleases {

// "OWNER/NAME" of the row's address: exactly two path components of letters, digits, ".", "_" and
// "-" (neither "." nor ".."); nothing otherwise.
std::optional<std::string> repository(const std::string& key);
// The repository for a log line, or a note that the row names none.
std::string repositoryLabel(const std::string& key);
// The GitHub API address of the row's newest release; nothing without a repository.
std::optional<std::string> latestReleaseURL(const std::string& key);

// The first asset of the row's newest release, in the document's order, whose download address
// ends in a file name `fits` accepts (the last path component as it stands): its address, its tag
// (the second-to-last path component, "latest" when there is none), `cacheKey(tag)`, and the
// asset's size and SHA-256 when the release gives them, so the cache takes only that file. Nothing
// when the row names no repository, the look-up fails, the reply is no release, no asset fits, or
// the first that fits has no http(s) address, no plain tag or a cache key the cache refuses.
// Never throws.
std::optional<EngineDownloadCache::ResolvedAsset>
latestReleaseAsset(const std::string& key, const std::function<bool(const std::string& fileName)>& fits,
                   const std::function<std::string(const std::string& tag)>& cacheKey);

// Whether the row's file can be had by a build with this policy: a project to look up (online), or
// a copy of the logical asset the download cache already holds (cache enabled).
bool obtainable(const FullBuildContext& context, const std::string& key, const std::string& logicalID);

} // namespace USBReleases

} // namespace BuildKit
