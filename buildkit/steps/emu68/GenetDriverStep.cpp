/*
 * Fetches the newest genet.device through the versioned download cache and installs it into
 * Devs/Networks. The release lookup asks GitHub for the latest release and picks the driver's
 * address out of the reply by text search; run() hands it to the cache as a callback. Planning
 * makes no lookup and counts the driver only if the cache already holds one. A failed download or
 * a file that is no Amiga program leaves the driver out with a warning, whereas a failing install
 * throws.
 */
#include "buildkit/steps/emu68/GenetDriverStep.hpp"

#include "buildkit/emu68/Emu68Endpoints.hpp"
#include "buildkit/emu68/Emu68VideoCoreCard.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/engine/FullBuildSteps.hpp"
#include "buildkit/engine/StepGates.hpp"
#include "buildkit/inspect/Emu68Text.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/packages/CurlTransfer.hpp"
#include "buildkit/steps/DriverDownloads.hpp"
#include "buildkit/steps/emu68/Emu68StepFiles.hpp"
#include "diskkit/formats/TextEncoding.hpp"

namespace BuildKit {

GenetDriverStep::GenetDriverStep() : GatedBuildStep("genet-driver", StepGates::hasFatRoot) {}

std::optional<EngineDownloadCache::ResolvedAsset> GenetDriverStep::resolveLatestRelease() {
    const auto endpoints = Emu68Endpoints::current();
    const auto body =
        Emu68Endpoints::gitHub()->get(endpoints.latestReleaseURL(endpoints.genetOwner, "emu68-genet-driver"));
    if (!body || !DiskKit::isValidUtf8(*body))
        return std::nullopt;
    const std::string text(body->begin(), body->end());
    for (size_t at = text.find("https://"); at != std::string::npos; at = text.find("https://", at + 1)) {
        size_t end = text.find('"', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string url = text.substr(at, end - at);
        if (!Emu68Text::endsWith(Emu68Text::lowerASCII(url), "genet.device"))
            continue;
        const auto version = Emu68StepFiles::versionFromDownloadURL(url);
        // The first address with the right ending decides. If it yields no version the lookup
        // gives nothing, and later addresses are not tried.
        if (!isHTTPURL(url) || !version)
            return std::nullopt;
        // The version becomes part of the file name, so releases stay apart: version 1.2 gives
        // genet-1.2.device.
        return EngineDownloadCache::ResolvedAsset{
            *version, "genet-" + *version + ".device", {url}, std::nullopt, std::nullopt};
    }
    return std::nullopt;
}

namespace {

const std::string outcomeName = "genet.device";

} // namespace

void GenetDriverStep::plannedWrites(FullBuildContext&, BuildWrites& writes) const {
    if (const auto driver = cachedVersionedDownload("genet")) {
        std::error_code ec;
        writes.image.addFile(int64_t(std::filesystem::file_size(*driver, ec)));
    }
    // The folder is counted whether or not a cached driver was found.
    writes.image.folders += 1;
}

void GenetDriverStep::run(FullBuildContext& context) {
    // Without a network chosen nothing needs the network driver; with one, it is what the network
    // runs on.
    if (context.settings.networkStackValue.empty() || context.settings.networkStackValue == "none")
        context.outcome.addedByBuild(outcomeName);
    const auto endpoints = Emu68Endpoints::current();
    context.log(localized("==> genet: downloading latest release from %@",
                          {endpoints.genetOwner + "/emu68-genet-driver"}));
    std::filesystem::path driver;
    try {
        // The resolver is passed uncalled, which leaves it to the cache code whether the release
        // has to be looked up.
        driver = EngineDownloadCache::fetchVersioned(
                     "genet", EngineDownloadTransport::emu68Fetch, EngineAssetRequirement::optional,
                     context.settings.downloadPolicy, context.log, [] { return resolveLatestRelease(); })
                     .fileURL;
    } catch (const std::exception&) {
        context.warnLeftOut(outcomeName,
                            EngineDownloadCache::unavailableReason(context.settings.downloadPolicy),
                            localized("Could not obtain genet.device (no network + not cached)"));
        return;
    }
    // An error page saved under the driver's name would be loaded as a device by the Amiga.
    if (!Emu68Boot::isAmigaLoadFile(driver)) {
        // The step ends before the install, so nothing of the rejected download reaches the image.
        context.warnLeftOut(outcomeName, localized("what was downloaded is not an Amiga driver"),
                            localized("genet.device download is not an Amiga driver; skipped"));
        return;
    }
    Emu68StepFiles::install(context, driver, "Devs/Networks/genet.device");
    context.log(localized("==> genet: installed genet.device -> Devs/Networks/"));
    context.outcome.installed(outcomeName);
}

FullBuildStepPtr FullBuildSteps::makeGenetDriverStep() {
    return std::make_unique<GenetDriverStep>();
}

} // namespace BuildKit
