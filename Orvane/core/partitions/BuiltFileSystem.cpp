/*
 * Tells which file system and block size each configured Amiga partition gets, by asking the
 * native build core's planner instead of repeating its rules. forPartitions matches the plan to
 * the configured partitions from the end and returns one Choice for each, in their order; title
 * then words its tag. Without a plan the sizes asked for decide, and without readable arguments
 * each partition's own settings.
 */
#include "Orvane/core/partitions/BuiltFileSystem.hpp"

#include <QCoreApplication>

#include <climits>

#include "VivovUveziRev/model/BuildSettings.hpp"
#include "VivovUveziRev/nativecore/BlankPiStormBuildEngine.hpp"
#include "VivovUveziRev/nativecore/LargePartitionRule.hpp"
#include "VivovUveziRev/nativecore/NativeBuildCore.hpp"
#include "VivovUveziRev/nativecore/NativeBuildEngineError.hpp"

namespace Orvane::BuiltFileSystem {

namespace {

using VivovUveziRev::NativeBuildCore::Partition;

// The slice the engines lay the partitions out in: a PiStorm card's Amiga slice follows the
// FAT32 boot partition and ends before the exchange area.
std::vector<Partition> plannedPartitions(const VivovUveziRev::BuildConfiguration& configuration) {
    VivovUveziRev::BuildSettings settings;
    settings.targetPlatform = configuration.hardware.targetPlatform;
    settings.totalBytes = configuration.totalImageBytes();
    settings.exchangeMiB = configuration.exchangeMiB();
    settings.partitionArgs = configuration.partitionArgs();
    const bool isCard = settings.targetPlatform == VivovUveziRev::TargetPlatform::pistorm;
    if (isCard)
        settings.fatMiB = configuration.layoutFatPartitionMiB();
    // A layout the core refuses is no error here: control falls through to the partitions as asked
    // for, which need not fit the image.
    try {
        return isCard ? VivovUveziRev::NativeBuildCore::planLayout(
                            settings, VivovUveziRev::BlankPiStormBuildEngine::cardPlan(settings).rdbBudget)
                      : VivovUveziRev::NativeBuildCore::planLayout(settings);
    } catch (const VivovUveziRev::NativeBuildEngineError&) {
    }
    std::vector<Partition> asked;
    try {
        asked = VivovUveziRev::NativeBuildCore::parsePartitionArguments(settings.partitionArgs);
    } catch (const VivovUveziRev::NativeBuildEngineError&) {
        // The empty list sends forPartitions to its branch for partitions without a plan.
        return {};
    }
    for (Partition& p : asked) {
        // The limit keeps the product within int64_t: the largest size that passes is
        // 8796093022207 MiB. A missing or larger size counts as 0. The bytes are set before the
        // large partition rule is applied to the partition.
        p.resolvedBytes = p.sizeMiB && *p.sizeMiB <= INT64_MAX / 1048576 ? *p.sizeMiB * 1048576 : 0;
        VivovUveziRev::NativeBuildCore::applyLargePartitionRule(p);
    }
    return asked;
}

} // namespace

std::vector<Choice> forPartitions(const VivovUveziRev::BuildConfiguration& configuration) {
    const auto& partitions = configuration.partitions.amigaPartitions;
    const auto planned = plannedPartitions(configuration);
    std::vector<Choice> choices;
    choices.reserve(partitions.size());
    // The boot menu's own partition, when there is one, comes before the configured ones.
    const size_t offset = planned.size() >= partitions.size() ? planned.size() - partitions.size() : 0;
    // With four planned and three configured partitions the offset is 1, so the first configured
    // one takes planned[1]. A shorter plan gives offset 0, since the unsigned subtraction would
    // wrap.
    for (size_t i = 0; i < partitions.size(); ++i) {
        Partition p;
        if (offset + i < planned.size()) {
            p = planned[offset + i];
        } else {
            // No size is set and the large partition rule is not applied, so the size asked for
            // has no part in this answer.
            p.fsType = VivovUveziRev::PartitionFSConfig::engineFSArg(partitions[i].fileSystem());
            p.bootable = partitions[i].bootable;
        }
        choices.push_back({p.dosTypeLabel(), p.blockBytes(), p.requestedFsType.has_value()});
    }
    return choices;
}

QString title(const Choice& choice) {
    // Every tag but PDS3 and DOS7 is titled as DOS3.
    const char* text = choice.tag == "PDS3"   ? "PFS3 (PDS3)"
                       : choice.tag == "DOS7" ? "FFS with long file names (DOS7)"
                                              : "FFS Intl (DOS3)";
    return QCoreApplication::translate("BuiltFileSystem", text);
}

} // namespace Orvane::BuiltFileSystem
