/*
 * Installs the P-Vision driver on the boot partition, then hands over to installSettings and
 * installMonitor. run checks the machine, gets the archive, unpacks it into a stage folder of its
 * own and copies the card file out of it. A wrong machine, a failed unpack or an archive without
 * the driver ends the step with a warning, while an exception from obtaining the archive or
 * writing to the image leaves run. plannedWrites looks in the same places for its estimate but
 * downloads nothing.
 */
#include "buildkit/steps/graphics/PVisionStep.hpp"

#include "buildkit/emu68/Emu68Endpoints.hpp"
#include "buildkit/engine/EngineUnpack.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/engine/FullBuildSteps.hpp"
#include "buildkit/engine/StepGates.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/packages/CurlTransfer.hpp"
#include "buildkit/packages/EngineDownloadCache.hpp"
#include "buildkit/steps/DriverDownloads.hpp"
#include "buildkit/steps/P96ArchiveHelpers.hpp"
#include "buildkit/steps/StepFiles.hpp"

namespace fs = std::filesystem;

namespace BuildKit {

namespace {

// Shared by obtainDriverArchive and plannedWrites, so the estimate and the run look for the same
// files.
const std::vector<std::string> pVisionArchiveNames = {"pVision.lha", "PVision.lha", "pvision.lha"};

} // namespace

PVisionStep::PVisionStep() : GatedBuildStep("pvision-rtg", StepGates::pvision) {}

fs::path PVisionStep::obtainDriverArchive(FullBuildContext& context) {
    const std::string staging = context.settings.packagesStagingDirPath.value_or("");
    // An unset staging folder reads as an empty text here and is not searched.
    if (!staging.empty())
        if (auto staged = findArchiveNamed(staging, pVisionArchiveNames))
            return *staged;
    if (auto local =
            findArchiveNamed(context.assetsRoot / "AmigaFiles" / "LocalAmigaPackages", pVisionArchiveNames))
        return *local;
    const std::string url = Emu68Endpoints::current().aminetMain + "/driver/video/pVision.lha";
    // An address without a host is reported as an unavailable asset before a download is tried.
    if (!urlHost(url))
        throw EngineDownloadError::assetUnavailable("pvision");
    context.log(localized("==> P-Vision: obtaining driver archive (cache/Aminet)"));
    CachedEngineAssetRequest request;
    request.logicalID = "pvision";
    // plannedWrites asks cachedDownload for this same key; change both together, or the estimate
    // misses the cached archive.
    request.cacheKey = "pVision.lha";
    request.candidateURLs = {url};
    request.transport = EngineDownloadTransport::urlSession;
    request.requirement = EngineAssetRequirement::required;
    return EngineDownloadCache::fetch(request, context.settings.downloadPolicy, context.log, context.stop)
        .fileURL;
}

// Follows the order of obtainDriverArchive, with the cached download in place of a fetch. When no
// archive is at hand yet, the driver's size is not counted.
void PVisionStep::plannedWrites(FullBuildContext& context, BuildWrites& writes) const {
    std::optional<fs::path> archive;
    if (const auto& staging = context.settings.packagesStagingDirPath)
        archive = findArchiveNamed(*staging, pVisionArchiveNames);
    if (!archive)
        archive =
            findArchiveNamed(context.assetsRoot / "AmigaFiles" / "LocalAmigaPackages", pVisionArchiveNames);
    if (!archive)
        archive = cachedDownload("pVision.lha");
    // Only the card file counts, since run installs nothing else from this archive.
    if (archive)
        plannedArchive(*archive, writes, filesNamed({"pvision.card"}));
    // The settings file, the monitor and the monitor's icon.
    writes.smallFiles(3);
}

void PVisionStep::run(FullBuildContext& context) {
    const std::string machine = context.settings.classicMachine.value_or("");
    // A build with no classic machine set has an empty name and is turned away here too.
    if (machine != "A600" && machine != "A1200") {
        context.warnLeftOut("P-Vision", localized("it fits only an A600 or A1200"),
                            localized("P-Vision only supported on A600/A1200 (skipping)"));
        return;
    }
    const fs::path archive = obtainDriverArchive(context);
    context.log(localized("==> P-Vision: using driver archive %@", {archive.filename().string()}));
    const fs::path extract = context.stageDir / "pvision-extract";
    // Clears what an earlier run left, so that findFile cannot pick up an old driver.
    removeItemIgnoringErrors(extract);
    fs::create_directories(extract);
    try {
        // Only an exception ends the step here. Otherwise the result of unpacking goes to
        // warnNotUnpacked, and the driver is looked for among the files that did come out.
        EngineUnpack::warnNotUnpacked(context, "P-Vision", EngineUnpack::lha(archive, extract));
    } catch (const std::exception&) {
        context.warnLeftOut("P-Vision", localized("%@ could not be unpacked", {archive.filename().string()}),
                            localized("failed to extract P-Vision archive (skipping)"));
        return;
    }
    const auto card = findFile(extract, "pvision.card");
    if (!card) {
        context.warnLeftOut("P-Vision",
                            localized("%@ holds no %@", {archive.filename().string(), "pVision.card"}),
                            localized("P-Vision card driver not found in archive (skipping)"));
        return;
    }
    StepFiles::writeBack(context, *card, context.bootPart, "Libs/Picasso96/pVision.card");
    context.log(localized("==> P-Vision: installed Libs/Picasso96/pVision.card"));
    installSettings(context);
    installMonitor(context);
    // Comes last because the driver is written to the image straight from this folder. The early
    // returns leave the folder in the stage, and the next run clears it.
    removeItemIgnoringErrors(extract);
}

FullBuildStepPtr FullBuildSteps::makePVisionStep() {
    return std::make_unique<PVisionStep>();
}

} // namespace BuildKit
