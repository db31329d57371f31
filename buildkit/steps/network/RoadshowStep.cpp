/*
 * Runs the Roadshow build step: it refuses unusable Wi-Fi values, installs the TCP/IP stack from
 * an LHA archive and then writes the configuration for one kind of network hardware. A missing or
 * unusable archive gives a warning rather than an error, and the configuration is written all the
 * same. The size estimate uses the same archive lookup and variant as the installation, so the two
 * must change together.
 */
#include "buildkit/steps/network/RoadshowStep.hpp"

#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/engine/FullBuildSteps.hpp"
#include "buildkit/engine/StepGates.hpp"
#include "buildkit/inspect/Utf8Text.hpp"
#include "buildkit/model/ControlCharacters.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/nativecore/NativeBuildEngineError.hpp"
#include "buildkit/steps/DriverDownloads.hpp"
#include "buildkit/steps/network/ArchiveTree.hpp"
#include "buildkit/steps/network/NetworkScripts.hpp"
#include "buildkit/steps/network/RoadshowDistribution.hpp"

namespace fs = std::filesystem;

namespace BuildKit {

namespace {

// An unset variant counts as "full". The archive search and selection test only for "demo", so
// other values act like "full" there.
std::string variantOf(const FullBuildContext& context) {
    return context.settings.roadshowVariant.value_or("full");
}

bool isPicoWyfy(const std::optional<std::string>& device) {
    return device && lowercasedText(*device) == "picowyfy.device";
}

// The Wi-Fi name and passphrase land in S:StartNetwork or ENVARC:Sys/wireless.prefs as one line
// each: a line break there would add lines of its own, so such values stop the build before the
// step writes anything.
void refuseControlCharactersInWiFi(const FullBuildContext& context) {
    // Values that will not be written are not checked: a line break in the SSID stops a build with
    // a FAT root or a PicoWyfy card, but is ignored for another card.
    const auto& s = context.settings;
    const bool written =
        NetworkScripts::given(s.wifiSSID) && (context.hasFatRoot || isPicoWyfy(s.classicNetworkCardDevice));
    if (written && (hasControlCharacter(*s.wifiSSID) || hasControlCharacter(s.wifiPassword.value_or(""))))
        throw NativeBuildEngineError::buildFailed(
            localized("The Wi-Fi network name or password contains control characters (such as a line "
                      "break), which the Amiga's network configuration cannot hold."));
}

} // namespace

RoadshowStep::RoadshowStep() : GatedBuildStep("roadshow", StepGates::roadshow) {}

std::optional<fs::path> RoadshowStep::locateArchive(const FullBuildContext& context) {
    // Both words are required, so that an unrelated "game-demo.lha" in the staging folder is not
    // taken for the stack.
    return RoadshowDistribution::locateArchive(context, variantOf(context), [](const std::string& name) {
        return name.find("roadshow") != std::string::npos && name.find("demo") != std::string::npos;
    });
}

// The FAT root decides first, then the accelerator, then the machine. An A500 with the accelerator
// "None" gets false, an A1200 with the same setting true, and an A500 with a named accelerator
// true.
bool RoadshowStep::wants68020Variant(const FullBuildContext& context) {
    if (context.hasFatRoot)
        return true;
    const auto& accelerator = context.settings.classicAccelerator;
    if (NetworkScripts::given(accelerator) && lowercasedText(*accelerator) != "none")
        return true;
    const auto& machine = context.settings.classicMachine;
    // Model names must match exactly, including case; an unset machine matches none of them.
    for (const char* model : {"A1200", "A3000", "A4000", "A4000T", "CD32"})
        if (machine == model)
            return true;
    return false;
}

void RoadshowStep::installStack(FullBuildContext& context) {
    const auto archive = locateArchive(context);
    if (!archive) {
        context.warnLeftOut(
            "Roadshow", localized("its archive was not found"),
            localized("Roadshow selected but LHA archive not found; bsdsocket.library not extracted"));
        return;
    }
    const std::string variant = variantOf(context);
    context.log(localized("==> Using Roadshow variant: %@", {variant}));
    // This object owns the scratch folders. The workbench, library and driver paths below point
    // into them, so it has to live until the last copy is done.
    const auto unpacked = RoadshowDistribution::unpack(*archive, variant, "roadshow-extract-", context);
    if (!unpacked) {
        context.warnLeftOut("Roadshow", localized("its archive could not be unpacked"),
                            localized("Failed to extract Roadshow LHA"));
        return;
    }
    const auto workbench = ArchiveTree::findDirectory("Workbench", unpacked->root);
    if (!workbench) {
        context.warnLeftOut("Roadshow", localized("its archive holds no Workbench folder"),
                            localized("Roadshow Workbench folder not found after extraction"));
        return;
    }
    // Has to come before the CPU-specific files: it also copies the plain Libs/bsdsocket.library,
    // which in the other order would replace the 68020 one.
    RoadshowDistribution::copySystemFolders(*workbench, context);
    if (const auto scripts = ArchiveTree::folderIn(*workbench, "S"))
        RoadshowDistribution::copyStartupScripts(*scripts, context);

    const bool cpu020 = wants68020Variant(context);
    const std::string label = cpu020 ? "68020+" : "68000";
    context.log(localized("==> Roadshow: selecting %@ variant", {label}));
    // The label names the CPU chosen, also when the archive has only the plain library.
    const auto build = RoadshowDistribution::cpuBuild(*workbench, cpu020);
    // A missing library is reported without leaving the method, so the drivers below are still
    // installed.
    if (!build.library)
        context.warnLeftOut("Roadshow", localized("its archive holds no bsdsocket.library"),
                            localized("bsdsocket.library not found in Roadshow archive"));
    else if (RoadshowDistribution::installOrWarn(*build.library, "Libs/bsdsocket.library", context,
                                                 "Roadshow"))
        context.log(localized("==> Installed bsdsocket.library (%@) to SYS:Libs/", {label}));
    if (!build.drivers)
        return;
    // A driver the archive does not have is passed over without a warning; one that cannot be
    // written is reported.
    for (const char* name : RoadshowDistribution::cpuDrivers)
        if (const auto driver = ArchiveTree::fileIn(*build.drivers, name))
            if (RoadshowDistribution::installOrWarn(*driver, std::string("Devs/Networks/") + name, context,
                                                    "Roadshow"))
                context.log(localized("==> Installed %@ (%@) to SYS:Devs/Networks/", {name, label}));
}

void RoadshowStep::plannedWrites(FullBuildContext& context, BuildWrites& writes) const {
    // Without an archive nothing is counted for the stack, as installStack then copies nothing.
    if (const auto archive = locateArchive(context))
        RoadshowDistribution::plannedInstall(*archive, variantOf(context), writes);
    if (context.hasFatRoot)
        plannedCachedArchive("prism2v2.lha", writes, filesNamed({"wirelessmanager", "wpa_passphrase"}));
    writes.smallFiles(12);
    writes.image.folders += 4;
}

void RoadshowStep::run(FullBuildContext& context) {
    // Comes first because it throws: the build then stops before the stack is copied.
    refuseControlCharactersInWiFi(context);
    installStack(context);
    const auto& card = context.settings.classicNetworkCard;
    // The FAT root takes precedence over any card chosen. "A314-CP" must be tested before the
    // general case, which would otherwise accept it and write a DHCP interface. With no card, or
    // "none" in any case, the stack is installed but no interface is configured.
    if (context.hasFatRoot)
        configurePiStormNetwork(context);
    else if (card == "A314-CP")
        configureA314Network(context);
    else if (NetworkScripts::given(card) && lowercasedText(*card) != "none")
        configureEthernet(context);
}

FullBuildStepPtr FullBuildSteps::makeRoadshowStep() {
    return std::make_unique<RoadshowStep>();
}

} // namespace BuildKit
