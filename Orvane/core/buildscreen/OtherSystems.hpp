#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Orvane/core/cardread/PartitionImports.hpp"
#include "buildkit/model/BuildConfiguration.hpp"

namespace Orvane {

class MainViewModel;
class UserDefaults;

// The other systems a card carries beside the one the build installs (whole systems copied from
// images, chosen from the boot menu): their rows, the Kickstart warnings and taking one off.
namespace OtherSystems {

struct SystemRow {
    bool isBuiltSystem = false; // the "hammer" row of the system this build installs
    std::string title;
    std::string subtitle;
    std::string imagePath; // an other system's image; empty for the built system
    bool operator==(const SystemRow&) const = default;
};
// The built system first (when there is one), then one row per other system; nothing at all
// while there is no other system.
std::vector<SystemRow> systemRows(const BuildKit::BuildConfiguration& configuration);

// "2 partitions, 4.29 GB" (sizes summed without overflowing; a sum beyond 64 bits says so),
// then ", not in the boot menu" when none of them is offered there.
std::string systemSubtitle(const std::vector<BuildKit::AmigaPartition>& partitions, bool offeredOnMenu);

// The warnings, ordered by partition name.
std::vector<std::string> kickstartWarningLines(const std::map<std::string, std::string>& warnings);

// Removes every partition of the image, renames the rest for the target platform and brings the
// layout's follow-ups up to date.
void takeSystemOff(MainViewModel& vm, const std::string& imagePath, const UserDefaults& defaults);

} // namespace OtherSystems

} // namespace Orvane
