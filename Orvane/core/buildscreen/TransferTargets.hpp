#pragma once

#include <string>
#include <vector>

#include "buildkit/model/AmigaPartition.hpp"

namespace Orvane {

// The partitions the transfer and WHDLoad cards offer as targets: "DH1 (Work)" standing for "DH1".
namespace TransferTargets {

struct Entry {
    std::string title;
    std::string partitionName; // empty: the automatic choice
    bool operator==(const Entry&) const = default;
};

std::vector<Entry> transferTargetEntries(const std::vector<BuildKit::AmigaPartition>& partitions);
// The same after "Automatic (first data partition)".
std::vector<Entry> gamesTargetEntries(const std::vector<BuildKit::AmigaPartition>& partitions);
std::string gamesFolderPanelMessage();

} // namespace TransferTargets

} // namespace Orvane
