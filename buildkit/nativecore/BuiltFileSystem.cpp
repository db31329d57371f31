/*
 * Tells which filesystem each configured Amiga partition would get, and turns that answer into
 * display text. The configuration is copied into build settings and run through the layout
 * planner; if that refuses, the partition arguments are parsed alone, and if they fail too, the
 * configuration's own filesystem choice is used. The result is matched to the configured
 * partitions by position from the end.
 */
#include "buildkit/nativecore/BuiltFileSystem.hpp"

#include <climits>

#include "buildkit/model/BuildSettings.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/nativecore/BlankPiStormBuildEngine.hpp"
#include "buildkit/nativecore/LargePartitionRule.hpp"
#include "buildkit/nativecore/NativeBuildCore.hpp"
#include "buildkit/nativecore/NativeBuildEngineError.hpp"

namespace BuildKit::BuiltFileSystem {

namespace {

using NativeBuildCore::Partition;

// The slice the engines lay the partitions out in: a PiStorm card's Amiga slice follows the
// FAT32 boot partition and ends before the exchange area.
std::vector<Partition> plannedPartitions(const BuildConfiguration& configuration) {
    BuildSettings settings;
    settings.targetPlatform = configuration.hardware.targetPlatform;
    settings.totalBytes = configuration.totalImageBytes();
    settings.exchangeMiB = configuration.exchangeMiB();
    settings.partitionArgs = configuration.partitionArgs();
    const bool isCard = settings.targetPlatform == TargetPlatform::pistorm;
    // Has to be set before cardPlan reads the settings for the planner's second argument.
    if (isCard)
        settings.fatMiB = configuration.layoutFatPartitionMiB();
    // Only NativeBuildEngineError leads on to the fallback below; any other exception reaches the
    // caller.
    try {
        return isCard ? NativeBuildCore::planLayout(settings,
                                                    BlankPiStormBuildEngine::cardPlan(settings).rdbBudget)
                      : NativeBuildCore::planLayout(settings);
    } catch (const NativeBuildEngineError&) {
    }
    std::vector<Partition> asked;
    try {
        asked = NativeBuildCore::parsePartitionArguments(settings.partitionArgs);
    } catch (const NativeBuildEngineError&) {
        // An empty list sends every partition to the per-partition fallback in forPartitions.
        return {};
    }
    for (Partition& p : asked) {
        // The bound keeps the multiplication from overflowing; a missing or larger size counts as
        // 0. 2048 MiB gives 2147483648 bytes, exactly 2 GiB.
        p.resolvedBytes = p.sizeMiB && *p.sizeMiB <= INT64_MAX / 1048576 ? *p.sizeMiB * 1048576 : 0;
        NativeBuildCore::applyLargePartitionRule(p);
    }
    return asked;
}

} // namespace

std::vector<Choice> forPartitions(const BuildConfiguration& configuration) {
    const auto& partitions = configuration.partitions.amigaPartitions;
    const auto planned = plannedPartitions(configuration);
    std::vector<Choice> choices;
    choices.reserve(partitions.size());
    // The boot menu's own partition, when there is one, comes before the configured ones.
    const size_t offset = planned.size() >= partitions.size() ? planned.size() - partitions.size() : 0;
    // With four planned and three configured partitions the offset is 1, so configured partition 0
    // reads planned[1].
    for (size_t i = 0; i < partitions.size(); ++i) {
        Partition p;
        if (offset + i < planned.size()) {
            p = planned[offset + i];
        } else {
            // No size is filled in here and the large partition rule is not run.
            p.fsType = PartitionFSConfig::engineFSArg(partitions[i].fileSystem());
            p.bootable = partitions[i].bootable;
        }
        choices.push_back({p.dosTypeLabel(), p.blockBytes(), p.requestedFsType.has_value()});
    }
    return choices;
}

std::string title(const Choice& choice) {
    // Any tag other than PDS3 and DOS7 reads as FFS Intl, here and in shortTitle, so a new tag
    // needs a case in both.
    return localized(choice.tag == "PDS3"   ? "PFS3 (PDS3)"
                     : choice.tag == "DOS7" ? "FFS with long file names (DOS7)"
                                            : "FFS Intl (DOS3)");
}

std::string shortTitle(const Choice& choice) {
    return choice.tag == "PDS3" ? "PFS3" : choice.tag == "DOS7" ? "FFS-Long" : "FFS-I";
}

} // namespace BuildKit::BuiltFileSystem
