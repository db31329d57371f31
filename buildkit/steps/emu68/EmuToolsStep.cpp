/*
 * Fetches the latest Emu68-tools archive, unpacks it into a staging folder and copies its overlay
 * folders, card drivers, info tool and Wi-Fi files to the boot partition. run gets the folder to
 * work from through obtainRelease, then uses findRegularFile and findDirectory to locate single
 * parts wherever the archive keeps them. A release that cannot be fetched or unpacked ends the
 * step with a warning, and a missing part does not stop the others. Errors while copying are
 * thrown on, after the staging folder has been discarded.
 */
#include "buildkit/steps/emu68/EmuToolsStep.hpp"

#include "buildkit/emu68/Emu68CardFiles.hpp"
#include "buildkit/emu68/Emu68Release.hpp"
#include "buildkit/engine/EngineUnpack.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/engine/FullBuildSteps.hpp"
#include "buildkit/engine/StepGates.hpp"
#include "buildkit/inspect/Emu68Text.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/steps/DriverDownloads.hpp"
#include "buildkit/steps/emu68/Emu68StepFiles.hpp"
#include "buildkit/steps/network/NetworkScripts.hpp"

namespace BuildKit {

namespace fs = std::filesystem;
using Emu68Text::lowerASCII;

EmuToolsStep::EmuToolsStep() : GatedBuildStep("emu68-tools", StepGates::hasFatRoot) {}

// Yields nothing when no address is found or its tag is not valid. The version becomes part of the
// file name, so releases stay apart: "1.2" gives "Emu68-tools-1.2.zip".
std::optional<EngineDownloadCache::ResolvedAsset> EmuToolsStep::resolveLatestRelease() {
    const auto url = Emu68Boot::latestEmuToolsZipURL();
    if (!url)
        return std::nullopt;
    const auto version = Emu68StepFiles::versionFromDownloadURL(*url);
    if (!version)
        return std::nullopt;
    return EngineDownloadCache::ResolvedAsset{
        *version, "Emu68-tools-" + *version + ".zip", {*url}, std::nullopt, std::nullopt};
}

// Returns the folder that holds the archive's contents, which may be a subfolder of destination.
// Failure to fetch or unpack gives nothing, with the cause in whyNot; both output pointers may be
// null. The caller owns destination and has to remove it, also after a failure, since unpacking
// may have stopped halfway.
std::optional<fs::path> EmuToolsStep::obtainRelease(const fs::path& destination,
                                                    const BuildDownloadPolicy& policy, const BuildLog& log,
                                                    Unavailable* whyNot,
                                                    std::vector<std::string>* notUnpacked) {
    // The return type is spelled out because the only return statement gives nullopt, from which
    // the lambda would otherwise deduce std::nullopt_t and not an optional path.
    const auto fail = [whyNot](std::string why, std::string line) -> std::optional<fs::path> {
        if (whyNot)
            *whyNot = {std::move(why), std::move(line)};
        return std::nullopt;
    };
    log(localized("==> Emu68-tools: downloading latest release"));
    fs::path archive;
    try {
        // The release lookup is passed in as a callback, so fetchVersioned decides whether and
        // when to run it. Any standard exception from here counts as the release being
        // unavailable.
        archive = EngineDownloadCache::fetchVersioned("emu68-tools", EngineDownloadTransport::emu68Fetch,
                                                      EngineAssetRequirement::optional, policy, log,
                                                      [] { return resolveLatestRelease(); })
                      .fileURL;
    } catch (const std::exception&) {
        return fail(EngineDownloadCache::unavailableReason(policy),
                    localized("Emu68-tools unavailable (no network + not cached); skipping"));
    }
    std::error_code ignored;
    fs::create_directories(destination, ignored);
    try {
        // The returned reasons do not end the attempt, they are handed to the caller to report;
        // only an exception makes the unpacking a failure.
        auto reasons = EngineUnpack::zip(archive, destination);
        if (notUnpacked)
            *notUnpacked = std::move(reasons);
    } catch (const std::exception& error) {
        return fail(localized("its archive could not be unpacked: %@", {std::string(error.what())}),
                    localized("Failed to unzip Emu68-tools"));
    }
    std::vector<fs::directory_entry> entries;
    std::error_code ec;
    for (fs::directory_iterator it(destination, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(*it);
    // Steps into a lone wrapper folder: if the archive unpacks to just "tools/" with C and Devs
    // inside, "tools" is returned, so that run finds the overlay folders directly below the root.
    // With several entries, or a single file or link, destination itself is the root.
    if (entries.size() == 1 && entries.front().is_directory(ec) && !ec && !entries.front().is_symlink(ec))
        return entries.front().path();
    return destination;
}

// The name must be given in lower case, as only the file's side is lowered before comparing. The
// walk has no fixed order, so with several matches any of them may be returned. A folder that is
// missing or cannot be read gives nothing and does not throw.
std::optional<fs::path> EmuToolsStep::findRegularFile(const std::string& name, const fs::path& folder) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec) && !it->is_symlink(ec) &&
            lowerASCII(it->path().filename().string()) == name)
            return it->path();
    return std::nullopt;
}

// Both names must be lower case. The parent is compared as well, so "firmware" with "devs" matches
// Devs/Firmware but not Docs/Firmware.
std::optional<fs::path> EmuToolsStep::findDirectory(const std::string& name, const std::string& parentName,
                                                    const fs::path& folder) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_directory(ec) && !it->is_symlink(ec) &&
            lowerASCII(it->path().filename().string()) == name &&
            lowerASCII(it->path().parent_path().filename().string()) == parentName)
            return it->path();
    return std::nullopt;
}

namespace {

// Wi-Fi is chosen when the build is given a network to join; without one its tools are only put
// there for later, and their absence leaves nothing chosen out.
void warnWiFi(const FullBuildContext& context, const std::string& reason, const std::string& line) {
    if (NetworkScripts::given(context.settings.wifiSSID))
        context.warnLeftOut(localized("Wi-Fi"), reason, line);
    else
        context.warnInfo(line);
}

} // namespace

void EmuToolsStep::plannedWrites(FullBuildContext&, BuildWrites& writes) const {
    // The plan depends on a cached archive; without one it adds nothing for this step.
    const auto archive = cachedVersionedDownload("emu68-tools");
    if (!archive)
        return;
    WrittenFiles unpacked;
    unpacked.addZip(*archive);
    // Added to the image twice, as run can write the same file more than once: in the two passes
    // over an overlay folder and again when it is installed singly. The scratch entry covers the
    // unpacked copy on the host and must stay last, because the move leaves unpacked without a
    // dependable value.
    writes.image.add(unpacked);
    writes.image.add(unpacked);
    writes.addScratch(std::move(unpacked));
}

void EmuToolsStep::run(FullBuildContext& context) {
    // Tools beside the system the build adds of itself; the card starts without them.
    context.outcome.addedByBuild(outcomeName);
    const fs::path extract = Emu68StepFiles::stageFile(context, "emu68-tools-extract-");
    try {
        Unavailable whyNot;
        std::vector<std::string> notUnpacked;
        const auto root =
            obtainRelease(extract, context.settings.downloadPolicy, context.log, &whyNot, &notUnpacked);
        if (!root) {
            context.warnLeftOut(outcomeName, whyNot.reason, whyNot.line);
            // This early return bypasses the clean-up at the end, so the staging folder is
            // discarded here.
            Emu68Update::discardTemporary(extract);
            return;
        }
        EngineUnpack::warnNotUnpacked(context, outcomeName, notUnpacked);
        // From here on fs is also a local object, hiding the namespace alias for "fs." calls.
        // "fs::" still means std::filesystem, because a name before "::" is looked up only among
        // namespaces and types.
        auto& fs = context.fs();
        const std::string& part = context.bootPart;
        context.log(localized("==> Emu68-tools root: %@", {root->filename().string()}));
        for (const char* name : overlayFolders) {
            std::error_code ec;
            // An overlay folder the archive lacks, or holds as a link, is skipped without a
            // message.
            if (!fs::is_directory(*root / name, ec) || fs::is_symlink(*root / name, ec))
                continue;
            context.log(localized("==> Emu68-tools overlay: %@", {name}));
            fs.copyDirectory(*root / name, part, name);
            fs.overlayDirectory(*root / name, part, name);
        }
        // Runs after the overlay, so a card found anywhere in the archive ends up at this fixed
        // path, replacing one the overlay may have put there.
        if (const auto card = findRegularFile("videocore.card", *root)) {
            // Only the log line depends on this test; the card is installed either way.
            if (context.emu68BundleIsV2 && context.emu68ReleaseTag)
                context.log(localized(
                    "==> Emu68-tools: installing VideoCore.card (superseded by the Emu68 %@ release "
                    "card installed later)",
                    {*context.emu68ReleaseTag}));
            else
                context.log(localized("==> Emu68-tools: installing VideoCore.card"));
            Emu68StepFiles::install(context, *card, "Libs/Picasso96/VideoCore.card");
        }
        if (const auto card = findRegularFile("uaegfx.card", *root)) {
            context.log(localized("==> Emu68-tools: installing Uaegfx.card"));
            Emu68StepFiles::install(context, *card, "Libs/Picasso96/Uaegfx.card");
        }
        // The C folder is tried first so that its copy wins over others of the same name; the
        // search of the whole archive is the fallback. If there is no C folder, the first search
        // simply finds nothing.
        auto info = findRegularFile("emu68info", *root / "C");
        if (!info)
            info = findRegularFile("emu68info", *root);
        if (info) {
            context.log(localized("==> Emu68-tools: installing Emu68Info -> C/EMU68INFO"));
            Emu68StepFiles::install(context, *info, "C/EMU68INFO");
            Emu68StepFiles::install(context, *info, "C/emu68info");
        } else {
            // Told to the record below.
            context.warnInfo(localized("Emu68-tools did not contain Emu68Info binary"));
        }
        if (const auto wifi = findRegularFile("wifipi.device", *root)) {
            context.log(localized("==> Emu68-tools: installing wifipi.device -> Devs/Networks/"));
            Emu68StepFiles::install(context, *wifi, "Devs/Networks/wifipi.device");
        } else {
            warnWiFi(context, localized("the Emu68-tools archive holds no %@", {"wifipi.device"}),
                     localized("wifipi.device not found in Emu68-tools archive"));
        }
        if (const auto wait = findRegularFile("waituntilconnected", *root)) {
            context.log(localized("==> Emu68-tools: installing WaitUntilConnected -> C/"));
            Emu68StepFiles::install(context, *wait, "C/WaitUntilConnected");
        } else {
            warnWiFi(context, localized("the Emu68-tools archive holds no %@", {"WaitUntilConnected"}),
                     localized("WaitUntilConnected not found in Emu68-tools archive"));
        }
        // Takes only the regular files directly inside the folder, leaving out subfolders and
        // links. An existing but empty folder is logged with a count of 0 and brings no warning.
        if (const auto firmware = findDirectory("firmware", "devs", *root)) {
            long long count = 0;
            std::error_code ec;
            for (fs::directory_iterator it(*firmware, ec), end; !ec && it != end; it.increment(ec)) {
                if (!it->is_regular_file(ec) || it->is_symlink(ec))
                    continue;
                Emu68StepFiles::install(context, it->path(),
                                        "Devs/Firmware/" + it->path().filename().string());
                ++count;
            }
            context.log(localized("==> Emu68-tools: installed %lld Wi-Fi firmware file(s) -> Devs/Firmware/",
                                  {count}));
        } else {
            warnWiFi(context, localized("the Emu68-tools archive holds no Wi-Fi firmware"),
                     localized("Wi-Fi firmware directory not found in Emu68-tools archive"));
        }
        // The info tool alone decides the recorded outcome. Missing Wi-Fi files are reported by
        // their own warnings above and do not change it.
        if (info)
            context.outcome.installed(outcomeName);
        else
            context.outcome.leftOut(outcomeName, localized("its archive holds no %@", {"Emu68Info"}));
    } catch (...) {
        // Discards the staging folder before passing the same exception on, so a failed copy
        // leaves its handling to the caller.
        Emu68Update::discardTemporary(extract);
        throw;
    }
    Emu68Update::discardTemporary(extract);
}

FullBuildStepPtr FullBuildSteps::makeEmuToolsStep() {
    return std::make_unique<EmuToolsStep>();
}

} // namespace BuildKit
