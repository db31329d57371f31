#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "VivovUveziRev/model/BuildConfiguration.hpp"

namespace Orvane {

class MainViewModel;
class UserDefaults;

// Importing the partitions of an image or a card, which the other-systems section and the
// partition editor start, and the notes and Kickstart warnings it yields. This version cannot import yet:
// while a member is empty the buttons that need it are disabled and no warning is shown.
struct PartitionImports {
    // Reads the image's Amiga partitions and offers them for import, in place of the partition
    // with the given identity when there is one.
    std::function<void(const std::filesystem::path& image,
                       const std::optional<VivovUveziRev::Uuid>& replacing)>
        importFromImage;
    // Asks which card to read partitions from, to add them or to replace the content of the
    // partition with the given identity.
    std::function<void(const std::optional<VivovUveziRev::Uuid>& replacing)> importFromCard;
    // Partition name -> warning, for systems whose Kickstart lacks what they need.
    std::function<std::map<std::string, std::string>()> kickstartWarnings;
    // The name an imported partition gets on a boot-menu card, when it differs from its own.
    std::function<std::optional<std::string>(const VivovUveziRev::AmigaPartition&)> partitionImportNote;
    // That an imported partition with long file names is formatted as long-name FFS.
    std::function<std::optional<std::string>(const VivovUveziRev::AmigaPartition&)> longNamesNote;
};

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
std::vector<SystemRow> systemRows(const VivovUveziRev::BuildConfiguration& configuration);

// "2 partitions, 4.29 GB" (sizes summed without overflowing; a sum beyond 64 bits says so),
// then ", not in the boot menu" when none of them is offered there.
std::string systemSubtitle(const std::vector<VivovUveziRev::AmigaPartition>& partitions, bool offeredOnMenu);

// The warnings, ordered by partition name.
std::vector<std::string> kickstartWarningLines(const std::map<std::string, std::string>& warnings);

// Removes every partition of the image, renames the rest for the target platform and brings the
// layout's follow-ups up to date.
void takeSystemOff(MainViewModel& vm, const std::string& imagePath, const UserDefaults& defaults);

} // namespace OtherSystems

} // namespace Orvane
