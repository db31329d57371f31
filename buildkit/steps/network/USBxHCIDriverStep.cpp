/*
 * Puts the xHCI driver and its two libraries on the boot partition by one of two routes. The
 * driver stack's archive is fetched, unpacked and checked as a whole before anything is written;
 * if that route gives up, each file is fetched and checked by itself. The first route may report
 * failure only while the image is untouched, which is what lets the second start from nothing. One
 * table of libraries drives the second route, the size estimate and the check before the build, so
 * these agree on what is fetched.
 */
#include "buildkit/steps/network/USBxHCIDriverStep.hpp"

#include <tuple>

#include "amigapkg/text/UnicodeText.hpp"
#include "buildkit/emu68/Emu68VideoCoreCard.hpp"
#include "buildkit/engine/EngineFS.hpp"
#include "buildkit/engine/EngineUnpack.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/engine/FullBuildSteps.hpp"
#include "buildkit/engine/StepGates.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/packages/StepEndpoints.hpp"
#include "buildkit/steps/DriverDownloads.hpp"
#include "buildkit/steps/StepFiles.hpp"
#include "buildkit/steps/network/Emu68DriverStack.hpp"
#include "buildkit/steps/network/USBReleases.hpp"

namespace fs = std::filesystem;

namespace BuildKit {

namespace {

// One file of a single release: fetched as the policy allows (offline: only a copy the cache
// holds, without a request), through the release's pin; nothing when it cannot be had.
std::optional<fs::path> obtainSingle(FullBuildContext& context, const std::string& key,
                                     const std::string& fileName, const std::string& logicalID) {
    // `fileName` must be given in lower case, as only the asset's name is lowered: "XHCI.device"
    // in a release matches "xhci.device". The cache key joins all three parts: logical ID
    // "gic400", tag "v1.0" and file "gic400.library" give "gic400-v1.0-gic400.library", so two
    // releases don't share a cache entry.
    const auto resolve = [&] {
        return USBReleases::latestReleaseAsset(
            key, [&](const std::string& name) { return AmigaPkg::lowercased(name) == fileName; },
            [&](const std::string& tag) { return logicalID + "-" + tag + "-" + fileName; });
    };
    // Download and file system errors become "nothing", which the caller turns into a warning. Any
    // other exception passes through and is not taken for a missing file.
    try {
        return EngineDownloadCache::fetchVersioned(
                   logicalID, EngineDownloadTransport::emu68Fetch, EngineAssetRequirement::optional,
                   context.settings.downloadPolicy, context.log, resolve, context.stop)
            .fileURL;
    } catch (const EngineDownloadError&) {
        return std::nullopt;
    } catch (const fs::filesystem_error&) {
        return std::nullopt;
    }
}

// A release file that is no Amiga load file (an error page saved under the driver's name) would be
// loaded by the Amiga as a driver: it is never installed.
bool isProgram(FullBuildContext& context, const fs::path& file, const std::string& fileName,
               const std::string& consequence) {
    // The warning is given here, so callers just skip the file on false and must not warn again.
    // `consequence` ends the message and tells the user what won't work.
    if (Emu68Boot::isAmigaLoadFile(file))
        return true;
    context.warnLeftOut(
        fileName, localized("the downloaded file is no Amiga program"),
        localized("the downloaded %@ is no Amiga program; not installed; %@", {fileName, consequence}));
    return false;
}

} // namespace

const std::vector<USBxHCIDriverStep::SupportLibrary>& USBxHCIDriverStep::supportLibraries() {
    // Each row is file name, logical ID, endpoint key. All three are strings, so the compiler
    // won't notice two of them swapped. The list is built once and lives as long as the program,
    // which keeps the returned reference valid.
    static const std::vector<SupportLibrary> libraries{
        {"gic400.library", "gic400", "gic400-library"},
        {"bcmpcie.library", "bcmpcie", "bcmpcie-library"},
    };
    return libraries;
}

USBxHCIDriverStep::USBxHCIDriverStep() : GatedBuildStep("usb-xhci-driver", StepGates::usbXHCIDriver) {}

// Counts just what the download cache holds already, as sizes of files not yet fetched aren't
// known. With both the archive and single files cached, both are counted although run() installs
// from one route, so the estimate can come out above what is written.
void USBxHCIDriverStep::plannedWrites(FullBuildContext&, BuildWrites& writes) const {
    if (const auto archive = cachedVersionedDownload(Emu68DriverStack::logicalID))
        plannedArchive(*archive, writes, filesNamed({"xhci.device", "gic400.library", "bcmpcie.library"}));
    // The driver isn't in supportLibraries(), so its logical ID is put in front by hand; it must
    // stay the one installSingleReleases() fetches under.
    std::vector<std::string> singles{"xhci"};
    for (const auto& library : supportLibraries())
        singles.push_back(library.logicalID);
    for (const auto& logicalID : singles)
        if (const auto file = cachedVersionedDownload(logicalID)) {
            std::error_code ec;
            writes.image.addFile(int64_t(fs::file_size(*file, ec)));
        }
    writes.image.folders += 1;
}

void USBxHCIDriverStep::run(FullBuildContext& context) {
    // False means that the image is still untouched. A failed write is thrown instead, and so does
    // not reach the second route.
    if (!installDriverStack(context))
        installSingleReleases(context);
}

bool USBxHCIDriverStep::installDriverStack(FullBuildContext& context) {
    context.log(localized("==> USB: downloading Emu68 driver stack (%@, Pi4/CM4)",
                          {USBReleases::repositoryLabel(Emu68DriverStack::endpointKey)}));
    const auto archive =
        Emu68DriverStack::fetchArchive(context.settings.downloadPolicy, context.log, context.stop);
    // No warning here: the single releases are tried next and warn for themselves if they can't be
    // had either.
    if (!archive)
        return false;
    // Declared outside the try but filled inside it: a folder that can't be made leads to the
    // fallback like a bad archive, and the folder still outlives the block, as the files found
    // below are read from it up to the last write.
    std::optional<ExtractionFolder> folder;
    try {
        folder.emplace(context, "emu68-driver-stack");
        EngineUnpack::warnNotUnpacked(context, localized("Emu68 driver stack"),
                                      EngineUnpack::lha(*archive, folder->path()));
    } catch (const std::exception& e) {
        // The single releases stand in, and they report for themselves.
        context.warnInfo(localized("could not unpack the Emu68 driver stack (%@); using the single "
                                   "driver releases",
                                   {e.what()}));
        return false;
    }
    // Nothing comes back when the archive doesn't hold a fitting set of the three files; the set
    // is taken whole or not at all.
    const auto parts = Emu68DriverStack::parts(folder->path());
    if (!parts) {
        context.warnInfo(localized("the Emu68 driver stack has no xhci.device 5.x for Poseidon 4.x; "
                                   "using the single driver releases"));
        return false;
    }
    // All three are checked before the first is written. Checking each just before its own write
    // could find a bad library when the driver is already in the image.
    for (const auto& file : {parts->xhci, parts->gic400, parts->bcmpcie})
        if (!Emu68Boot::isAmigaLoadFile(file)) {
            context.warnInfo(localized("the Emu68 driver stack's %@ is no Amiga program; using the single "
                                       "driver releases",
                                       {file.filename().string()}));
            return false;
        }
    // From here a failure is thrown: falling back after a partial write would leave drivers of two
    // releases side by side.
    StepFiles::writeBack(context, parts->xhci, context.bootPart, "Devs/USBHardware/xhci.device");
    StepFiles::writeBack(context, parts->gic400, context.bootPart, "Libs/gic400.library");
    StepFiles::writeBack(context, parts->bcmpcie, context.bootPart, "Libs/bcmpcie.library");
    context.log(
        localized("==> USB: installed %@ (for Poseidon 4.x) + gic400.library + bcmpcie.library from %@",
                  {parts->xhciVersion, archive->filename().string()}));
    return true;
}

// Each file stands alone here: one that is missing or unusable gives a warning and the others are
// still installed. So the libraries may end up in the image without the driver, or the driver with
// just one of them.
void USBxHCIDriverStep::installSingleReleases(FullBuildContext& context) {
    context.log(localized("==> USB: downloading Emu68 xHCI driver (%@, Pi4/CM4)",
                          {USBReleases::repositoryLabel(xhciEndpointKey)}));
    const std::string unavailable = localized("PiStorm USB unavailable");
    const auto driver = obtainSingle(context, xhciEndpointKey, "xhci.device", "xhci");
    // Three outcomes: no file gives this warning, a file that is no program is reported by
    // isProgram(), and a good one is installed. None of them returns, so the libraries are still
    // tried.
    if (!driver)
        context.warnLeftOut(
            "xhci.device", localized("it could not be downloaded and is not in the download cache"),
            localized("could not obtain xhci.device (no network + not cached); %@", {unavailable}));
    else if (isProgram(context, *driver, "xhci.device", unavailable)) {
        StepFiles::writeBack(context, *driver, context.bootPart, "Devs/USBHardware/xhci.device");
        context.log(localized("==> USB: installed xhci.device -> Devs/USBHardware/"));
    }
    // Made before the loop and whatever the downloads bring, so Libs exists even if neither
    // library can be had.
    context.fs().makeDirectory(context.bootPart, "Libs");
    const std::string mayNotStart = localized("PiStorm USB may not start");
    for (const auto& library : supportLibraries()) {
        const auto file = obtainSingle(context, library.endpointKey, library.fileName, library.logicalID);
        if (!file) {
            context.warnLeftOut(library.fileName,
                                localized("it could not be downloaded and is not in the download cache"),
                                localized("could not obtain %@ (no network + not cached); %@",
                                          {library.fileName, mayNotStart}));
            continue;
        }
        if (!isProgram(context, *file, library.fileName, mayNotStart))
            continue;
        StepFiles::writeBack(context, *file, context.bootPart, "Libs/" + library.fileName);
        context.log(localized("==> USB: installed %@ -> Libs/", {library.fileName}));
    }
}

std::vector<MissingInput> USBxHCIDriverStep::missingInputs(const FullBuildContext& context) const {
    // An obtainable driver stack is enough to report nothing, as its archive is the first source
    // for all three files. The single releases are looked at only when it can't be had.
    if (!shouldRun(context) ||
        USBReleases::obtainable(context, Emu68DriverStack::endpointKey, Emu68DriverStack::logicalID))
        return {};
    // Each with the file name the step's own warnings give it.
    std::vector<std::tuple<std::string, std::string, std::string>> singles{
        {xhciEndpointKey, "xhci", "xhci.device"}};
    for (const auto& library : supportLibraries())
        singles.emplace_back(library.endpointKey, library.logicalID, library.fileName);
    std::vector<MissingInput> missing;
    for (const auto& [key, logicalID, fileName] : singles) {
        if (USBReleases::obtainable(context, key, logicalID))
            continue;
        const auto endpoint = StepEndpoints::current().endpoint(key);
        MissingInput input;
        // Two causes need two pieces of advice. Without a repository the user has to set one in
        // the endpoint file. With one, the build must be offline, as obtainable() accepts a named
        // repository whenever the policy is online; so the other branch can speak of the offline
        // build.
        if (!USBReleases::repository(key)) {
            // A row without a source text is shown by its logical ID, so the brackets are never
            // empty.
            input.what = localized("the GitHub repository of \"%@\" (%@)",
                                   {key, endpoint.source.empty() ? logicalID : endpoint.source});
            input.where = StepEndpoints::userFile().string();
        } else {
            input.what =
                localized("%@, which is not in the download cache of this offline build", {logicalID});
            input.where = localized("build once online (or turn off Offline mode) so that it is cached");
        }
        // Matches run(), which goes on without a file it can't obtain: the user is told
        // beforehand, but the build isn't held up.
        input.warnOnly = true;
        input.leftOut = fileName;
        missing.push_back(input);
    }
    return missing;
}

FullBuildStepPtr FullBuildSteps::makeUSBxHCIDriverStep() {
    return std::make_unique<USBxHCIDriverStep>();
}

} // namespace BuildKit
