#pragma once

#include <optional>
#include <string>
#include <vector>

namespace BuildKit {

struct BuildSettings;

namespace CoreAssigns {

// "S/orvane-assigns", rewritten in full on every build. `ownPartitionNames` are the partitions the
// build lays out itself, in layout order; aliases to the usual device names are added only where
// the partition does not already carry that name.
std::string assignScript(const BuildSettings& settings, const std::vector<std::string>& ownPartitionNames,
                         bool hasFatRoot);

// The DOS driver of the card's exchange FAT partition for one SD host controller device.
std::string exchangeDriver(const std::string& device);

// The user-startup with the call of the assign script appended, unless it already names the
// script (any case); nothing when it does.
std::optional<std::string> userStartupWithAssigns(const std::string& text);

} // namespace CoreAssigns

} // namespace BuildKit
