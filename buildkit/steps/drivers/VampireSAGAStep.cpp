/*
 * Puts the Vampire SAGA card driver, its monitor with icon and one Picasso96 settings file onto
 * the boot partition. The work starts in run, which deals with the MMU libraries and then hands
 * over to the base step; install receives the folder holding the unpacked archive. A missing card
 * driver ends install before it writes a file, while a missing monitor only adds a warning. The
 * settings decision sits in chooseSettings, which sees flags and build settings but touches no
 * files, so install does the lookups before it and the copying after it.
 */
#include "buildkit/steps/drivers/VampireSAGAStep.hpp"

#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/engine/FullBuildSteps.hpp"
#include "buildkit/engine/StepGates.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/steps/DriverDownloads.hpp"
#include "buildkit/steps/StepFiles.hpp"

namespace fs = std::filesystem;

namespace BuildKit {

namespace {

const char* const sagaLabel = "Vampire SAGA";

} // namespace

VampireSAGAStep::VampireSAGAStep()
    : SagaDriverStep("vampiresaga-rtg", StepGates::vampireSAGA, "saga-extract", sagaLabel) {}

void VampireSAGAStep::run(FullBuildContext& context) {
    context.log(localized("==> Vampire SAGA: installing Apollo/SAGA RTG (hardware-validated on Icedrake)"));
    // Comes before the base step and does not wait for its result, so the libraries are dealt with
    // even when the archive later turns out to hold no card driver.
    removeMMULibsForApollo(context, sagaLabel);
    SagaDriverStep::run(context);
}

void VampireSAGAStep::plannedWrites(FullBuildContext&, BuildWrites& writes) const {
    // These are the lower-case names that install looks up; a file added there must be added here
    // as well, or the plan leaves it out.
    plannedFiles(writes, {"vampiregfx.card", "vampiregfx", "vampiregfx.info", "picasso96settings",
                          "picasso96settings.v2", "picasso96settings.v4"});
}

std::string VampireSAGAStep::extractionFailedLine() const {
    return localized("Failed to extract SAGADriver.lha");
}

// The order of the tests is the priority, and a kind is returned only when its flag is true. With
// the V2ExpEth card and only v4 set, the tests for V4Net, V2ExpEth, A2000 and v2 all fail, so the
// result is V4 with an empty line. Nothing is returned only when all three flags are false.
std::optional<VampireSAGAStep::SettingsChoice> VampireSAGAStep::chooseSettings(const BuildSettings& settings,
                                                                               bool plain, bool v2, bool v4) {
    const std::string nic = settings.classicNetworkCard.value_or("");
    if (plain)
        return SettingsChoice{"plain", ""};
    // The network card counts only if its own settings file is present. V4Net with only .V2 there
    // falls through and still ends with V2.
    if (nic == "V4Net" && v4)
        return SettingsChoice{"V4", "==> Vampire SAGA: V4Net NIC selected → Picasso96Settings.V4"};
    if (nic == "V2ExpEth" && v2)
        return SettingsChoice{"V2", "==> Vampire SAGA: V2ExpEth NIC selected → Picasso96Settings.V2"};
    if (settings.classicMachine.value_or("") == "A2000" && v2)
        return SettingsChoice{"V2", "==> Vampire SAGA: defaulting to Picasso96Settings.V2 for A2000"};
    if (v2)
        return SettingsChoice{"V2",
                              v4 ? "Vampire SAGA: both .V2 and .V4 present; defaulting to V2 — "
                                   "select the V4Net or V2ExpEth network card to name the board generation"
                                 : "",
                              v4};
    if (v4)
        return SettingsChoice{"V4", ""};
    return std::nullopt;
}

void VampireSAGAStep::install(FullBuildContext& context, const fs::path& unpacked) {
    // Looked up first because the monitor and settings are of no use without the driver; returning
    // here keeps the partition free of a half set.
    const auto card = findFile(unpacked, "vampiregfx.card");
    if (!card) {
        context.warnLeftOut(sagaLabel, localized("SAGADriver.lha holds no %@", {"vampiregfx.card"}),
                            localized("vampiregfx.card not found in SAGADriver package"));
        return;
    }
    StepFiles::writeBack(context, *card, context.bootPart, "Libs/Picasso96/vampiregfx.card");
    context.log(localized("==> Vampire SAGA: installed Libs/Picasso96/vampiregfx.card"));

    if (const auto monitor = findFile(unpacked, "vampiregfx")) {
        StepFiles::writeBack(context, *monitor, context.bootPart, "Devs/Monitors/vampiregfx");
        context.log(localized("==> Vampire SAGA: installed Devs/Monitors/vampiregfx"));
        // The icon is sought beside the monitor that was found, in its spelling: "VampireGfx"
        // gives "VampireGfx.info". symlink_status does not follow links, so a link is not taken
        // for a regular file, and a missing icon is passed over silently.
        fs::path icon = *monitor;
        icon += ".info";
        std::error_code ec;
        if (fs::symlink_status(icon, ec).type() == fs::file_type::regular)
            StepFiles::writeBack(context, icon, context.bootPart, "Devs/Monitors/vampiregfx.info");
    } else {
        context.warnLeftOut(sagaLabel, localized("SAGADriver.lha holds no %@ monitor", {"vampiregfx"}),
                            localized("Vampire SAGA: vampiregfx monitor not found in SAGADriver package"));
    }

    const auto plain = findFile(unpacked, "picasso96settings");
    const auto v2 = findFile(unpacked, "picasso96settings.v2");
    const auto v4 = findFile(unpacked, "picasso96settings.v4");
    const auto choice = chooseSettings(context.settings, plain.has_value(), v2.has_value(), v4.has_value());
    if (!choice) {
        context.warnLeftOut(sagaLabel, localized("SAGADriver.lha holds no %@", {"Picasso96Settings"}),
                            localized("Vampire SAGA: no Picasso96Settings file in SAGADriver package"));
        return;
    }
    // An empty line means there is nothing to explain, so neither branch speaks; the final log
    // line still names the file used.
    if (choice->warning)
        context.warnInfo(localized(choice->line));
    else if (!choice->line.empty())
        context.log(localized(choice->line));
    // The optional dereferenced here holds a path, because chooseSettings names a kind only when
    // the matching flag, taken from has_value(), was true.
    const fs::path chosen = choice->kind == "plain" ? *plain : choice->kind == "V2" ? *v2 : *v4;
    StepFiles::writeBack(context, chosen, context.bootPart, "Devs/Picasso96Settings");
    context.log(localized("==> Vampire SAGA: installed Devs/Picasso96Settings (from %@)",
                          {chosen.filename().string()}));
}

FullBuildStepPtr FullBuildSteps::makeVampireSAGAStep() {
    return std::make_unique<VampireSAGAStep>();
}

} // namespace BuildKit
