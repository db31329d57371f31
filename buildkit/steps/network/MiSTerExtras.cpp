/*
 * Shared helpers for build steps that rest on one optional download and start a script at boot.
 * fetchOptional turns a row of the endpoint table into a cache request and folds a failure into an
 * empty result, while warnWhenUnobtainable looks into the same file ahead of the build and answers
 * with a warning. Both must get the same key and cache key, or the warning speaks of another file
 * than the one fetched. hookIntoStartupSequence reads the boot script from the image, inserts a
 * block and writes it back only when it changed.
 */
#include "buildkit/steps/network/MiSTerExtras.hpp"

#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/nativecore/StartupBlock.hpp"
#include "buildkit/packages/EngineDownloadCache.hpp"
#include "buildkit/packages/StepEndpoints.hpp"
#include "buildkit/steps/DriverDownloads.hpp"
#include "buildkit/steps/HostScript.hpp"
#include "buildkit/steps/StepFiles.hpp"

namespace fs = std::filesystem;

namespace BuildKit::MiSTerExtras {

namespace {

CachedEngineAssetRequest optionalRequest(const std::string& key, const std::string& cacheKey) {
    CachedEngineAssetRequest request;
    request.logicalID = key;
    request.cacheKey = cacheKey;
    if (const auto endpoint = StepEndpoints::current().endpoint(key); endpoint.hasUsableAddress())
        request.candidateURLs.push_back(endpoint.address);
    request.transport = EngineDownloadTransport::urlSession;
    request.requirement = EngineAssetRequirement::optional;
    return request;
}

} // namespace

std::optional<fs::path> fetchOptional(FullBuildContext& context, const std::string& key,
                                      const std::string& cacheKey) {
    try {
        return EngineDownloadCache::fetch(optionalRequest(key, cacheKey), context.settings.downloadPolicy,
                                          context.log, context.stop)
            .fileURL;
    } catch (const std::exception&) {
        // The cause is dropped here, so a caller can report that the file is missing but not why.
        return std::nullopt;
    }
}

std::vector<MissingInput> warnWhenUnobtainable(const FullBuildContext& context, const std::string& key,
                                               const std::string& cacheKey, bool hasLocalCopy,
                                               const std::string& leftOut) {
    if (hasLocalCopy)
        return {};
    auto missing = missingEndpoint(context, key, cacheKey);
    if (!missing)
        return {};
    // The finding is lowered to a warning because the steps that use it go on without the file.
    missing->warnOnly = true;
    missing->leftOut = leftOut;
    return {*missing};
}

void hookIntoStartupSequence(FullBuildContext& context, const std::string& name, const std::string& body) {
    const auto script = StepFiles::storedPath(context, context.bootPart, "S/Startup-Sequence");
    if (!script)
        return;
    const auto current = StepFiles::readImageText(context, context.bootPart, *script, "pull-");
    if (current.state != StepFiles::ImageText::State::text)
        return;
    // The text gets LF line ends before the insertion, so that it matches the block. When the
    // block is already present nothing is written, and the stored script keeps even its old line
    // ends.
    const auto result = insertStartupBlock(withLFLineEnds(current.text), body, name, context.scriptVersion,
                                           StartupBlockPlacement::before("EndCLI"));
    if (result.outcome != StartupBlockOutcome::alreadyPresent)
        context.fs().writeScript(result.text, context.bootPart, *script);
}

} // namespace BuildKit::MiSTerExtras
