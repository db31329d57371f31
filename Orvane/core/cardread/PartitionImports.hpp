#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "buildkit/model/AmigaPartition.hpp"
#include "buildkit/model/Uuid.hpp"

namespace Orvane {

// Importing the partitions of an image or a card, which the other-systems section and the
// partition editor start, and the notes and Kickstart warnings it yields. This version cannot import yet:
// while a member is empty the buttons that need it are disabled and no warning is shown.
struct PartitionImports {
    // Reads the image's Amiga partitions and offers them for import, in place of the partition
    // with the given identity when there is one.
    std::function<void(const std::filesystem::path& image, const std::optional<BuildKit::Uuid>& replacing)>
        importFromImage;
    // Asks which card to read partitions from, to add them or to replace the content of the
    // partition with the given identity.
    std::function<void(const std::optional<BuildKit::Uuid>& replacing)> importFromCard;
    // Partition name -> warning, for systems whose Kickstart lacks what they need.
    std::function<std::map<std::string, std::string>()> kickstartWarnings;
    // The name an imported partition gets on a boot-menu card, when it differs from its own.
    std::function<std::optional<std::string>(const BuildKit::AmigaPartition&)> partitionImportNote;
    // That an imported partition with long file names is formatted as long-name FFS.
    std::function<std::optional<std::string>(const BuildKit::AmigaPartition&)> longNamesNote;
};

} // namespace Orvane
