/*
 * Installs the FreeWay CP driver on the boot partition from a configured download address or a
 * copy already in the cache. With neither, the step warns and leaves the driver out while the
 * build goes on. A fetched file must prove to be an Amiga program before anything is written to
 * the image. Planning and the check for missing inputs use the same endpoint key and cache file
 * name as the run, so these must stay in step.
 */
#include "buildkit/steps/network/FreewayCPDriverStep.hpp"

#include "buildkit/emu68/Emu68VideoCoreCard.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/engine/FullBuildSteps.hpp"
#include "buildkit/engine/StepGates.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/nativecore/NativeBuildEngineError.hpp"
#include "buildkit/packages/CurlTransfer.hpp"
#include "buildkit/packages/EngineDownloadCache.hpp"
#include "buildkit/packages/StepEndpoints.hpp"
#include "buildkit/steps/DriverDownloads.hpp"
#include "buildkit/steps/StepFiles.hpp"

namespace fs = std::filesystem;

namespace BuildKit {

namespace {

const char* const freewayKey = "freewaycp-driver";
const char* const freewayFile = "freewaycpusb.device";

} // namespace

FreewayCPDriverStep::FreewayCPDriverStep() : GatedBuildStep("freewaycp-driver", StepGates::freewayCPDriver) {}

// The driver's size is known only once it is in the cache, so before the first download just the
// folder is counted.
void FreewayCPDriverStep::plannedWrites(FullBuildContext&, BuildWrites& writes) const {
    if (const auto driver = cachedDownload(freewayFile)) {
        std::error_code ec;
        writes.image.addFile(int64_t(fs::file_size(*driver, ec)));
    }
    writes.image.folders += 1;
}

void FreewayCPDriverStep::run(FullBuildContext& context) {
    const auto endpoint = StepEndpoints::current().endpoint(freewayKey);
    CachedEngineAssetRequest request;
    request.logicalID = "freewaycpusb-device";
    request.cacheKey = freewayFile;
    request.transport = EngineDownloadTransport::curl;
    request.requirement = EngineAssetRequirement::required;
    // The pin must be set before the cache lookup below, since the same request serves both the
    // lookup and the fetch.
    if (endpoint.hasPin()) {
        request.expectedSize = endpoint.size;
        request.expectedSHA256 = endpoint.sha256;
    }
    // Three cases: a usable address is offered for download; without one, a cached copy is used if
    // the cache is enabled; otherwise the step ends here. In the second case the request goes to
    // the fetch with no candidate addresses.
    if (endpoint.hasUsableAddress()) {
        request.candidateURLs = {endpoint.address};
    } else if (!context.settings.downloadPolicy.cacheEnabled || !EngineDownloadCache::cachedFile(request)) {
        // Without an address the driver is left out, not the build; a copy the user put in the
        // cache still serves.
        context.warnLeftOut("freewaycpusb.device",
                            localized("no download address is set for \"%@\" in %@",
                                      {freewayKey, StepEndpoints::userFile().string()}),
                            localized("FreeWay CP: no download address set for \"%@\" in %@; "
                                      "freewaycpusb.device was not installed",
                                      {freewayKey, StepEndpoints::userFile().string()}));
        return;
    }
    const fs::path driver =
        EngineDownloadCache::fetch(request, context.settings.downloadPolicy, context.log, context.stop)
            .fileURL;
    // A server may answer with an HTML page under the driver's name. Checking before the folder is
    // made and the file written means a rejected download leaves no trace on the boot partition.
    if (!Emu68Boot::isAmigaLoadFile(driver))
        throw NativeBuildEngineError::buildFailed(
            localized("The file downloaded as %@ is no Amiga program (a web page, perhaps), so it was not "
                      "installed as the FreeWay CP driver. Check the address of \"%@\" in %@.",
                      {freewayFile, freewayKey, StepEndpoints::userFile().string()}));
    // Without a pin there is no expected digest to compare with, so the digest of what was
    // actually installed is logged.
    if (!endpoint.hasPin())
        logDownloadDigest(context, freewayFile, driver);
    context.fs().makeDirectory(context.bootPart, "Devs/USBHardware");
    StepFiles::writeBack(context, driver, context.bootPart, std::string("Devs/USBHardware/") + freewayFile);
    // An endpoint without an address has no host to show, so the log line names the download cache
    // as the source.
    const auto host = urlHost(endpoint.address);
    context.log(localized("==> USB: installed freewaycpusb.device (FreeWay CP dedicated driver, %@)",
                          {host && !host->empty() ? *host : localized("download cache")}));
}

std::vector<MissingInput> FreewayCPDriverStep::missingInputs(const FullBuildContext& context) const {
    // Without an address the step leaves the driver out with a warning; only a download it would
    // make can be missing.
    if (!StepEndpoints::current().endpoint(freewayKey).hasUsableAddress())
        return {};
    // At most one entry is returned, as this step needs a single download.
    if (auto missing = missingEndpoint(context, freewayKey, freewayFile))
        return {*missing};
    return {};
}

FullBuildStepPtr FullBuildSteps::makeFreewayCPDriverStep() {
    return std::make_unique<FreewayCPDriverStep>();
}

} // namespace BuildKit
