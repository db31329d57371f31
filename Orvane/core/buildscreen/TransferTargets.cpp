/*
 * Turns a partition list into titled entries for the target pickers; the games list is the
 * transfer list with an automatic entry in front.
 */
#include "Orvane/core/buildscreen/TransferTargets.hpp"

#include "Orvane/core/buildscreen/ScreenText.hpp"

namespace Orvane::TransferTargets {

std::vector<Entry> transferTargetEntries(const std::vector<BuildKit::AmigaPartition>& partitions) {
    std::vector<Entry> entries;
    for (const auto& partition : partitions)
        entries.push_back({partition.name + " (" + partition.label + ")", partition.name});
    return entries;
}

std::vector<Entry> gamesTargetEntries(const std::vector<BuildKit::AmigaPartition>& partitions) {
    // The empty partition name marks the automatic choice, so this list has one entry even when
    // there are no partitions.
    std::vector<Entry> entries{{screenText("Automatic (first data partition)"), ""}};
    for (auto& entry : transferTargetEntries(partitions))
        entries.push_back(std::move(entry));
    return entries;
}

std::string gamesFolderPanelMessage() {
    return screenText(
        "A folder of WHDLoad game archives (.lha) and/or extracted game drawers, such as a copy of "
        "the Retroplay WHDLoad collection. Archives are extracted during the build.");
}

} // namespace Orvane::TransferTargets
