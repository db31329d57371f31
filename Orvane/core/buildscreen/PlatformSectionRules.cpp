/*
 * Chooses the platform section's descriptions, labels, notes and card list from the target
 * platform and the hardware settings. The emulator functions test isUAEFamily() first, because the
 * MiSTer core and network settings play no part for those profiles. For the remaining profiles
 * BigMig is tested before the general MiSTer case, since it has its own RTG and network texts.
 * Nothing is stored, so each answer depends on the arguments alone.
 */
#include "Orvane/core/buildscreen/PlatformSectionRules.hpp"

#include "Orvane/core/buildscreen/ScreenText.hpp"

namespace Orvane::PlatformSectionRules {

using namespace BuildKit;

std::optional<std::string> platformDescription(TargetPlatform platform, EmulatorProfile profile) {
    switch (platform) {
    case TargetPlatform::pistorm:
        // PiStorm has no description to show; the caller gets none rather than an empty text.
        return std::nullopt;
    case TargetPlatform::classic:
        return screenText("Classic Amiga: Creates CF/SD card images for real hardware with optional RTG and "
                          "accelerator cards.");
    case TargetPlatform::emulator:
        // Only the emulator target goes on to the profile switch. For the other targets the
        // profile has no effect.
        break;
    }
    switch (profile) {
    case EmulatorProfile::mister:
        return screenText(
            "MiSTer Minimig: Creates HDF images for the MiSTer FPGA Minimig core with optional RTG "
            "via UAEGFX.");
    case EmulatorProfile::uae:
        return screenText("UAE: Creates HDF images for UAE-based emulators (FS-UAE, WinUAE, vAmiga) plus "
                          "companion .uae and .fs-uae config files.");
    case EmulatorProfile::amiberry:
        return screenText(
            "Amiberry: Creates HDF images for Amiberry on Raspberry Pi and other Linux devices plus "
            "companion .uae and .fs-uae config files.");
    }
    // Reached only by a value outside the enum, as each profile above returns.
    return std::nullopt;
}

// Keeps the order of allCases(). The list is empty when supports() accepts no card for the
// machine.
std::vector<ClassicRTGCard> rtgCardChoices(ClassicMachine machine) {
    std::vector<ClassicRTGCard> cards;
    for (const auto& card : allCases<ClassicRTGCard>())
        if (supports(card.value, machine))
            cards.push_back(card.value);
    return cards;
}

bool showsVampireNote(const BuildConfiguration::Hardware& hardware) {
    // Any one of the four choices is enough: a V4Net card brings up the note even when the
    // accelerator and the RTG card are other models.
    return hardware.classicAccelerator == ClassicAccelerator::mc68080 ||
           hardware.classicRTGCard == ClassicRTGCard::vampireSAGA ||
           hardware.classicNetworkCard == ClassicNetworkCard::v4net ||
           hardware.classicNetworkCard == ClassicNetworkCard::v2expeth;
}

std::string vampireNote() {
    return screenText(
        "Vampire setup: choose Apollo 68080 and only the matching SAGA/V2ExpEth/V4Net hardware your "
        "board actually has.");
}

std::string usbStackNote() {
    return screenText("Installs the Poseidon USB stack.");
}

std::string usbManualStartNote() {
    return screenText("USB is started manually after boot via Trident → Online.");
}

bool showsEmulatorCPU(EmulatorProfile profile) {
    return isUAEFamily(profile);
}

std::string emulatorCPUNote() {
    return screenText(
        "Written into both companion configs. 68040/68060 use the CPU libraries from MMULibs.adf; "
        "ScummVM raises a 68020 or 68030 to a 68060 automatically.");
}

std::string emulatorRTGLabel(EmulatorProfile profile, MiSTerCore core) {
    // The core is ignored here, so a UAE profile with BigMig still set gets the uaegfx label.
    // emulatorRTGNote() branches the same way; a new case belongs in both, or label and note will
    // name different drivers.
    if (isUAEFamily(profile))
        return screenText("Enable RTG (uaegfx / Picasso96)");
    return core == MiSTerCore::bigmig ? screenText("Enable RTG (ZZ9000)") : screenText("Enable MiSTer RTG");
}

std::string emulatorRTGNote(EmulatorProfile profile, MiSTerCore core) {
    if (isUAEFamily(profile))
        return screenText(
            "Installs Picasso96 with the standard uaegfx driver. The companion configs already add a "
            "32 MB Zorro III RTG board — add one yourself only if you use your own configuration.");
    if (core == MiSTerCore::bigmig)
        return screenText(
            "Core: BigMig (Settings → Emulators). Installs Picasso96 with BigMig's own ZZ9000 driver "
            "from its guest disk — BigMig's RTG is a ZZ9000.");
    return screenText(
        "Installs Picasso96 with the official MiSTer RTG driver. Set MiSTer OSD CPU to 68020 or "
        "better before booting. Screen mode auto-configures on first boot.");
}

std::optional<NetworkingNote> emulatorNetworkingNote(const BuildConfiguration::Hardware& hardware,
                                                     NetworkStack stack) {
    // Comes before the stack test: these profiles use the emulator's own library, so the note is
    // shown even when no stack is chosen. It is the one note here whose flag is false; the others,
    // with true, each ask for a setting in the MiSTer's OSD.
    if (isUAEFamily(hardware.emulatorProfile))
        return NetworkingNote{screenText("Networking uses the emulator's built-in bsdsocket.library — no "
                                         "Amiga-side network stack is installed."),
                              false};
    if (stack == NetworkStack::none)
        return std::nullopt;
    // Tested before PPP, so with BigMig the misterNetwork setting changes nothing: BigMig with PPP
    // selected still gets the ZZ9000 text.
    if (hardware.misterCore == MiSTerCore::bigmig)
        return NetworkingNote{
            screenText(
                "Networking uses BigMig's ZZ9000 Ethernet through the MiSTer's wired port. Set OSD: Zorro "
                "Boards → ZZ9000 Network = ON. A MiSTer on WiFi only needs the workaround in the handbook."),
            true};
    if (hardware.misterNetwork == MiSTerNetwork::ppp)
        return NetworkingNote{
            screenText("Networking uses PPP over serial. Set MiSTer OSD: UART Mode = PPP, Baud = 115200."),
            true};
    // Every misterNetwork value other than PPP ends here, so a new kind of network would get the
    // A2065 text until it has a branch of its own.
    return NetworkingNote{
        screenText("Networking uses the A2065 Ethernet card (Minimig 20260823 or newer). Set "
                   "MiSTer OSD: System → Ethernet, then Save configuration. PPP over serial is in "
                   "Settings → Emulators."),
        true};
}

} // namespace Orvane::PlatformSectionRules
