/*
 * Installs the drivers and tools for Vampire boards from one shared Aminet archive.
 * SagaDriverStep::run is the common frame: it fetches the archive, unpacks it into the step's
 * folder, calls the virtual install and clears the folder afterwards. The derived steps supply
 * install, which looks files up in the unpacked tree and copies them to the boot partition, and
 * plannedWrites, which announces those files beforehand. The two lists of names have to be kept in
 * step by hand. Copies through copyRequired can fail the build, while those through copyQuiet
 * cannot.
 */
#include "buildkit/steps/network/SagaDriverSteps.hpp"

#include "buildkit/emu68/Emu68Endpoints.hpp"
#include "buildkit/engine/EngineUnpack.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/engine/FullBuildSteps.hpp"
#include "buildkit/engine/StepGates.hpp"
#include "buildkit/inspect/Utf8Text.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/steps/DriverDownloads.hpp"
#include "buildkit/steps/StepFiles.hpp"

namespace fs = std::filesystem;

namespace BuildKit {

namespace {

// A file the step cannot do without: a failed copy fails the build.
void copyRequired(FullBuildContext& context, const fs::path& host, const std::string& path) {
    StepFiles::writeBack(context, host, context.bootPart, path);
}

// An extra (icons, the second unit): a failed copy leaves it out.
void copyQuiet(FullBuildContext& context, const fs::path& host, const std::string& path) {
    // The exception is swallowed without a log line or warning, so this suits only files whose
    // absence leaves the driver usable.
    try {
        StepFiles::writeBack(context, host, context.bootPart, path);
    } catch (const std::exception&) {
    }
}

// The ROM the user chose as a file the step can copy: nothing for "-", a path with nothing at
// it, or a folder or pipe there (which would hang or fail the copy).
std::optional<fs::path> kickstartFile(const FullBuildContext& context) {
    // The error_code form makes an unreadable path count as no file instead of throwing.
    // ApolloKickToolsStep asks here both when planning and when installing, so both follow the
    // same rule.
    const std::string& path = context.settings.kickstartPath;
    std::error_code ec;
    if (path.empty() || path == "-" || !fs::is_regular_file(path, ec))
        return std::nullopt;
    return fs::path(path);
}

} // namespace

SagaDriverStep::SagaDriverStep(std::string name, StepCondition gate, std::string folderName,
                               std::string label)
    : GatedBuildStep(std::move(name), gate), folderName_(std::move(folderName)), label_(std::move(label)) {}

std::string SagaDriverStep::archiveURL() {
    return Emu68Endpoints::current().aminetMain + "/driver/other/SAGADriver.lha";
}

void SagaDriverStep::run(FullBuildContext& context) {
    // Stands outside the try block on purpose: a failure here must leave run and stop the build,
    // whereas a failed unpacking below only leaves the part out.
    const fs::path archive = obtainCachedDownload(archiveURL(), archiveName, context);
    const fs::path folder = context.stageDir / folderName_;
    // The folder's name is fixed for each step, so remains of an earlier run may lie there;
    // findFile would take them for files of this archive.
    removeItemIgnoringErrors(folder);
    fs::create_directories(folder);
    // Set up before unpacking, so the folder also goes when the unpacking fails or a required copy
    // in install throws.
    struct Cleanup {
        fs::path folder;
        ~Cleanup() { removeItemIgnoringErrors(folder); }
    } cleanup{folder};
    try {
        // Files that did not unpack are reported, and install still runs on the rest; only an
        // exception from the unpacking ends the step here.
        EngineUnpack::warnNotUnpacked(context, label_, EngineUnpack::lha(archive, folder));
    } catch (const std::exception&) {
        context.warnLeftOut(label_, localized("%@ could not be unpacked", {std::string(archiveName)}),
                            extractionFailedLine());
        return;
    }
    install(context, folder);
}

// The names must match what install looks up: a file missing from the list is copied without
// having been announced.
void SagaDriverStep::plannedFiles(BuildWrites& writes, std::vector<std::string> names) {
    plannedCachedArchive(archiveName, writes, filesNamed(std::move(names)));
}

// Names both releases of the driver and the plain one, though install copies a single one of them,
// and fat95 even if the system already has it. The plan may therefore exceed what is written.
void SagaSDCardStep::plannedWrites(FullBuildContext&, BuildWrites& writes) const {
    plannedFiles(writes, {"sagasd.device_2.5", "sagasd.device_2.8", "sagasd.device", "fat95", "sd0",
                          "sd0.info", "sd1", "sd1.info", "def_sd0.info"});
    // Stands for Devs/DOSDrivers and Storage/DOSDrivers, which install creates itself.
    writes.image.folders += 2;
}

void SagaAHIStep::plannedWrites(FullBuildContext&, BuildWrites& writes) const {
    plannedFiles(writes, {"arne.audio", "arne"});
}

void ApolloKickToolsStep::plannedWrites(FullBuildContext& context, BuildWrites& writes) const {
    plannedFiles(writes, {"apollocontrol", "apollomap", "apolloflash"});
    // The ROM comes from the user's disk and not from the archive, so its size and its Apollo
    // folder are added separately.
    if (const auto rom = kickstartFile(context)) {
        std::error_code ec;
        writes.image.addFile(int64_t(fs::file_size(*rom, ec)));
        writes.image.folders += 1;
    }
}

std::string SagaDriverStep::extractionFailedLine() const {
    return localized("%@: failed to extract SAGADriver.lha", {label_});
}

SagaSDCardStep::SagaSDCardStep()
    : SagaDriverStep("vampire-sagasd", StepGates::vampireSagaSD, "sagasd-extract", "Vampire SD") {}

// The device driver is the one file this step cannot do without: if it is missing, nothing else is
// installed. A missing fat95 or SD0 is warned about and the remaining files are still tried.
void SagaSDCardStep::install(FullBuildContext& context, const fs::path& unpacked) {
    const bool v2 = context.settings.isVampireV2Board();
    // A V2 board takes release 2.5 and any other board 2.8. If the archive lacks that name, the
    // unnumbered sagasd.device stands in; whichever is found is stored as Devs/sagasd.device.
    const std::string release = v2 ? "sagasd.device_2.5" : "sagasd.device_2.8";
    auto driver = findFile(unpacked, release);
    if (!driver)
        driver = findFile(unpacked, "sagasd.device");
    if (!driver) {
        context.warnLeftOut("Vampire SD", localized("the SAGADriver package holds no %@", {release}),
                            localized("Vampire SD: %@ not found in SAGADriver package", {release}));
        return;
    }
    copyRequired(context, *driver, "Devs/sagasd.device");
    context.log(localized("==> Vampire SD: installed Devs/sagasd.device (%@)", {v2 ? "V2 2.5" : "V4 2.8"}));

    auto& fsys = context.fs();
    // A fat95 already in the system is left untouched, whatever its version.
    if (!fsys.exists(context.bootPart, "L/fat95")) {
        if (const auto fat95 = findFile(unpacked, "fat95", "l")) {
            copyRequired(context, *fat95, "L/fat95");
            context.log(localized("==> Vampire SD: installed L/fat95 (from SAGADriver)"));
        } else {
            context.warnLeftOut("Vampire SD",
                                localized("the system has no L/fat95 and the SAGADriver package holds none"),
                                localized("Vampire SD: L/fat95 missing and not found in SAGADriver package"));
        }
    }

    fsys.makeDirectory(context.bootPart, "Devs/DOSDrivers");
    if (const auto sd0 = findFile(unpacked, "sd0", "dosdrivers")) {
        copyRequired(context, *sd0, "Devs/DOSDrivers/SD0");
        context.log(localized("==> Vampire SD: installed Devs/DOSDrivers/SD0 (auto-mounts at boot, fat95)"));
    } else {
        context.warnLeftOut("Vampire SD", localized("the SAGADriver package holds no SD0 mountlist"),
                            localized("Vampire SD: SD0 mountlist not found in SAGADriver package"));
    }
    if (const auto icon = findFile(unpacked, "sd0.info", "dosdrivers"))
        copyQuiet(context, *icon, "Devs/DOSDrivers/SD0.info");

    // AmigaOS mounts what lies in Devs/DOSDrivers at boot but leaves Storage/DOSDrivers alone, so
    // the second unit waits there until the user mounts it.
    fsys.makeDirectory(context.bootPart, "Storage/DOSDrivers");
    if (const auto sd1 = findFile(unpacked, "sd1", "dosdrivers")) {
        copyQuiet(context, *sd1, "Storage/DOSDrivers/SD1");
        // Looked for only once SD1 itself is found, so no icon is staged without its mountlist.
        if (const auto icon = findFile(unpacked, "sd1.info", "dosdrivers"))
            copyQuiet(context, *icon, "Storage/DOSDrivers/SD1.info");
        context.log(localized("==> Vampire SD: staged Storage/DOSDrivers/SD1 (second unit, manual Mount)"));
    }
    if (const auto icon = findFile(unpacked, "def_sd0.info"))
        copyQuiet(context, *icon, "Prefs/Env-Archive/Sys/def_SD0.info");
}

SagaAHIStep::SagaAHIStep()
    : SagaDriverStep("vampire-saga-ahi", StepGates::vampireTarget, "saga-ahi-extract", "SAGA AHI") {}

// Without arne.audio the step stops before the audio mode, which would have no driver to serve. An
// archive without the mode file leaves the driver installed alone.
void SagaAHIStep::install(FullBuildContext& context, const fs::path& unpacked) {
    const auto driver = findFile(unpacked, "arne.audio");
    if (!driver) {
        context.warnLeftOut("SAGA AHI", localized("the SAGADriver package holds no arne.audio"),
                            localized("SAGA AHI: arne.audio not found in SAGADriver package"));
        return;
    }
    copyRequired(context, *driver, "Devs/AHI/arne.audio");
    context.log(localized("==> SAGA AHI: installed Devs/AHI/arne.audio (16-bit SAGA audio)"));
    const auto mode = findFile(unpacked, "arne", "audiomodes");
    if (!mode)
        return;
    copyRequired(context, *mode, "Devs/AudioModes/ARNE");
    context.log(localized("==> SAGA AHI: installed Devs/AudioModes/ARNE"));
}

ApolloKickToolsStep::ApolloKickToolsStep()
    : SagaDriverStep("vampire-apollo-tools", StepGates::vampireApolloTools, "apollotools-extract",
                     "Apollo tools") {}

// The tools are handled one by one, so a missing one costs only itself. The ROM is staged
// afterwards, whether or not a tool was found.
void ApolloKickToolsStep::install(FullBuildContext& context, const fs::path& unpacked) {
    std::vector<std::string> installed;
    for (const char* tool : tools) {
        // The search uses the lower-case name and the copy keeps the spelling from the table:
        // apollomap is looked up, C/ApolloMap is written.
        if (const auto found = findFile(unpacked, lowercasedText(tool), "c")) {
            copyRequired(context, *found, std::string("C/") + tool);
            installed.push_back(std::string("C/") + tool);
        } else {
            context.warnLeftOut("Apollo tools", localized("the SAGADriver package holds no %@", {tool}),
                                localized("Apollo tools: %@ not found in SAGADriver package", {tool}));
        }
    }
    if (!installed.empty()) {
        // Joins the paths for one log line, with no separator before the first: C/ApolloControl +
        // C/ApolloMap.
        std::string list;
        for (const auto& path : installed)
            list += (list.empty() ? "" : " + ") + path;
        context.log(localized("==> Apollo tools: installed %@", {list}));
    }
    const auto rom = kickstartFile(context);
    if (!rom) {
        context.log(localized("==> Apollo tools: no Kickstart ROM selected — tools installed without "
                              "SYS:Apollo/kick.rom"));
        return;
    }
    // Once a ROM file has been chosen it counts as required, so a failed copy fails the build.
    copyRequired(context, *rom, "Apollo/kick.rom");
    context.log(
        localized("==> Apollo tools: staged SYS:Apollo/kick.rom — run `ApolloMap SYS:Apollo/kick.rom` "
                  "(or ApolloFlash) on the Amiga to activate it"));
}

FullBuildStepPtr FullBuildSteps::makeSagaSDCardStep() {
    return std::make_unique<SagaSDCardStep>();
}

FullBuildStepPtr FullBuildSteps::makeSagaAHIStep() {
    return std::make_unique<SagaAHIStep>();
}

FullBuildStepPtr FullBuildSteps::makeApolloKickToolsStep() {
    return std::make_unique<ApolloKickToolsStep>();
}

} // namespace BuildKit
