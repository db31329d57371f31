// Which partitions of a layout the boot menu offers as systems, under which title, and what the
// partition editor, card import and the planner ask about them.

#include <algorithm>

#include "buildkit/model/BuildConfiguration.hpp"
#include "buildkit/model/RequiredImageSize.hpp"
#include "buildkit/model/TextTrim.hpp"

namespace BuildKit {

// Scans the partitions in list order and returns a copy of the first bootable one that has no
// image source; a blank build has no such system. Since it is a copy, changing it does not change
// the configuration.
std::optional<AmigaPartition> BuildConfiguration::builtSystemPartition() const {
    if (build.mode == BuildMode::buildBlank)
        return std::nullopt;
    for (const AmigaPartition& partition : partitions.amigaPartitions)
        if (partition.bootable && !partition.imageSource)
            return partition;
    return std::nullopt;
}

// An explicit `inBootMenu` decides both ways, so false hides even the built system. Without it,
// the built system and each bootable imported partition are offered; a second bootable partition
// with no image source is not.
bool BuildConfiguration::offersOnBootMenu(const AmigaPartition& partition) const {
    if (partition.inBootMenu)
        return *partition.inBootMenu;
    // The built partition is a copy, so it is matched by id, not by address.
    if (const auto built = builtSystemPartition(); built && built->id == partition.id)
        return true;
    return partition.bootable && partition.imageSource.has_value();
}

// An explicit assignment beats the image the partition came from, so a partition imported from one
// image can belong to another's system. Nothing is returned both for a partition shared with every
// system and for one tied to no image.
std::optional<std::string> BuildConfiguration::systemImage(const AmigaPartition& partition) {
    if (partition.belongsToImagePath) {
        if (*partition.belongsToImagePath == sharedWithEverySystem)
            return std::nullopt;
        return *partition.belongsToImagePath;
    }
    if (partition.imageSource)
        return partition.imageSource->imagePath;
    return std::nullopt;
}

// A title of only spaces counts as none. The fallback is the label, or for an imported partition
// the image's file name without its last extension: "/cards/Work.3.1.hdf" gives "Work.3.1".
std::string BuildConfiguration::menuTitle(const AmigaPartition& partition) {
    if (partition.menuTitle) {
        std::string own = trimmed(*partition.menuTitle, TrimSet::spaces);
        if (!own.empty())
            return own;
    }
    if (!partition.imageSource)
        return partition.label;
    return std::filesystem::path(partition.imageSource->imagePath).stem().string();
}

std::optional<std::string> BuildConfiguration::ownKickstart(const AmigaPartition& partition) const {
    if (hardware.targetPlatform != TargetPlatform::pistorm || !partition.kickstartPath)
        return std::nullopt;
    std::string path = trimmed(*partition.kickstartPath, TrimSet::spaces);
    // The card's own Kickstart does not count as an extra one. The paths are compared as text, so
    // another spelling of the same file does count.
    if (path.empty() || (media.kickstartURL && path == media.kickstartURL->string()))
        return std::nullopt;
    return path;
}

// The partition's own line wins over the one found in its imported system.
std::optional<Emu68Line> BuildConfiguration::emu68Line(const AmigaPartition& partition) const {
    if (hardware.targetPlatform != TargetPlatform::pistorm)
        return std::nullopt;
    if (partition.emu68)
        return partition.emu68;
    if (partition.imageSource && partition.imageSource->system)
        return partition.imageSource->system->emu68;
    return std::nullopt;
}

// Offers only systems from images, and only to a partition that is neither imported nor a menu
// entry itself.
std::vector<std::pair<std::string, std::string>>
BuildConfiguration::systemsToJoin(const AmigaPartition& partition) const {
    std::vector<std::pair<std::string, std::string>> systems;
    if (partition.imageSource || partition.isBootMenuEntry())
        return systems;
    for (const AmigaPartition& p : partitions.amigaPartitions) {
        if (!p.isBootMenuEntry() || !p.imageSource)
            continue;
        const std::string& image = p.imageSource->imagePath;
        // Lists each image once, titled by its first entry: entries from a.hdf, b.hdf and a.hdf
        // again give two pairs.
        if (std::none_of(systems.begin(), systems.end(), [&](const auto& s) { return s.first == image; }))
            systems.emplace_back(image, BootMenuPlan::buttonTitle(menuTitle(p)));
    }
    return systems;
}

// The first menu entry from the same image names the system; that may be the partition itself.
std::optional<std::string> BuildConfiguration::ownSystemTitle(const AmigaPartition& partition) const {
    if (!partition.imageSource)
        return std::nullopt;
    for (const AmigaPartition& p : partitions.amigaPartitions)
        if (p.isBootMenuEntry() && p.imageSource &&
            p.imageSource->imagePath == partition.imageSource->imagePath)
            return BootMenuPlan::buttonTitle(menuTitle(p));
    return std::nullopt;
}

// Keeps the order of the imported system's list and drops what this configuration cannot serve.
std::vector<SystemAdjustment>
BuildConfiguration::availableAdjustments(const AmigaPartition& partition) const {
    if (!partition.imageSource || !partition.imageSource->system ||
        !partition.imageSource->system->adjustments)
        return {};
    std::vector<SystemAdjustment> out;
    for (const auto a : *partition.imageSource->system->adjustments) {
        if (a == SystemAdjustment::pistormGraphics && hardware.targetPlatform != TargetPlatform::pistorm)
            continue;
        if (a == SystemAdjustment::roadshowFull && !network.roadshowFullURL)
            continue;
        out.push_back(a);
    }
    return out;
}

// Adjustments are opt-out: one missing from the partition's map is chosen, and only a stored false
// drops it. A stored true for an unavailable adjustment has no effect.
std::set<SystemAdjustment> BuildConfiguration::chosenAdjustments(const AmigaPartition& partition) const {
    std::set<SystemAdjustment> out;
    for (const auto a : availableAdjustments(partition)) {
        if (partition.adjustments) {
            const auto it = partition.adjustments->find(rawString(a));
            if (it != partition.adjustments->end() && !it->second)
                continue;
        }
        out.insert(a);
    }
    return out;
}

int64_t BuildConfiguration::requiredImageGB() const {
    // The qualification is needed because the member of the same name hides the free function.
    return BuildKit::requiredImageGB(*this, bootMenuPlan().has_value());
}

// Sets the exact size, so it can shrink too: 32 with 16 required becomes 16 and returns true.
bool BuildConfiguration::fitImageSizeToPartitions() {
    const int64_t required = requiredImageGB();
    const bool changed = partitions.totalImageGB != required;
    partitions.totalImageGB = required;
    return changed;
}

// Leaves a larger image alone: 32 with 16 required stays 32, while 8 becomes 16.
bool BuildConfiguration::growImageSizeToFitPartitions() {
    const int64_t required = requiredImageGB();
    if (partitions.totalImageGB >= required)
        return false;
    partitions.totalImageGB = required;
    return true;
}

} // namespace BuildKit
