#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Orvane/core/settings/SizePresets.hpp"
#include "buildkit/model/AmigaPartition.hpp"
#include "buildkit/model/BuildConfiguration.hpp"
#include "buildkit/model/HardwareCatalogues.hpp"

namespace Orvane {

class BuildScreenContext;
class MainViewModel;

// What the pages of the guided build offer and what their controls do. Every edit goes through
// the view model, so the main window's sections show it at once.
namespace GuidedPages {

// A panel's answer fits what it asked for (a folder, or a file that is no folder); an answer that
// does not is logged and left unused, so the configuration never names a folder as a file.
bool acceptsPick(MainViewModel& vm, const std::filesystem::path& picked, bool wantsFolder);

// ---- platform ----
struct PlatformChoice {
    BuildKit::TargetPlatform platform;
    const char* title; // English; the translation key
    const char* detail;
    const char* symbol;
};
const std::vector<PlatformChoice>& platformChoices();
std::string emulatorSegmentLabel(BuildKit::EmulatorProfile profile);
std::string emulatorNote(BuildKit::EmulatorProfile profile);
std::string rtgSwitchLabel(BuildKit::EmulatorProfile profile);
// A platform card pressed: the platform is assigned (again, when it is the same one: its
// follow-up work runs again); the screen mode is brought in line only when the platform changed.
void choosePlatform(BuildScreenContext& context, BuildKit::TargetPlatform platform);
// An emulator segment chosen; the same rule for the screen mode.
void chooseEmulatorProfile(BuildScreenContext& context, BuildKit::EmulatorProfile profile);

// ---- hardware ----
std::string machineLabel(BuildKit::ClassicMachine machine);
// The cards the machine takes, in catalogue order (P-Vision only on the A600 and the A1200).
std::vector<BuildKit::ClassicRTGCard> rtgCardChoices(BuildKit::ClassicMachine machine);
// The card set through the view model's rule; the screen mode follows when the card changed.
void chooseRTGCard(BuildScreenContext& context, BuildKit::ClassicRTGCard card);
// FrameThrower on or off; the other capture settings stay as they are.
void setFrameThrowerEnabled(MainViewModel& vm, bool enabled);

// ---- AmigaOS and install files ----
struct InstallDiskCheck {
    enum class State { hidden, scanning, counted };
    State state = State::hidden;
    int64_t found = 0;
    int64_t missing = 0;
    bool requiredMissing = false;
    std::string text; // "Install disks (ADF folder): 6 found, 1 missing"
    bool operator==(const InstallDiskCheck&) const = default;
};
InstallDiskCheck installDiskCheck(const MainViewModel& vm);
// The page came on screen: media chosen earlier but not scanned yet are checked now.
void refreshMediaIfNeeded(MainViewModel& vm);

// ---- licensed files ----
// The Roadshow row and the review's network line: every target but UAE and Amiberry.
bool showsNetworkStack(const BuildKit::BuildConfiguration::Hardware& hardware);
// The user's Roadshow archive (none clears it); the full stack with one, the demo without.
void applyRoadshowArchive(MainViewModel& vm, const BuildKit::FileURL& archive);
void clearRoadshowArchive(MainViewModel& vm);
void setIMP3RegistrationCode(MainViewModel& vm, const std::string& code);
void setIMP3RegistrationFile(MainViewModel& vm, const BuildKit::FileURL& file);

// ---- display ----
// "24-bit"
std::string depthLabel(int64_t depth);

// ---- language ----
// English is always shown chosen.
bool showsLocaleSelected(const std::set<std::string>& selected, const std::string& localeID);
// Adds or removes a locale (never English) and rescans the install media once.
void toggleLocale(MainViewModel& vm, const std::string& localeID);

// ---- own files ----
// "DH1 (Work)"
std::string partitionTargetEntry(const BuildKit::AmigaPartition& partition);
void setField(MainViewModel& vm, BuildKit::FileURL BuildKit::BuildConfiguration::Transfer::*field,
              const BuildKit::FileURL& value);
void setWHDLoadKickstartsFolder(MainViewModel& vm, const BuildKit::FileURL& folder);
void setGamesTargetPartition(MainViewModel& vm, const std::string& name);
void setTransferTargetPartition(MainViewModel& vm, const std::string& name);

// ---- size and destination ----
struct SizeEntry {
    SizePreset preset;
    std::string label;
    bool operator==(const SizeEntry&) const = default;
};
// The fixed presets, and "Custom · 48 GB" last while the preset is custom.
std::vector<SizeEntry> imageSizeEntries(SizePreset current, int64_t totalImageGB);

} // namespace GuidedPages

} // namespace Orvane
