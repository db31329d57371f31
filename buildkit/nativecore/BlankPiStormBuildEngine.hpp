#pragma once

#include <optional>

#include "buildkit/nativecore/NativeBuildCore.hpp"
#include "buildkit/nativecore/NativeBuildEngine.hpp"

namespace BuildKit {

// Builds a blank SD-card image for a PiStorm running Emu68: an MBR with the FAT32 boot partition
// "EMU68BOOT" made bootable (Emu68 payload, the user's Kickstart as kick.rom, a config.txt that
// loads it), the Amiga partitions formatted without AmigaOS, and the optional exchange partition.
class BlankPiStormBuildEngine : public NativeBuildEngine {
public:
    std::string name() const override { return "BlankPiStormBuildEngine"; }
    bool canBuild(const BuildSettings& settings) const override { return !declineReason(settings); }
    std::optional<std::string> declineReason(const BuildSettings& settings) const override;
    // The card's partitions formatted, its boot partition filled, each mapping copied, and the
    // boot menu.
    bool plannedWrites(const BuildSettings& settings, BuildWrites& writes) const override;
    std::filesystem::path build(const BuildSettings& settings, const BuildLog& log,
                                std::stop_token stop) override;

    // Where the card's parts lie for the settings: FAT size F in MiB, the card bytes before the
    // exchange area, the byte budget of the Amiga slice and the geometry for disk creation.
    struct CardPlan {
        int64_t fatMiB = 0;
        int64_t cardBytes = 0;
        int64_t rdbBudget = 0;
        NativeBuildCore::PiStormGeometry geometry;
    };
    // Throws layoutError for sizes the card layout cannot describe.
    static CardPlan cardPlan(const BuildSettings& settings);

    // "brcm-emmc.device" for the board "pistorm32lite", "brcm-sdhc.device" for the others;
    // nothing without an exchange partition.
    static std::optional<std::string> exchangeDevice(const BuildSettings& settings);
};

} // namespace BuildKit
