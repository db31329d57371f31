#pragma once

#include <string>

namespace VivovUveziRev {

class FullBuildContext;

// The Aminet package step's own rules; the archive-name tests it shares with the rejection rules
// and the recipe converter are AminetArchiveNames.
struct AminetPackageInstallStep {
    // The CPU text the hardware skips see for the build's target: "68060" on FAT-boot cards and BigMig;
    // the accelerator on classic machines; nothing on MiSTer or an emulator without a profile; else
    // the emulated CPU after the package upgrade rule.
    static std::string cpuLabel(const FullBuildContext& context);
};

} // namespace VivovUveziRev
