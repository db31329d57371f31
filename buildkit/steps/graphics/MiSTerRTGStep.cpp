/*
 * Sets up the RTG display for MiSTer builds. For the bigmig core run only edits the
 * Startup-Sequence; otherwise it first fetches the driver archive, unpacks it in a work folder of
 * its own and copies the drivers to the boot partition. plannedWrites and missingInputs branch on
 * the same core setting as run, so a change to what run fetches or writes has to be carried over
 * to both.
 */
#include "buildkit/steps/graphics/MiSTerRTGStep.hpp"

#include "buildkit/engine/EngineUnpack.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/engine/FullBuildSteps.hpp"
#include "buildkit/engine/StepGates.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/model/Uuid.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/packages/EngineDownloadCache.hpp"
#include "buildkit/packages/StepEndpoints.hpp"
#include "buildkit/steps/DriverDownloads.hpp"
#include "buildkit/steps/P96ArchiveHelpers.hpp"
#include "buildkit/steps/graphics/ProgramStartAnchor.hpp"
#include "buildkit/steps/graphics/RTGStartupScripts.hpp"
#include "diskkit/formats/HostFile.hpp"

namespace fs = std::filesystem;

namespace BuildKit {

namespace {

// The archive from the cache, or downloaded from the endpoint's address; without an address only
// a copy the cache already holds will do.
fs::path obtainMiSTerRTGArchive(FullBuildContext& context) {
    CachedEngineAssetRequest request;
    request.logicalID = MiSTerRTGStep::endpointKey;
    request.cacheKey = MiSTerRTGStep::archiveName;
    request.transport = EngineDownloadTransport::urlSession;
    request.requirement = EngineAssetRequirement::required;
    if (const auto endpoint = StepEndpoints::current().endpoint(MiSTerRTGStep::endpointKey);
        endpoint.hasUsableAddress())
        request.candidateURLs = {endpoint.address};
    return EngineDownloadCache::fetch(request, context.settings.downloadPolicy, context.log, context.stop)
        .fileURL;
}

// The error_code overload turns a missing or unreadable path into false instead of an exception.
bool isHostFolder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// The copy comes before the monitor deletion, so a uaegfx that arrives with the archive's own Devs
// drawer goes as well.
void installDriverArchive(FullBuildContext& context, const fs::path& extract) {
    for (const char* folder : {"Devs", "Libs"}) {
        // An archive may spell the drawer "devs" or "LIBS"; the image gets the spelling of the
        // list either way. A drawer the archive lacks is skipped without a warning.
        const fs::path tree = resolveCaseInsensitive(extract / folder);
        if (!isHostFolder(tree))
            continue;
        context.log(localized("==> MiSTer RTG: Installing card driver files to %@/", {std::string(folder)}));
        context.fs().copyDirectory(tree, context.bootPart, folder);
    }
    // The card's own monitor replaces the emulator's.
    for (const char* monitor : {"Devs/Monitors/uaegfx", "Devs/Monitors/uaegfx.info"}) {
        // Each file has its own try: a failure on uaegfx does not keep uaegfx.info from being
        // deleted, and neither failure ends the build.
        try {
            context.sessions.session(context.bootPart).deleteItem(monitor);
        } catch (const std::exception&) {
        }
    }
    const fs::path settings = resolveCaseInsensitive(extract / "Devs/Picasso96Settings");
    std::error_code ec;
    // A drawer of that name is not taken for the settings file.
    if (fs::exists(settings, ec) && !isHostFolder(settings)) {
        context.log(localized("==> MiSTer RTG: Installing MiSTer-specific Picasso96Settings"));
        context.fs().makeDirectory(context.bootPart, "Devs");
        context.sessions.session(context.bootPart).copyFromHost(settings, "Devs/Picasso96Settings", false);
    }
    context.log(localized("==> MiSTer RTG: Card driver installed"));
}

} // namespace

MiSTerRTGStep::MiSTerRTGStep() : GatedBuildStep("mister-rtg", StepGates::misterRTG) {}

void MiSTerRTGStep::plannedWrites(FullBuildContext& context, BuildWrites& writes) const {
    // Counted before the core is looked at, because both paths through run may rewrite the
    // Startup-Sequence.
    writes.smallFiles(1);
    if (context.settings.misterCore == MiSTerCore::bigmig)
        return;
    // An archive that is not cached yet adds nothing to the plan, since its contents are unknown
    // until it is downloaded.
    const auto archive = cachedDownload(archiveName);
    if (!archive)
        return;
    // run holds the copied archive and its unpacked files in the work folder at the same time, so
    // the scratch figure takes in both. The image figure has the contents alone.
    WrittenFiles held;
    std::error_code ec;
    held.addFile(int64_t(fs::file_size(*archive, ec)));
    held.addArchive(*archive);
    writes.addScratch(std::move(held));
    writes.image.addArchive(*archive);
}

void MiSTerRTGStep::run(FullBuildContext& context) {
    if (context.settings.misterCore == MiSTerCore::bigmig) {
        insertMiSTerRTGStartupBlock(context);
        return;
    }
    // The random part gives each run an empty folder, so files left from another run cannot pass
    // for this archive's contents.
    const fs::path work = context.stageDir / ("mister-rtg-" + Uuid::random().text());
    std::error_code ec;
    fs::create_directories(work, ec);
    // Declared before the download, so the folder goes on each way out of run: the normal end, the
    // early return below and an exception.
    struct Cleanup {
        fs::path folder;
        ~Cleanup() { removeItemIgnoringErrors(folder); }
    } cleanup{work};

    context.log(localized("==> MiSTer RTG: obtaining MiSTer_RTG.lha card driver (cache/net)"));
    const fs::path archive = work / archiveName;
    // Stands outside the try: a failed download or copy leaves run as an exception, whereas an
    // archive that does not unpack only leaves the driver out with a warning.
    DiskKit::copyHostFile(obtainMiSTerRTGArchive(context), archive, fs::copy_options::overwrite_existing);
    try {
        EngineUnpack::warnNotUnpacked(context, "MiSTer RTG", EngineUnpack::lha(archive, work / "extract"));
    } catch (const std::exception&) {
        // Returns before the startup block is added, so without the driver the Startup-Sequence
        // stays as it was.
        context.warnLeftOut("MiSTer RTG", localized("%@ could not be unpacked", {std::string(archiveName)}),
                            localized("MiSTer RTG: failed to extract"));
        return;
    }
    installDriverArchive(context, work / "extract");
    insertMiSTerRTGStartupBlock(context);
}

// Asks for the archive under the same condition as run; the bigmig core never fetches it and so
// misses nothing.
std::vector<MissingInput> MiSTerRTGStep::missingInputs(const FullBuildContext& context) const {
    if (context.settings.misterCore == MiSTerCore::bigmig)
        return {};
    if (auto missing = missingEndpoint(context, endpointKey, archiveName))
        return {*missing};
    return {};
}

void MiSTerRTGStep::insertMiSTerRTGStartupBlock(FullBuildContext& context) {
    const auto script = RTGStartupScripts::readStartupSequence(context);
    if (!script)
        return;
    const auto inserted = insertBeforeProgramStart(script->text, RTGStartupScripts::picasso96Block,
                                                   "MiSTerRTG", context.scriptVersion, "LoadWB");
    if (inserted.result.outcome == StartupBlockOutcome::alreadyPresent)
        return;
    // Written in both cases, anchored or appended; the warning below only tells where the block
    // went.
    context.fs().writeScript(inserted.result.text, context.bootPart, script->path);
    if (!inserted.anchored)
        context.warnInfo(localized(
            "MiSTer RTG: %@ starts no LoadWB; the MiSTerRTG block was appended at its end", {script->path}));
}

FullBuildStepPtr FullBuildSteps::makeMiSTerRTGStep() {
    return std::make_unique<MiSTerRTGStep>();
}

} // namespace BuildKit
