/*
 * Supplies the labels, choices and control actions behind the guided pages. The functions keep no
 * state between calls: they read the view model and write back through its setters or
 * editConfiguration. Platform, emulator and RTG card choices read the stored value before and
 * after the setter, and call normalizeScreenSelection only if it differs. The install disk
 * functions depend on the media scan, whose list may be empty or still being filled when a page
 * asks.
 */
#include "Orvane/core/wizard/GuidedPages.hpp"

#include "Orvane/core/buildscreen/BuildScreenContext.hpp"
#include "Orvane/core/buildscreen/MediaSectionRules.hpp"
#include "Orvane/core/buildscreen/ScreenText.hpp"
#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "buildkit/model/Localization.hpp"

namespace Orvane::GuidedPages {

using namespace BuildKit;
using BuildKit::ADFCategory;
using OrvaneCore::ADFStatus;

bool acceptsPick(MainViewModel& vm, const std::filesystem::path& picked, bool wantsFolder) {
    std::error_code ec;
    // The error_code overload does not throw. A path that cannot be examined counts as no folder,
    // so it is refused where a folder is wanted but accepted where a file is; existence is not
    // checked here.
    const bool folder = std::filesystem::is_directory(picked, ec);
    if (folder == wantsFolder)
        return true;
    vm.appendLog(wantsFolder ? localized("Not a folder, left unused: %@", {picked.string()})
                             : localized("A folder, not a file, left unused: %@", {picked.string()}));
    return false;
}

// ---- platform ----

const std::vector<PlatformChoice>& platformChoices() {
    // Built once, on the first call, so the returned reference stays valid. The texts are stored
    // untranslated, unlike the labels below, which go through screenText as they are asked for.
    static const std::vector<PlatformChoice> choices{
        {TargetPlatform::pistorm, "PiStorm / Emu68",
         "A card image for a PiStorm-accelerated Amiga. RTG runs through the built-in VideoCore — no "
         "separate graphics card needed.",
         "memorychip"},
        {TargetPlatform::classic, "Classic Amiga",
         "A CF/SD card image for real hardware, with optional RTG graphics, accelerator and network cards.",
         "desktopcomputer"},
        {TargetPlatform::emulator, "Emulators",
         "An HDF image for FS-UAE / WinUAE, Amiberry or MiSTer, plus companion config files.", "display"},
    };
    return choices;
}

std::string emulatorSegmentLabel(EmulatorProfile profile) {
    switch (profile) {
    case EmulatorProfile::mister:
        return screenText("MiSTer (Minimig)");
    case EmulatorProfile::uae:
        return screenText("UAE (FS-UAE / WinUAE / vAmiga)");
    // Amiberry leaves the switch to reach the final return, which gives the function a result on
    // every path without a default label; emulatorNote and machineLabel are built the same way.
    case EmulatorProfile::amiberry:
        break;
    }
    return screenText("Amiberry");
}

std::string emulatorNote(EmulatorProfile profile) {
    switch (profile) {
    case EmulatorProfile::mister:
        return screenText(
            "MiSTer Minimig: an HDF image for the MiSTer FPGA Minimig core, with optional RTG.");
    case EmulatorProfile::uae:
        return screenText("UAE: an HDF image for FS-UAE / WinUAE / vAmiga, plus companion .uae (WinUAE) and "
                          ".fs-uae (FS-UAE) config files.");
    case EmulatorProfile::amiberry:
        break;
    }
    return screenText("Amiberry: an HDF image for Amiberry on Raspberry Pi and other Linux devices, plus "
                      "companion .uae and .fs-uae config files.");
}

std::string rtgSwitchLabel(EmulatorProfile profile) {
    return profile == EmulatorProfile::mister ? screenText("Enable MiSTer RTG")
                                              : screenText("Enable RTG (uaegfx / Picasso96)");
}

void choosePlatform(BuildScreenContext& context, TargetPlatform platform) {
    const TargetPlatform before = context.vm().targetPlatform();
    context.vm().setTargetPlatform(platform);
    // Compares what the view model now holds, not the argument, so a setter that leaves the old
    // value in place causes no change of screen mode.
    if (context.vm().targetPlatform() != before)
        context.normalizeScreenSelection();
}

void chooseEmulatorProfile(BuildScreenContext& context, EmulatorProfile profile) {
    const EmulatorProfile before = context.vm().sectionHardware().emulatorProfile;
    context.vm().setEmulatorProfile(profile);
    if (context.vm().sectionHardware().emulatorProfile != before)
        context.normalizeScreenSelection();
}

// ---- hardware ----

std::string machineLabel(ClassicMachine machine) {
    switch (machine) {
    case ClassicMachine::a500:
        return screenText("Amiga 500");
    case ClassicMachine::a600:
        return screenText("Amiga 600");
    case ClassicMachine::a1200:
        return screenText("Amiga 1200");
    case ClassicMachine::a2000:
        return screenText("Amiga 2000");
    case ClassicMachine::a3000:
        return screenText("Amiga 3000");
    case ClassicMachine::a4000:
        return screenText("Amiga 4000");
    case ClassicMachine::a4000t:
        return screenText("Amiga 4000T");
    case ClassicMachine::cd32:
        break;
    }
    return screenText("CD32");
}

std::vector<ClassicRTGCard> rtgCardChoices(ClassicMachine machine) {
    std::vector<ClassicRTGCard> cards;
    for (const auto& entry : allCases<ClassicRTGCard>())
        if (supports(entry.value, machine))
            cards.push_back(entry.value);
    return cards;
}

void chooseRTGCard(BuildScreenContext& context, ClassicRTGCard card) {
    const ClassicRTGCard before = context.vm().sectionHardware().classicRTGCard;
    context.vm().setClassicRTGCard(card);
    if (context.vm().sectionHardware().classicRTGCard != before)
        context.normalizeScreenSelection();
}

void setFrameThrowerEnabled(MainViewModel& vm, bool enabled) {
    // The settings are replaced as a whole, so the current ones are read first; starting from a
    // fresh UnicamSettings would reset the other capture fields.
    UnicamSettings settings = vm.unicamSettings();
    settings.enabled = enabled;
    vm.setUnicamSettings(settings);
}

// ---- AmigaOS and install files ----

InstallDiskCheck installDiskCheck(const MainViewModel& vm) {
    InstallDiskCheck check;
    // For 3.9 the untouched default goes back: state hidden, both counts zero, no text.
    if (vm.effectiveAmigaOSVersion() == AmigaOSVersion::v39)
        return check;
    const auto& media = vm.media();
    // Asked before the list is looked at, because during a scan the list may be empty, which would
    // otherwise hide the line instead of showing that a check is running.
    if (media.isEnumeratingADFs()) {
        check.state = InstallDiskCheck::State::scanning;
        check.text = screenText("Checking install disks…");
        return check;
    }
    if (media.adfInfoList().empty())
        return check;
    check.state = InstallDiskCheck::State::counted;
    // Any status but missing counts as found, and only a missing disk of the required category
    // sets requiredMissing. Seven entries with one optional disk missing give found 6, missing 1
    // and requiredMissing false.
    for (const auto& info : media.adfInfoList()) {
        if (info.status == ADFStatus::missing) {
            ++check.missing;
            if (info.category == ADFCategory::required)
                check.requiredMissing = true;
        } else {
            ++check.found;
        }
    }
    // An ADF folder takes precedence over the install media, as in the review's "Install media"
    // row.
    const std::string source =
        vm.sectionMedia().adfFolderOverrideURL ? screenText("ADF folder") : screenText("ISO");
    check.text = localized("Install disks (%@): %lld found, %lld missing",
                           {source, (long long)check.found, (long long)check.missing});
    return check;
}

void refreshMediaIfNeeded(MainViewModel& vm) {
    const auto& media = vm.media();
    // An empty list stands for "not scanned yet". A scan under way is not started twice, and
    // existing results are kept; a scan that ended with no entries is repeated the next time this
    // is called.
    if (media.isEnumeratingADFs() || !media.adfInfoList().empty())
        return;
    if (vm.sectionMedia().adfFolderOverrideURL || vm.sectionMedia().installMediaURL)
        vm.refreshMediaStatus();
}

// ---- licensed files ----

bool showsNetworkStack(const BuildConfiguration::Hardware& hardware) {
    // The emulator profile counts only while the target is an emulator, so a UAE profile left over
    // from an earlier choice does not hide the network stack for PiStorm or Classic Amiga.
    return !(hardware.targetPlatform == TargetPlatform::emulator && isUAEFamily(hardware.emulatorProfile));
}

// Archive and stack are set in one call so that they agree: clearing the archive also takes the
// stack back to the demo, rather than leaving the full one selected without its files.
void applyRoadshowArchive(MainViewModel& vm, const FileURL& archive) {
    vm.selectRoadshowFullArchive(archive);
    vm.setNetworkStack(archive ? NetworkStack::roadshowFull : NetworkStack::roadshowDemo);
}

void clearRoadshowArchive(MainViewModel& vm) {
    applyRoadshowArchive(vm, std::nullopt);
}

// The code is stored as typed, spaces included; the review trims it before deciding whether there
// is one.
void setIMP3RegistrationCode(MainViewModel& vm, const std::string& code) {
    vm.editConfiguration([&](BuildConfiguration& c) { c.packages.imp3RegCode = code; });
}

void setIMP3RegistrationFile(MainViewModel& vm, const FileURL& file) {
    vm.editConfiguration([&](BuildConfiguration& c) { c.packages.imp3RegFileURL = file; });
}

// ---- display ----

std::string depthLabel(int64_t depth) {
    return localized("%lld-bit", {(long long)depth});
}

// ---- language ----

bool showsLocaleSelected(const std::set<std::string>& selected, const std::string& localeID) {
    // "EN" counts as chosen even when the set does not contain it, so callers need not add it.
    return localeID == "EN" || selected.count(localeID) > 0;
}

void toggleLocale(MainViewModel& vm, const std::string& localeID) {
    if (localeID == "EN")
        return;
    // Passes the opposite of the present state: with "DE" selected the count is 1, so false is
    // passed and it is removed; without it the count is 0 and true adds it.
    vm.setLocaleSelected(localeID, vm.sectionSystem().selectedLocales.count(localeID) == 0);
}

// ---- own files ----

std::string partitionTargetEntry(const AmigaPartition& partition) {
    return partition.name + " (" + partition.label + ")";
}

// The member pointer lets one setter serve each FileURL field of Transfer, for example
// &BuildConfiguration::Transfer::transferFolderURL. An empty value clears the field.
void setField(MainViewModel& vm, FileURL BuildConfiguration::Transfer::*field, const FileURL& value) {
    vm.editConfiguration([&](BuildConfiguration& c) { c.transfer.*field = value; });
}

// Needs its own setter because this folder lies in packages, out of reach of setField.
void setWHDLoadKickstartsFolder(MainViewModel& vm, const FileURL& folder) {
    vm.editConfiguration([&](BuildConfiguration& c) { c.packages.whdloadKickstartsURL = folder; });
}

void setGamesTargetPartition(MainViewModel& vm, const std::string& name) {
    vm.editConfiguration([&](BuildConfiguration& c) { c.transfer.whdGamesTargetPartitionName = name; });
}

void setTransferTargetPartition(MainViewModel& vm, const std::string& name) {
    vm.editConfiguration([&](BuildConfiguration& c) { c.transfer.transferTargetPartitionName = name; });
}

// ---- size and destination ----

std::vector<SizeEntry> imageSizeEntries(SizePreset current, int64_t totalImageGB) {
    std::vector<SizeEntry> entries;
    // Custom is skipped here and added below with its size, so it appears at most once, and the
    // list has an entry for the current preset even when that is custom.
    for (const auto& info : sizePresets())
        if (info.preset != SizePreset::custom)
            entries.push_back({info.preset, sizePresetLabel(info.preset).toStdString()});
    if (current == SizePreset::custom)
        entries.push_back({SizePreset::custom, localized("Custom · %lld GB", {(long long)totalImageGB})});
    return entries;
}

} // namespace Orvane::GuidedPages
