/*
 * Sets up the Poseidon USB stack already on the image, through a script for the first boot and a
 * block in S:User-Startup for every boot. run first makes sure the stack's library is there, then
 * writes the script, edits User-Startup and adds an icon for Trident. Two flags worked out in run
 * choose the contents: one decides whether the first boot registers controller drivers, the other
 * whether USB starts at boot. A missing library fails the build, whereas an unreadable
 * User-Startup or a failed icon only warns.
 */
#include "buildkit/steps/network/PoseidonConfigStep.hpp"

#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/engine/FullBuildSteps.hpp"
#include "buildkit/engine/StepGates.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/nativecore/NativeBuildEngineError.hpp"
#include "buildkit/nativecore/StartupBlock.hpp"
#include "buildkit/steps/StepFiles.hpp"

namespace fs = std::filesystem;

namespace BuildKit {

PoseidonConfigStep::PoseidonConfigStep() : GatedBuildStep("poseidon-usb-config", StepGates::poseidonConfig) {}

// Both variants alias MOSSYS:, register the classes and save through Trident. The flag changes the
// controller part and the script's own header text, so the header stays true to what follows.
std::string PoseidonConfigStep::firstBootScript(bool addHardware) {
    std::string text = "; Orvane: configure the Poseidon USB stack (first boot).\n"
                       "; Registers ";
    if (addHardware)
        text += "every DEVS:USBHardware controller driver + ";
    text += "the USB classes and\n"
            "; saves the config to ENVARC: (mirrors Poseidon's own installer). The stack\n"
            "; itself is started on every boot by C:PsdStackloader from S:User-Startup.\n"
            "FailAt 21\n"
            "IF EXISTS SYS:Tools/AddUSBHardware\n"
            "  ; AddUSBClasses (newer Poseidon) searches MOSSYS:Classes/USB (a MorphOS\n"
            "  ; assign) instead of SYS:Classes/USB — on AmigaOS that pops a \"please insert\n"
            "  ; volume MOSSYS\" requester on first boot. Alias MOSSYS: to SYS: for setup.\n"
            "  Assign >NIL: MOSSYS: SYS:\n";
    // A script is generated on the Amiga, since the drivers present are known only there. Echo
    // creates the file with ">" and List must append with ">>", or the FailAt line would be lost.
    // LFORMAT puts the path in for %p and the name for %n, so a driver xhci.device yields
    // "SYS:Tools/AddUSBHardware DEVS:USBHardware/xhci.device ALL".
    if (addHardware)
        text += "  Echo >T:PsdAddHW \"FailAt 21\"\n"
                "  List >>T:PsdAddHW FILES DEVS:USBHardware/#?.device LFORMAT \"SYS:Tools/AddUSBHardware "
                "%p%n ALL\"\n"
                "  Execute T:PsdAddHW\n"
                "  Delete >NIL: T:PsdAddHW\n";
    else
        text += "  ; No AddUSBHardware here: a failed cold-boot controller probe can poison\n"
                "  ; the system (FreeWay CP on Vampire, hw 2026-07-14). Add the controller\n"
                "  ; once in Trident -> Online -> Save; PsdStackloader then restores it.\n";
    // Trident comes after the classes, and in the other variant after the controllers, because it
    // saves what has been registered by then. FailAt 10 at the end puts back the usual AmigaDOS
    // limit.
    return text + "  IF EXISTS SYS:Tools/AddUSBClasses\n"
                  "    SYS:Tools/AddUSBClasses\n"
                  "  ENDIF\n"
                  "  ; Trident saves the probed config to ENVARC:. Poseidon 4.5 lives in SYS:Prefs/.\n"
                  "  IF EXISTS SYS:Prefs/Trident\n"
                  "    SYS:Prefs/Trident NOGUI SAVE\n"
                  "  ENDIF\n"
                  "  Echo \"Orvane: Poseidon USB configured. USB activates on the next reboot.\"\n"
                  "ENDIF\n"
                  "FailAt 10\n";
}

// The MOSSYS: assign is in both variants because an assign does not outlive a reboot and the one
// made by the first-boot script is gone by the next start. When USB starts at boot, the stack
// loader runs first and the controller and classes are added after it.
std::string PoseidonConfigStep::userStartupBlock(bool startAtBoot) {
    std::string body = "Assign >NIL: MOSSYS: SYS:\n";
    if (startAtBoot)
        body += "IF EXISTS C:PsdStackloader\n"
                "  C:PsdStackloader\n"
                "ENDIF\n"
                "IF EXISTS SYS:Tools/AddUSBHardware\n"
                "  SYS:Tools/AddUSBHardware DEVS:USBHardware/xhci.device ALL\n"
                "ENDIF\n"
                "IF EXISTS SYS:Tools/AddUSBClasses\n"
                "  SYS:Tools/AddUSBClasses >NIL:\n"
                "ENDIF\n";
    return body;
}

void PoseidonConfigStep::installTridentIcon(FullBuildContext& context, const std::string& partition) {
    // Without the program, an icon would point at nothing.
    if (!context.fs().exists(partition, "Prefs/Trident"))
        return;
    const fs::path icon = context.assetsRoot / "AmigaFiles/System/Prefs/Trident.info";
    std::error_code ec;
    if (!fs::is_regular_file(icon, ec))
        return;
    try {
        StepFiles::writeBack(context, icon, partition, "Prefs/Trident.info");
        context.log(localized("==> Poseidon: installed custom Trident icon (%@.info)", {"Prefs/Trident"}));
    } catch (const std::exception& error) {
        // Trident keeps the icon the system gave it.
        context.warnInfo(localized("could not install Trident.info: %@", {std::string(error.what())}));
    }
}

// The settings are not consulted: the estimate is the same whichever variants run picks.
void PoseidonConfigStep::plannedWrites(FullBuildContext&, BuildWrites& writes) const {
    writes.smallFiles(4);
    writes.image.folders += 2;
}

void PoseidonConfigStep::run(FullBuildContext& context) {
    auto& fsys = context.fs();
    // Tested before the first write, so no script for a missing stack reaches the image.
    if (!fsys.exists(context.bootPart, "Libs/poseidon.library"))
        throw NativeBuildEngineError::buildFailed(localized(
            "USB needs the Poseidon 4.5 stack, but it is not on the image: PoseidonV4.lha could not be "
            "downloaded or failed its checksum. Build once online, or turn USB off."));
    const bool addHardware = context.hasFatRoot;
    // Starting at boot also needs the FAT root: with hasFatRoot false, USB stays off at boot even
    // if pistormUSBAtBoot is set, and the first-boot script leaves the controllers alone.
    const bool startAtBoot = context.hasFatRoot && context.settings.pistormUSBAtBoot;
    fsys.makeDirectory(context.bootPart, "S/OneTimeRunWB/poseidon");
    fsys.writeScript(firstBootScript(addHardware), context.bootPart, "S/OneTimeRunWB/poseidon/Install");

    // Under the name the partition stores it by, so that the edit keeps the name the user sees.
    const std::string script =
        StepFiles::storedPath(context, context.bootPart, "S/User-Startup").value_or("S/User-Startup");
    const auto current = StepFiles::readImageText(context, context.bootPart, script, "pull-");
    // An absent User-Startup lands here as well, and none is created. The first-boot script is on
    // the image by now and stays there.
    if (current.state != StepFiles::ImageText::State::text) {
        context.warnLeftOut(
            localized("Poseidon USB"),
            localized("%@ could not be read, so the MOSSYS: assign it needs was not added", {script}),
            localized("Poseidon USB — could not read %@; MOSSYS assign not installed", {script}));
    } else {
        // Placed at the end, so the lines the user already has run first. The block is known by
        // its name "PoseidonUSB"; a changed name would no longer match blocks written earlier.
        const auto result = insertStartupBlock(current.text, userStartupBlock(startAtBoot), "PoseidonUSB",
                                               context.scriptVersion, StartupBlockPlacement::atEnd());
        if (result.outcome != StartupBlockOutcome::alreadyPresent)
            fsys.writeScript(result.text, context.bootPart, script);
    }
    installTridentIcon(context, context.bootPart);
    context.log(startAtBoot
                    ? localized("==> Poseidon: USB stack installed; USB starts at boot from S:User-Startup")
                    : localized("==> Poseidon: USB stack installed (first-boot driver register; start USB "
                                "after boot via Trident → Online)"));
}

FullBuildStepPtr FullBuildSteps::makePoseidonConfigStep() {
    return std::make_unique<PoseidonConfigStep>();
}

} // namespace BuildKit
