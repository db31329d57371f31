/*
 * Puts a drive icon on the card's volumes that lack one. A single source icon is chosen up front,
 * from the installed systems, then the ADFs, then a built-in one, and a copy with its own position
 * is written to each volume. A running row counter stacks the exchange partition and the Amiga
 * partitions, while the boot partition has a separate place. Errors during the icon search are
 * swallowed so that the next source gets its turn; errors while listing partitions or writing end
 * the run.
 */
#include "buildkit/bootmenu/CardDiskIcons.hpp"

#include <charconv>
#include <limits>
#include <vector>

#include "buildkit/bootmenu/BootMenuIcons.hpp"
#include "buildkit/bootmenu/BootMenuLookups.hpp"
#include "buildkit/inspect/VolumeFiles.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/fat32/FAT32Volume.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"
#include "diskkit/open/OpenAmigaVolume.hpp"
#include "diskkit/partitions/PartitionBlock.hpp"
#include "diskkit/partitions/RdbSlice.hpp"
#include "diskkit/partitions/RigidDiskBlock.hpp"

namespace BuildKit::NativeBuildCore {

namespace fs = std::filesystem;
using DiskKit::BlockDevice;
using DiskKit::Bytes;

namespace {

const std::vector<std::string>& defaultIconPath() {
    static const std::vector<std::string> path{"Prefs", "Env-Archive", "Sys", "def_harddisk.info"};
    return path;
}

constexpr uint32_t noMountFlag = 2;
constexpr int64_t iconColumnX = 105;
constexpr int64_t iconRowStep = 70;
constexpr int64_t bootIconX = 15;
constexpr int64_t bootIconY = 220;
constexpr int64_t exchangeSlot = 2;
constexpr int64_t bootSlot = 0;

// A decimal integer with an optional sign, nothing else; icon positions are 32-bit on the Amiga.
std::optional<int64_t> decimalField(const std::string& text) {
    // std::from_chars accepts no leading plus, so the sign is taken off first and applied
    // afterwards: "+105" gives 105 and "-20" gives -20.
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty())
        return std::nullopt;
    int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    value = negative ? -value : value;
    // Values outside 32 bits are refused rather than cut: 2147483648 gives nothing, while
    // -2147483648 still passes.
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return value;
}

// The mounted Amiga partitions other than the menu's, in table order. Each is later opened by its
// own block, so a foreign table that names two partitions alike still gives each its icon.
struct ListedPartitions {
    int64_t slice = 0;
    std::vector<DiskKit::PartitionBlock> blocks;
};

ListedPartitions listedPartitions(const fs::path& image) {
    const auto device = BlockDevice::open(image, 512, true);
    ListedPartitions listed;
    // The slice is returned along with the blocks, because installCardDiskIcons() needs it to open
    // a volume by its partition block.
    listed.slice = DiskKit::resolveRDBSliceLBA(*device);
    const auto rdb = DiskKit::RigidDiskBlock::scan(*device, listed.slice);
    for (const auto& block : rdb.partitionBlocks) {
        if ((block.flags & noMountFlag) != 0 ||
            VolumeFiles::equalIgnoringCase(block.driveName, BootMenuPlan::partitionName))
            continue;
        listed.blocks.push_back(block);
    }
    return listed;
}

// Writes the icon as the FAT volume's Disk.info unless it has one; true when it wrote.
bool placeOnFAT(const fs::path& image, int64_t slot, const Bytes& icon) {
    DiskKit::FAT32Volume volume(BlockDevice::open(image, 512, false), slot);
    if (volume.exists("Disk.info"))
        return false;
    volume.writeFile(icon, {"Disk.info"});
    return true;
}

std::string at(int64_t x, int64_t y) {
    return " @ " + std::to_string(x) + "," + std::to_string(y);
}

} // namespace

SourceDiskIcon volumeDiskIcon(const BootMenuPlan& plan, const fs::path& image,
                              const std::optional<fs::path>& adfFolder) {
    for (const auto& entry : plan.entries) {
        try {
            const auto volume = DiskKit::openAmigaVolume(BlockDevice::open(image, 512, true),
                                                         entry.storedName(), std::nullopt, false);
            // The type check matters as much as the file: an icon of another type is passed over
            // and the search moves on to the next system.
            if (auto icon = readFileIgnoringCase(defaultIconPath(), *volume); icon && isDiskIcon(*icon))
                return {std::move(*icon), entry.title};
        } catch (const std::exception&) {
            // A system that cannot be read gives no icon; the next one may.
        }
    }
    std::optional<SourceDiskIcon> found;
    if (adfFolder) {
        // There is no early exit: each later match overwrites `found`, so the last ADF with a
        // valid icon wins. An unreadable ADF leaves the earlier find in place.
        for (const auto& adf : adfsInVersionOrder(*adfFolder)) {
            try {
                const auto volume = DiskKit::FFSFileSystem::openADF(adf, true);
                if (auto icon = readFileIgnoringCase(defaultIconPath(), *volume); icon && isDiskIcon(*icon))
                    found = SourceDiskIcon{std::move(*icon), adf.filename().string()};
            } catch (const std::exception&) {
            }
        }
    }
    if (found)
        return *found;
    return {BootMenuIcons::plainDriveIcon(), "Orvane"};
}

BootMenuPlan::IconPosition bootPartitionIconPosition(const fs::path& assetsRoot) {
    BootMenuPlan::IconPosition position{bootIconX, bootIconY};
    const auto table = diskDefaults(assetsRoot);
    const auto row = table.find("SD0");
    if (row == table.end())
        return position;
    // The two fields fall back separately: a row with x "abc" and y "40" gives (15, 40).
    position.x = decimalField(row->second.iconX).value_or(bootIconX);
    position.y = decimalField(row->second.iconY).value_or(bootIconY);
    return position;
}

void installCardDiskIcons(const BootMenuPlan& plan, const fs::path& image, const fs::path& assetsRoot,
                          bool hasExchange, bool hasBootPartition, const std::optional<fs::path>& adfFolder,
                          const BuildLog& log) {
    const auto partitions = listedPartitions(image);
    // Returns before the icon search, which may open every system and ADF, when no volume could
    // receive an icon.
    if (!hasExchange && !hasBootPartition && partitions.blocks.empty())
        return;
    // Chosen before anything is written, so all volumes of one run get the same picture.
    const SourceDiskIcon source = volumeDiskIcon(plan, image, adfFolder);
    const std::string label = " (" + source.label + ")";

    int64_t y = BootMenuPlan::exchangeIconPosition.y;
    if (hasExchange) {
        const auto position = BootMenuPlan::exchangeIconPosition;
        if (placeOnFAT(image, exchangeSlot, BootMenuIcons::positioned(source.info, position.x, position.y)))
            log("    EXCHANGE: Disk.info" + label + at(position.x, position.y));
        // The row is used up even if the volume already had an icon, so positions don't depend on
        // which icons were missing. From a start row y, the first Amiga partition lands at y + 70
        // with an exchange partition and at y without one.
        y += iconRowStep;
    }
    if (hasBootPartition) {
        const auto position = bootPartitionIconPosition(assetsRoot);
        // The boot icon stands outside the column, so `y` is not advanced here.
        if (placeOnFAT(image, bootSlot, BootMenuIcons::positioned(source.info, position.x, position.y)))
            log("    EMU68BOOT: Disk.info" + label + at(position.x, position.y));
    }
    for (const auto& block : partitions.blocks) {
        // Opened by block rather than by name, so two partitions with the same name each reach
        // their own volume.
        const auto volume =
            DiskKit::openAmigaVolume(BlockDevice::open(image, 512, false), block, partitions.slice);
        if (!VolumeFiles::entry(*volume, "", "Disk.info")) {
            volume->writeFile("Disk.info", BootMenuIcons::positioned(source.info, iconColumnX, y),
                              DiskKit::AmigaEntryMetadata{});
            // Flushed before the log line and before the next volume is opened; if a later
            // partition fails, this icon is already written out.
            volume->flush();
            log("    " + block.driveName + ": Disk.info" + label + at(iconColumnX, y));
        }
        // Advances for partitions that kept their own icon too. With three partitions starting at
        // y, the rows are y, y + 70 and y + 140, whichever of them were written.
        y += iconRowStep;
    }
}

} // namespace BuildKit::NativeBuildCore
