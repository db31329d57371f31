#pragma once

#include <filesystem>
#include <string>

#include "buildkit/engine/FullBuildStep.hpp"

namespace BuildKit {

// "pvision-rtg": the P-Vision RTG card of an A600 or A1200 under Picasso96: its driver
// Libs/Picasso96/pVision.card from the card's archive, Devs/Picasso96Settings made for the card,
// and a generic Picasso96 monitor installed as Devs/Monitors/pVision with BOARDTYPE=pVision. It
// uses what "p96-install" left: the unpacked archive and the monitor and settings caches.
class PVisionStep : public GatedBuildStep {
public:
    PVisionStep();
    void run(FullBuildContext& context) override;
    // The card driver from its archive, the settings file and the monitor with its icon.
    void plannedWrites(FullBuildContext& context, BuildWrites& writes) const override;

    // The driver archive: staged, in the assets' LocalAmigaPackages, else Aminet's through the cache.
    static std::filesystem::path obtainDriverArchive(FullBuildContext& context);
    // Devs/Picasso96Settings from the archive's P-Vision settings, the assets' seed, or the generic
    // template named for the card; a warning when there is none.
    static void installSettings(FullBuildContext& context);
    // Devs/Monitors/pVision and its icon from a generic monitor of the caches, the archive or the image.
    static void installMonitor(FullBuildContext& context);
    // Names the board "pVision" and each "VideoCore:" resolution "pVision:" in a settings file, in
    // place; a file that cannot be read or written stays as it is.
    static void patchSettingsForPVision(const std::filesystem::path& file);
    // Sets KEY=VALUE (the key alone for an empty value) as a tool type of a host icon, replacing the
    // first tool type that begins with the key in any case; false when the icon cannot be changed.
    static bool setIconToolType(const std::filesystem::path& icon, const std::string& key,
                                const std::string& value, const std::filesystem::path& workDir);
};

} // namespace BuildKit
