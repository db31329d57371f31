/*
 * Installs Picasso96 on the image for both the general RTG step and the PiStorm step, which share
 * install and differ in their gate and in the feature text of their download. An archive is chosen
 * and unpacked, then the core libraries are settled, and only then does installFiles run with two
 * folders: one for the core, one for the rest. With a FAT root, the rtg.library version may swap
 * the core for the shareware's. plannedInstall and sharewareWhenNoOtherSource repeat the order of
 * sources and have to change together with install.
 */
#include "buildkit/steps/graphics/P96InstallStep.hpp"

#include <cstdlib>

#include "buildkit/engine/EngineUnpack.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/engine/FullBuildSteps.hpp"
#include "buildkit/engine/StepGates.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/model/Uuid.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/nativecore/NativeBuildEngineError.hpp"
#include "buildkit/packages/PackageCache.hpp"
#include "buildkit/steps/DriverDownloads.hpp"
#include "buildkit/steps/P96ArchiveHelpers.hpp"
#include "diskkit/formats/HostFile.hpp"

namespace fs = std::filesystem;

namespace BuildKit {

namespace {

// rtg.library of this major version or older drives VideoCore.card; newer ones break it.
constexpr int64_t videoCoreCoreVersion = 40;

// Makes an unset setting and an empty one the same to the callers.
std::string textOf(const std::optional<std::string>& value) {
    return value.value_or("");
}

// The user's iComp archive when one is configured and something is there.
std::optional<fs::path> configuredIcompArchive(const BuildSettings& settings) {
    const std::string path = textOf(settings.p96IcompArchivePath);
    std::error_code ec;
    // A path that names nothing gives no archive, and the callers go on to the staged shareware.
    if (path.empty() || !fs::exists(path, ec))
        return std::nullopt;
    return fs::path(path);
}

// Finds an archive that already lies in the package staging folder, which spares the download.
std::optional<fs::path> stagedShareware(const BuildSettings& settings) {
    const std::string folder = textOf(settings.packagesStagingDirPath);
    if (folder.empty())
        return std::nullopt;
    return findArchiveNamed(folder, {"Picasso96.lha", "picasso96.lha"});
}

// The major version of the root's rtg.library: the first of its spellings that can be read and
// carries a version; 0 when none does.
int64_t rtgLibraryVersion(const fs::path& root) {
    std::vector<fs::path> tried;
    for (const char* path :
         {"Libs/Picasso96/rtg.library", "libs/Picasso96/rtg.library", "libs/picasso96/rtg.library"}) {
        // On a host the three spellings can resolve to one and the same file; the tried list keeps
        // it from being read again.
        const fs::path file = resolveCaseInsensitive(root / path);
        if (std::find(tried.begin(), tried.end(), file) != tried.end())
            continue;
        tried.push_back(file);
        std::error_code ec;
        if (!fs::is_regular_file(file, ec))
            continue;
        // A file that cannot be read or carries no version does not end the search; the next
        // spelling gets its turn.
        if (const auto bytes = DiskKit::readHostFile(file))
            if (const auto version = P96InstallStep::libraryVersion(*bytes, "rtg.library "))
                return version->first;
    }
    return 0;
}

// Whether the VideoCore tool type "VC4_LEGACY_ID" stays with the user's iComp core: unless the
// environment says exactly "0".
bool legacyIDWanted() {
    const char* value = std::getenv("ORVANE_P96_LEGACY_ID");
    // Unset, empty, "1" and "false" all keep the ID; "0" alone drops it.
    return !(value && std::string(value) == "0");
}

// root is where the core libraries come from, which need not be the archive that supplies the
// rest. keepLegacyID goes on to installFiles unchanged.
struct CoreChoice {
    fs::path root;
    bool keepLegacyID = false;
};

// An archive whose rtg.library is too new for VideoCore.card, without the user's iComp archive:
// the shareware's version-40 core in its place when it can be had.
CoreChoice sharewareCore(FullBuildContext& context, const fs::path& archiveRoot, int64_t version,
                         const fs::path& workFolder) {
    context.log(localized("==> P96: rtg.library v%lld without an iComp archive — sourcing v40 shareware core "
                          "for VideoCore.card",
                          {static_cast<long long>(version)}));
    context.log(localized("==> P96: downloading Aminet v40 shareware for compatible core libraries…"));
    // Returned on each failure below: the archive's own core, without the legacy ID. Problems with
    // the shareware therefore cost a warning and not the build.
    const CoreChoice provided{archiveRoot, false};
    // The provided archive still installs Picasso96: the log alone.
    const std::string fallback =
        localized("shareware core download failed — using provided archive (rtg.library v%lld)",
                  {static_cast<long long>(version)});
    std::optional<fs::path> shareware;
    try {
        shareware = P96InstallStep::obtainSharewareArchive(context.settings.downloadPolicy, context.log,
                                                           context.stop);
    } catch (const std::exception&) {
        // A cancelled build can surface as a failed download. This has to come first, or the
        // cancellation would be logged as a fallback and the installation would carry on.
        context.throwIfCancelled();
        context.warnInfo(fallback);
        return provided;
    }
    std::vector<std::string> notUnpacked;
    // Unpacked into a new folder of its own, so that the search for the root cannot come upon the
    // provided archive's Picasso96 drawer.
    const auto root = P96InstallStep::extractArchive(
        *shareware, workFolder / ("p96-shareware-extract-" + Uuid::random().text()), &notUnpacked);
    if (!root) {
        context.warnInfo(fallback);
        return provided;
    }
    const int64_t sharewareVersion = rtgLibraryVersion(*root);
    // Guards against a shareware archive that is no older than the provided one: version 40
    // passes, 41 goes back to the provided archive.
    if (sharewareVersion > videoCoreCoreVersion) {
        context.warnInfo(localized("Aminet P96 shareware also rtg.library v%lld — using provided archive",
                                   {static_cast<long long>(sharewareVersion)}));
        return provided;
    }
    context.log(
        localized("==> P96: Aminet shareware rtg.library v%lld — compatible core (VC4_LEGACY_ID kept)",
                  {static_cast<long long>(sharewareVersion)}));
    // Reported only once the shareware is really used; on the fallback paths its gaps do not
    // matter.
    EngineUnpack::warnNotUnpacked(context, "Picasso96", notUnpacked);
    return {*root, true};
}

// Any failure to obtain or unpack the main archive leaves as an exception before installFiles has
// run. The package is reported as installed at the very end, after the files are in place.
void install(FullBuildContext& context) {
    const auto& settings = context.settings;
    const bool classic = settings.targetPlatform == TargetPlatform::classic;
    std::optional<fs::path> temporary;
    fs::path extractFolder;
    if (classic) {
        // The classic platform unpacks under a fixed name, and the folder outlives this function.
        // It is emptied first, since a drawer left by an earlier build could otherwise be found as
        // the root.
        extractFolder = context.stageDir / P96InstallStep::classicExtractFolder;
        removeItemIgnoringErrors(extractFolder);
    } else {
        temporary = context.stageDir / ("p96-" + Uuid::random().text());
        fs::create_directories(*temporary);
        extractFolder = *temporary / "extract";
    }
    // With temporary unset, as on the classic platform, nothing is removed. Otherwise the folder
    // goes on return and on an exception, together with a shareware core unpacked inside it.
    struct Cleanup {
        std::optional<fs::path> folder;
        ~Cleanup() {
            if (folder)
                removeItemIgnoringErrors(*folder);
        }
    } cleanup{temporary};

    // The user's archive comes first, then the staged one, and the download last. A configured
    // archive that turns out unusable does not fall through to the others but ends the build
    // below.
    const auto icomp = configuredIcompArchive(settings);
    fs::path archive;
    if (icomp) {
        archive = *icomp;
    } else if (const auto staged = stagedShareware(settings)) {
        archive = *staged;
    } else {
        context.log(localized("==> No P96 archive found — obtaining Aminet shareware (cache/Aminet)..."));
        archive = P96InstallStep::obtainSharewareArchive(settings.downloadPolicy, context.log, context.stop);
    }

    std::vector<std::string> notUnpacked;
    const auto root = P96InstallStep::extractArchive(archive, extractFolder, &notUnpacked);
    if (!root) {
        // The two messages differ because only a file the user picked can be corrected by picking
        // another.
        if (icomp)
            throw NativeBuildEngineError::buildFailed(localized(
                "The selected Picasso96 iComp archive could not be used: %@. Expected a Picasso96 .lha (or "
                "the iComp Picasso96 .adf that contains it) with a top-level Picasso96 folder. Choose the "
                "correct file, or clear the field to auto-download the Picasso96 shareware.",
                {icomp->filename().string()}));
        throw NativeBuildEngineError::buildFailed(
            localized("Picasso96 (RTG) could not be staged: %@ extracted with no Picasso96 folder. RTG is "
                      "selected, so aborting instead of shipping an image with no working Picasso96/RTG.",
                      {archive.filename().string()}));
    }

    EngineUnpack::warnNotUnpacked(context, "Picasso96", notUnpacked);

    const bool icompConfigured = !textOf(settings.p96IcompArchivePath).empty();
    if (context.hasFatRoot) {
        context.p96ExtractRoot = *root;
        if (icompConfigured)
            context.p96TrustArchiveABI = true;
    } else if (classic) {
        // Later users of p96ExtractRoot find the files here, as the classic folder is not cleaned
        // up.
        context.p96ExtractRoot = *root;
    }

    const bool legacyID = legacyIDWanted();
    // The classic platform has no temporary folder, so its work files go straight to the staging
    // folder.
    const fs::path workFolder = temporary.value_or(context.stageDir);
    // Without a FAT root this stands as it is: core and remaining files both come from the
    // unpacked archive, and the legacy ID is not kept.
    CoreChoice core{*root, false};
    if (context.hasFatRoot) {
        const int64_t version = rtgLibraryVersion(*root);
        // An archive trusted for its core skips the version check. For the others, version 40
        // keeps its own core and the legacy ID, while version 43 goes through sharewareCore.
        if (context.p96TrustArchiveABI) {
            context.log(
                localized("==> P96: installing iComp Picasso96 core (rtg.library v%lld) for VideoCore.card",
                          {static_cast<long long>(version)}) +
                (legacyID ? localized(" (VC4_LEGACY_ID kept)") : std::string()));
            core.keepLegacyID = legacyID;
        } else if (version <= videoCoreCoreVersion) {
            core.keepLegacyID = true;
        } else {
            core = sharewareCore(context, *root, version, workFolder);
        }
    }

    // The two roots differ only when sharewareCore supplied the core. That core may lie in the
    // work folder, so the installation has to finish before cleanup runs.
    P96InstallStep::installFiles(context, core.root, *root, core.keepLegacyID, workFolder);
    context.log(localized("==> Picasso96 installed at build time (%@)", {archive.filename().string()}));
    // Whichever archive it came from: the Picasso96 package of the build, if it has one, is there.
    context.outcome.installed("Picasso96");
}

// "pistorm-p96": the same installation for PiStorm cards, whose emulator profile is absent.
class PiStormP96Step : public GatedBuildStep {
public:
    // Gated on the FAT root alone, unlike the general step with its own gate.
    PiStormP96Step() : GatedBuildStep("pistorm-p96", StepGates::hasFatRoot) {}
    void run(FullBuildContext& context) override { install(context); }
    void plannedWrites(FullBuildContext& context, BuildWrites& writes) const override {
        P96InstallStep::plannedInstall(context, writes);
    }
    std::vector<RequiredDownload> requiredDownloads(const FullBuildContext& context) const override {
        return P96InstallStep::sharewareWhenNoOtherSource(context.settings,
                                                          localized("The PiStorm RTG set-up (Picasso96)"));
    }
};

} // namespace

P96InstallStep::P96InstallStep() : GatedBuildStep("p96-install", StepGates::p96Install) {}

// Estimates from files already on the host and downloads nothing. Without any archive at hand it
// returns before adding anything, the small files included.
void P96InstallStep::plannedInstall(const FullBuildContext& context, BuildWrites& writes) {
    const auto& settings = context.settings;
    const auto icomp = configuredIcompArchive(settings);
    std::optional<fs::path> archive = icomp ? icomp : stagedShareware(settings);
    std::optional<fs::path> shareware;
    // A failing cache lookup counts as an empty cache, so planning does not end the build.
    try {
        shareware = EngineDownloadCache::cachedFile(sharewareRequest());
    } catch (const std::exception&) {
    }
    if (!archive)
        archive = shareware;
    if (!archive)
        return;
    WrittenFiles unpacked = unpackedFiles(*archive);
    // install may unpack the shareware a second time, for its core. Whether it does depends on a
    // library version known only after unpacking, so the cached copy is counted whenever the swap
    // is possible. The comparison keeps one file from being counted twice when it is already the
    // main archive.
    if (context.hasFatRoot && !icomp && shareware && *shareware != *archive)
        unpacked.add(unpackedFiles(*shareware));
    writes.image.add(unpacked);
    // The classic extraction stays in the staging folder after the step, whereas the other
    // platforms delete theirs; hence the separate sums.
    if (settings.targetPlatform == TargetPlatform::classic)
        writes.staged.add(unpacked);
    else
        writes.addScratch(unpacked);
    // The CyberGraphX alias and the monitors' and preferences' edited tool types.
    writes.smallFiles(4);
}

void P96InstallStep::run(FullBuildContext& context) {
    install(context);
}

std::vector<RequiredDownload> P96InstallStep::requiredDownloads(const FullBuildContext& context) const {
    return sharewareWhenNoOtherSource(context.settings, localized("The RTG screen mode (Picasso96)"));
}

// An empty list means that nothing has to be downloaded. Only the presence of another source is
// checked here; whether that archive can be used shows when install unpacks it.
std::vector<RequiredDownload> P96InstallStep::sharewareWhenNoOtherSource(const BuildSettings& settings,
                                                                         const std::string& feature) {
    if (configuredIcompArchive(settings) || stagedShareware(settings))
        return {};
    // The package preparation stages the Aminet archive from the package cache, also offline.
    try {
        // A cache folder that cannot be listed is treated like one without the archive, and the
        // download is then reported as required.
        if (findArchiveNamed(PackageCache::directory(), {"Picasso96.lha", "picasso96.lha"}))
            return {};
    } catch (const fs::filesystem_error&) {
    }
    return {{sharewareRequest(), feature,
             localized("Go online and build again, or choose your Picasso96 archive (iComp) in the "
                       "Packages section.")}};
}

// Each monitor name is followed by its icon file; the list is built on the first call and shared
// by reference afterwards.
const std::vector<std::string>& P96InstallStep::genericMonitorFiles() {
    static const std::vector<std::string> names = {"Picasso96", "Picasso96.info", "Native", "Native.info",
                                                   "Generic",   "Generic.info",   "Altais", "Altais.info"};
    return names;
}

FullBuildStepPtr FullBuildSteps::makeP96InstallStep() {
    return std::make_unique<P96InstallStep>();
}

FullBuildStepPtr FullBuildSteps::makePiStormP96Step() {
    return std::make_unique<PiStormP96Step>();
}

} // namespace BuildKit
