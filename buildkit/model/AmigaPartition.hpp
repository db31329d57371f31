#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "buildkit/model/HardwareCatalogues.hpp"
#include "buildkit/model/JsonCoding.hpp"
#include "buildkit/model/SystemFacts.hpp"
#include "buildkit/model/Uuid.hpp"

namespace BuildKit {

// The filesystems a partition can carry; the textual value is also the stored form.
enum class AmigaFileSystem { ffs, ffsIntl, sfs, sfs2, pfs3 };
template <> struct EnumTable<AmigaFileSystem> {
    static constexpr std::array<EnumCase<AmigaFileSystem>, 5> cases{{
        {AmigaFileSystem::ffs, "FFS (DOS1)"},
        {AmigaFileSystem::ffsIntl, "FFS Intl (DOS3)"},
        {AmigaFileSystem::sfs, "SFS (SFS\\00)"},
        {AmigaFileSystem::sfs2, "SFS2 (SFS\\02)"},
        {AmigaFileSystem::pfs3, "PFS3 (PDS3)"},
    }};
};
std::string dosTypeText(AmigaFileSystem fs); // "DOS1", "SFS\00", "PDS3"
uint32_t dosType(AmigaFileSystem fs);        // 0x444F5301 ...
std::string shortName(AmigaFileSystem fs);   // "FFS", "FFS-I", "SFS", "SFS2", "PFS3"
int64_t defaultBlockSize(AmigaFileSystem fs);
const std::vector<int64_t>& allowedBlockSizes(AmigaFileSystem fs);
bool isBuildPipelineSupported(AmigaFileSystem fs);

// A filesystem with a block size (the older two-partition mirrors of the configuration).
struct PartitionFSConfig {
    AmigaFileSystem fileSystem = AmigaFileSystem::ffs;
    int64_t blockSize = 2048;

    static PartitionFSConfig with(AmigaFileSystem fs) { return {fs, defaultBlockSize(fs)}; }
    // The engine's filesystem word: "Ffs", "FfsIntl" or "Pfs3" (SFS travels as "Ffs").
    static std::string engineFSArg(AmigaFileSystem fs);

    bool operator==(const PartitionFSConfig&) const = default;
    static PartitionFSConfig decode(const JsonValue& value);
    Json encode() const;
};

enum class PartitionSizingMode { fixed, autoFromSource, remaining };
template <> struct EnumTable<PartitionSizingMode> {
    static constexpr std::array<EnumCase<PartitionSizingMode>, 3> cases{{
        {PartitionSizingMode::fixed, "fixed"},
        {PartitionSizingMode::autoFromSource, "autoFromSource"},
        {PartitionSizingMode::remaining, "remaining"},
    }};
};

// A partition of an existing image or card whose content goes into a new partition.
struct PartitionImageSource {
    std::string imagePath;
    std::string partitionName;
    std::string volumeName;
    uint32_t dosType = 0;
    int64_t contentBytes = 0;
    int64_t entryCount = 0;
    std::optional<KickstartCompatibility::SystemFacts> system;
    std::optional<int64_t> longNameCount;
    std::optional<int64_t> sourceSizeBytes;
    std::optional<int64_t> sliceStartLBA;

    // A source from its first six values; the optional ones absent.
    static PartitionImageSource make(std::string imagePath, std::string partitionName, std::string volumeName,
                                     uint32_t dosType, int64_t contentBytes, int64_t entryCount);

    std::string displayName() const; // "Workbench (DH0 in card.img)"
    bool needsLongNames() const;
    // Content plus one and a half blocks of metadata per entry; saturates instead of overflowing.
    int64_t footprintBytes(int64_t blockSize) const;

    bool operator==(const PartitionImageSource&) const = default;
    static PartitionImageSource decode(const JsonValue& value);
    Json encode() const;
};

// One Amiga partition as the user plans it.
struct AmigaPartition {
    Uuid id;
    std::string name;
    std::string label;
    int64_t sizeMiB = 0;
    std::string fileSystemID = "FFS (DOS1)"; // kept as text: an unknown value survives load and save
    int64_t blockSize = 2048;
    bool bootable = false;
    int64_t bootPriority = 0;
    bool usesRemainingSpace = false;
    std::optional<std::string> sourceDirectoryPath;
    bool autoSizeFromSource = false;
    std::optional<PartitionImageSource> imageSource;
    std::optional<bool> noMount;
    std::optional<bool> inBootMenu;
    std::optional<std::string> menuTitle;
    std::optional<std::string> kickstartPath;
    std::optional<std::map<std::string, bool>> adjustments;
    std::optional<std::string> belongsToImagePath;
    std::optional<Emu68Line> emu68;

    // A row with a fresh identity, the filesystem's default block size and no optional values.
    static AmigaPartition make(std::string name, std::string label, int64_t sizeMiB,
                               AmigaFileSystem fileSystem, bool bootable, int64_t bootPriority,
                               bool usesRemainingSpace,
                               std::optional<std::string> sourceDirectoryPath = std::nullopt,
                               bool autoSizeFromSource = false);
    // The starting layout of a platform: a bootable "Workbench" of 2048 MiB and a "Work" taking
    // the remaining space, named from the platform's prefix in the standard user defaults.
    static std::vector<AmigaPartition> defaultLayout(TargetPlatform platform);

    AmigaFileSystem fileSystem() const; // ffs when the text names none
    PartitionSizingMode sizingMode() const;
    bool mountsAtBoot() const;
    // A system of the boot menu by its own settings: `inBootMenu` when set, else bootable and
    // imported from an image.
    bool isBootMenuEntry() const;
    std::optional<std::string> normalizedSourceDirectoryPath() const;

    bool operator==(const AmigaPartition&) const = default;
    static AmigaPartition decode(const JsonValue& value);
    Json encode() const;
};

} // namespace BuildKit
