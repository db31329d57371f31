#pragma once

#include <string>

namespace BuildKit::LateFinalize {

// Emulator Startup-sequence: the variable tests that AmigaDOS misreads when the variable is unset
// get quoted (whole lines only), and FIRSTTIMEBOOT is cleared before every quoted reboot test,
// once per script.
std::string normalizeMiSTerStartupSequence(const std::string& text);
// WBStartup/OnetimeRunWB: its FIRSTTIMEBOOTWB test quoted the same way.
std::string normalizeOnetimeRunWB(const std::string& text);

// Takes the delayed launch blocks out of where installers put them: the legacy PPP blocks go, the
// WBDock block moves before every EndCLI that follows the IPrefs start (and disappears when none
// does), so it runs after Workbench is up.
std::string rearrangeLaunchBlocks(const std::string& text);

// The scripts name the boot and work partitions by their usual device names; these become the
// build's own names. All four names are replaced in one pass, so a boot partition called "DH1"
// (or "SDH1") is not renamed again by the work partition's rule. Without a work name "DH1:" and
// "SDH1:" stay.
std::string replacePartitionNames(const std::string& text, const std::string& boot, const std::string& work);

} // namespace BuildKit::LateFinalize
