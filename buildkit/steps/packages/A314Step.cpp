/*
 * Takes one zip bundle, from the staging folder or the download cache, unpacks it into a scratch
 * folder and copies its parts into the image's boot partition. A bundle that can't be obtained
 * ends the step with an exception; one that can't be unpacked or lacks either main driver is left
 * out with a warning before anything is written. After the drivers come the optional parts, the
 * MountList merge and the startup script. Text files of the image are read first, and one that is
 * there but can't be read is not overwritten.
 */
#include "buildkit/steps/packages/A314Step.hpp"

#include <cctype>

#include "buildkit/engine/EngineFS.hpp"
#include "buildkit/engine/EngineUnpack.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/engine/FullBuildSteps.hpp"
#include "buildkit/engine/StepGates.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/model/Uuid.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/nativecore/StartupBlock.hpp"
#include "buildkit/packages/EngineDownloadCache.hpp"
#include "buildkit/packages/StepEndpoints.hpp"
#include "buildkit/steps/DriverDownloads.hpp"
#include "buildkit/steps/HostScript.hpp"
#include "buildkit/steps/StepFiles.hpp"
#include "diskkit/device/AmigaText.hpp"
#include "diskkit/formats/HostFile.hpp"

namespace fs = std::filesystem;

namespace BuildKit {

namespace {

// Shown in the log and stored as the request's resolved version. The same "v1.2.3" is written out
// in A314Step::cacheKey, so both must change together; otherwise a new release would be looked for
// under the old cache entry.
constexpr const char* release = "v1.2.3";

std::optional<fs::path> stagedBundle(const FullBuildContext& context) {
    const auto& folder = context.settings.packagesStagingDirPath;
    if (!folder)
        return std::nullopt;
    const fs::path file = fs::path(*folder) / A314Step::bundleName;
    // With an error code a missing or unreadable staging folder counts as "not staged" and doesn't
    // throw. A folder that happens to bear the bundle's name doesn't count either.
    std::error_code ec;
    if (!fs::is_regular_file(file, ec))
        return std::nullopt;
    return file;
}

// Holds no address: obtainBundle() adds one when the endpoint has it. The key here must be the one
// plannedWrites() and missingInputs() ask the cache for, or they would speak of another file than
// the one fetched.
CachedEngineAssetRequest bundleRequest() {
    CachedEngineAssetRequest request;
    request.logicalID = "a314-amiga";
    request.cacheKey = A314Step::cacheKey;
    request.transport = EngineDownloadTransport::urlSession;
    request.requirement = EngineAssetRequirement::required;
    request.resolvedVersion = release;
    return request;
}

bool isEntryLine(const std::string& line, const std::string& name) {
    size_t at = 0;
    // The cast keeps std::isspace defined for accented characters, whose bytes can be negative as
    // plain char.
    while (at < line.size() && std::isspace(static_cast<unsigned char>(line[at])))
        ++at;
    // Compares just as many characters as the name has, so text may follow it: "  PD0: x" matches
    // "PD0:". On a blank line `at` equals the size, which compare() allows, and nothing matches.
    return line.compare(at, name.size(), name) == 0;
}

} // namespace

A314Step::A314Step() : GatedBuildStep("a314", StepGates::a314) {}

// A staged bundle wins without any request and is used as it stands; the digest is logged for the
// download route alone. Exceptions from the fetch aren't caught here or in run(), so they end the
// step.
fs::path A314Step::obtainBundle(FullBuildContext& context) {
    if (const auto staged = stagedBundle(context)) {
        context.log(localized("==> Classic: A314 bundle from staging dir"));
        return *staged;
    }
    context.log(
        localized("==> Classic: obtaining A314 Amiga software (%@) (cache/GitHub)", {std::string(release)}));
    auto request = bundleRequest();
    // Without an address only a copy the cache already holds will do.
    if (const auto endpoint = StepEndpoints::current().endpoint("a314-amiga"); endpoint.hasUsableAddress())
        request.candidateURLs = {endpoint.address};
    const auto file =
        EngineDownloadCache::fetch(request, context.settings.downloadPolicy, context.log, context.stop)
            .fileURL;
    logDownloadDigest(context, bundleName, file);
    return file;
}

bool A314Step::mountListHasEntry(const std::string& text, const std::string& name) {
    for (const auto& line : splitScriptLines(text))
        if (isEntryLine(line, name))
            return true;
    return false;
}

// The first line that matches wins. For "PD0:", "Unit = 0", "#" the result is "PD0:\nUnit =
// 0\n#\n\n": the line feeds at the end close the "#" line and leave an empty line, so that entries
// can be strung together.
std::optional<std::string> A314Step::mountListEntry(const std::string& text, const std::string& name) {
    const auto lines = splitScriptLines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!isEntryLine(lines[i], name))
            continue;
        std::string entry;
        for (size_t j = i; j < lines.size(); ++j) {
            entry += (j > i ? "\n" : "") + lines[j];
            if (lines[j] == "#")
                break;
        }
        return entry + "\n\n";
    }
    return std::nullopt;
}

void A314Step::mergeMountList(FullBuildContext& context, const fs::path& bundleMountList) {
    // The path is settled once, and the text is read from and written back to the same file; the
    // plain name serves when the image has no such file.
    const std::string path =
        StepFiles::storedPath(context, context.bootPart, "Devs/MountList").value_or("Devs/MountList");
    const auto existing = StepFiles::readImageText(context, context.bootPart, path, "a314-mountlist-");
    if (existing.state == StepFiles::ImageText::State::unreadable) {
        context.warnLeftOut(
            "A314",
            localized("%@ could not be read, so its PI0: and PD0:-PD3: entries were not added", {path}),
            localized("%@ cannot be read; the A314 entries were not added", {path}));
        return;
    }
    const auto bundleBytes = DiskKit::readHostFile(bundleMountList);
    if (!bundleBytes)
        return;
    const std::string bundle = DiskKit::latin1ToUtf8(*bundleBytes);
    // With nothing to merge into, the bundle's file is copied as it is, not as the text decoded
    // above.
    if (existing.state == StepFiles::ImageText::State::absent) {
        StepFiles::writeBack(context, bundleMountList, context.bootPart, "Devs/MountList");
        context.log(localized("==> Classic: Installed A314 Devs/MountList"));
        return;
    }
    // The text gets LF line ends and a closing line feed first. Without the latter the first entry
    // added could run on from the image's last line and not be found as a line of its own.
    std::string merged = withLFLineEnds(existing.text);
    if (!merged.ends_with("\n"))
        merged += "\n";
    // The empty line that parts the image's entries from ours, only when ours follow: a later
    // build that adds nothing leaves the file as it was.
    std::string added;
    for (const char* name : {"PI0:", "PD0:", "PD1:", "PD2:", "PD3:"}) {
        // Looks in what was added so far as well as in the image's text. An entry without a "#"
        // line runs to the end of the bundle's list and brings the later entries along; these are
        // then found here and not added twice.
        if (mountListHasEntry(merged + added, name))
            continue;
        // A name the bundle doesn't have either is passed over without a warning.
        if (const auto entry = mountListEntry(bundle, name))
            added += *entry;
    }
    if (!added.empty())
        merged.append("\n").append(withLFLineEnds(added));
    context.fs().writeText(merged, context.bootPart, path);
    context.log(localized("==> Classic: Merged A314 PI0:/PD0:-PD3: entries into Devs/MountList"));
}

// FailAt 30 keeps a Mount that fails with return code 20 from ending the script, as AmigaDOS stops
// a script at codes that reach the limit. The wait comes before the mount so that the Pi has time
// to come up. run() names the same 15 seconds in its log line, so the two must change together.
// With mounting off the script holds comments alone.
std::string A314Step::startupScript(bool autoMount) {
    if (!autoMount)
        return "; Orvane: A314 startup services\n; PI0: auto-mount disabled in app settings\n";
    return "; Orvane: A314 startup services\n"
           "FailAt 30\n"
           "Wait 15 sec\n"
           "IF EXISTS C:Mount\n"
           "  C:Mount PI0: >NIL:\n"
           "ENDIF\n";
}

// An empty string counts as not set. An address "0xd80000" with no interrupt gives the single line
// "ClockportAddress = 0xd80000".
std::optional<std::string> A314Step::configText(const std::optional<std::string>& clockportAddress,
                                                const std::optional<std::string>& interrupt) {
    std::string text;
    if (clockportAddress && !clockportAddress->empty())
        text += "ClockportAddress = " + *clockportAddress + "\n";
    if (interrupt && !interrupt->empty())
        text += "Interrupt = " + *interrupt + "\n";
    // Nothing, and not an empty text, so that run() writes no configuration file at all.
    if (text.empty())
        return std::nullopt;
    return text;
}

// Looks for the bundle in the same order as obtainBundle(), but without downloading: with no copy
// at hand just the small files are counted.
void A314Step::plannedWrites(FullBuildContext& context, BuildWrites& writes) const {
    auto bundle = stagedBundle(context);
    if (!bundle)
        bundle = cachedDownload(cacheKey);
    if (bundle) {
        WrittenFiles unpacked;
        unpacked.addZip(*bundle);
        // The contents count twice, once for the image and once for the scratch folder they are
        // unpacked to. The image must come first, as the next line moves the list away.
        writes.image.add(unpacked);
        writes.addScratch(std::move(unpacked));
    }
    writes.smallFiles(5);
}

void A314Step::run(FullBuildContext& context) {
    const fs::path bundle = obtainBundle(context);
    // The random part keeps the folder apart from one that another run left in the same stage
    // folder.
    const fs::path extract = context.stageDir / ("a314-extract-" + Uuid::random().text());
    try {
        fs::create_directories(extract);
    } catch (...) {
        // The guard below doesn't exist yet, so a folder tree made halfway has to be removed here.
        removeItemIgnoringErrors(extract);
        throw;
    }
    // Removes the scratch folder on every way out from here on, be it an early return or a failed
    // write that throws.
    struct Cleanup {
        fs::path folder;
        ~Cleanup() { removeItemIgnoringErrors(folder); }
    } cleanup{extract};
    // Unlike a failed download, a bundle that won't unpack leaves A314 out and lets the build go
    // on.
    try {
        EngineUnpack::warnNotUnpacked(context, "A314", EngineUnpack::zip(bundle, extract));
    } catch (const std::exception&) {
        context.warnLeftOut("A314", localized("its bundle could not be unpacked"),
                            localized("Failed to extract A314 bundle (skipping)"));
        return;
    }
    const auto device = findFile(extract, "a314-cp.device");
    const auto ethernet = findFile(extract, "a314eth.device");
    // Both drivers are looked for before either is written, so a bundle lacking one leaves the
    // image untouched.
    if (!device || !ethernet) {
        context.warnLeftOut("A314", localized("its bundle holds no a314-cp.device or no a314eth.device"),
                            localized("Required A314 drivers not found in bundle (skipping)"));
        return;
    }
    // The bundle's a314-cp.device is installed under another name, a314.device.
    StepFiles::writeBack(context, *device, context.bootPart, "Devs/a314.device");
    StepFiles::writeBack(context, *ethernet, context.bootPart, "Devs/a314eth.device");
    context.log(localized("==> Classic: Installed A314 drivers to Devs/ (a314.device, a314eth.device)"));

    const auto handler = findFile(extract, "a314fs");
    // The command is looked for only when the handler was found, as the two are installed together
    // or not at all.
    const auto pi = handler ? findFile(extract, "pi") : std::nullopt;
    if (handler && pi) {
        StepFiles::writeBack(context, *handler, context.bootPart, "L/a314fs");
        StepFiles::writeBack(context, *pi, context.bootPart, "C/Pi");
        context.log(localized("==> Classic: Installed A314 PiDisk support (L/a314fs, C/Pi)"));
    } else {
        context.warnLeftOut("A314", localized("its bundle holds no PiDisk support (a314fs, pi)"),
                            localized("A314 PiDisk support files missing from bundle"));
    }
    // The disk device is optional: when the bundle has none, the step goes on without a warning.
    if (const auto disk = findFile(extract, "a314disk.device")) {
        StepFiles::writeBack(context, *disk, context.bootPart, "Devs/a314disk.device");
        context.log(localized("==> Classic: Installed A314 disk device (Devs/a314disk.device)"));
    }
    if (const auto mountList = findFile(extract, "mountlist"))
        mergeMountList(context, *mountList);
    else
        context.warnLeftOut("A314", localized("its bundle holds no MountList"),
                            localized("A314 MountList missing from bundle"));

    const auto& settings = context.settings;
    if (settings.a314PiDriveAutoMount)
        context.log(localized("==> Classic: Wrote S:A314-Startup with %@s PI0: mount delay", {"15"}));
    else
        context.log(localized("==> Classic: Wrote S:A314-Startup with PI0: auto-mount disabled"));
    context.fs().writeScript(startupScript(settings.a314PiDriveAutoMount), context.bootPart,
                             "S/A314-Startup");

    if (const auto config = configText(settings.a314ClockportAddress, settings.a314Interrupt)) {
        context.fs().writeText(*config, context.bootPart, "Devs/a314.config");
        context.log(localized("==> Classic: Wrote optional Devs/a314.config"));
    }

    // With another network stack value, or with the mount off, this step leaves S:User-Startup
    // alone; S:A314-Startup is still written above.
    if (settings.networkStackValue == "none" && settings.a314PiDriveAutoMount) {
        const std::string script =
            StepFiles::storedPath(context, context.bootPart, "S/User-Startup").value_or("S/User-Startup");
        const auto current = StepFiles::readImageText(context, context.bootPart, script, "pull-");
        if (current.state == StepFiles::ImageText::State::unreadable) {
            context.warnLeftOut(
                "A314", localized("%@ could not be read, so S:A314-Startup is not started at boot", {script}),
                localized("%@ cannot be read; S:A314-Startup is not started at boot", {script}));
            return;
        }
        // An image without a User-Startup doesn't get one from this step, so S:A314-Startup is
        // then not called from there.
        if (current.state == StepFiles::ImageText::State::absent)
            return;
        // The block tests for the script before running it, so the boot goes on quietly if the
        // user deletes S:A314-Startup later.
        const auto result =
            insertStartupBlock(current.text, "IF EXISTS S:A314-Startup\n  Execute S:A314-Startup\nENDIF\n",
                               "A314Startup", context.scriptVersion, StartupBlockPlacement::atEnd());
        // A block that is there already leaves the file unwritten, so building again doesn't add a
        // second one.
        if (result.outcome != StartupBlockOutcome::alreadyPresent)
            context.fs().writeScript(result.text, context.bootPart, script);
    }
}

std::vector<MissingInput> A314Step::missingInputs(const FullBuildContext& context) const {
    // Comes first because obtainBundle() takes a staged bundle before it looks at the endpoint,
    // which then needs no address.
    if (stagedBundle(context))
        return {};
    if (auto missing = missingEndpoint(context, "a314-amiga", cacheKey))
        return {*missing};
    return {};
}

FullBuildStepPtr FullBuildSteps::makeA314Step() {
    return std::make_unique<A314Step>();
}

} // namespace BuildKit
