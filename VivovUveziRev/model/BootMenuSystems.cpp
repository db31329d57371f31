// Which partitions of a layout the boot menu offers as systems, and under which title.

#include "VivovUveziRev/model/BuildConfiguration.hpp"
#include "VivovUveziRev/model/TextTrim.hpp"

namespace VivovUveziRev {

// The first bootable partition without an image source, in layout order; a blank build has none.
std::optional<AmigaPartition> BuildConfiguration::builtSystemPartition() const {
    if (build.mode == BuildMode::buildBlank)
        return std::nullopt;
    for (const AmigaPartition& partition : partitions.amigaPartitions)
        if (partition.bootable && !partition.imageSource)
            return partition;
    return std::nullopt;
}

bool BuildConfiguration::offersOnBootMenu(const AmigaPartition& partition) const {
    // An explicit choice wins both ways, even for a partition that is not bootable.
    if (partition.inBootMenu)
        return *partition.inBootMenu;
    if (const auto built = builtSystemPartition(); built && built->id == partition.id)
        return true;
    // A second bootable partition without an image is therefore not offered unless chosen.
    return partition.bootable && partition.imageSource.has_value();
}

std::string BuildConfiguration::menuTitle(const AmigaPartition& partition) {
    if (partition.menuTitle) {
        // A title of blanks only counts as not set.
        std::string own = trimmed(*partition.menuTitle, TrimSet::spaces);
        if (!own.empty())
            return own;
    }
    if (!partition.imageSource)
        return partition.label;
    // Only the last extension goes: "Work.v2.hdf" gives "Work.v2".
    return std::filesystem::path(partition.imageSource->imagePath).stem().string();
}

} // namespace VivovUveziRev
