#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "buildkit/model/BootMenuPlan.hpp"
#include "buildkit/nativecore/NativeBuildEngine.hpp"
#include "diskkit/device/ByteFields.hpp"

// Volume icons for the card of a boot menu: the exchange partition, EMU68BOOT and every mounted
// Amiga partition but the menu's own get a "Disk.info" where they have none, so each volume shows
// a drive on the Workbench of every system. An icon already there is never replaced.
namespace BuildKit::NativeBuildCore {

struct SourceDiskIcon {
    DiskKit::Bytes info;
    std::string label; // where it came from: a system's title, an ADF's file name or "Orvane"
};

// The drive icon the volumes get: a system's Prefs/Env-Archive/Sys/def_harddisk.info (the first
// system in plan order that has a valid one), else the one of the ADF latest in version order,
// else the menu's own plain drive. Never fails.
SourceDiskIcon volumeDiskIcon(const BootMenuPlan& plan, const std::filesystem::path& image,
                              const std::optional<std::filesystem::path>& adfFolder);

// Where EMU68BOOT's icon stands: the "SD0" row of the disk defaults, else (15, 220), field by field.
BootMenuPlan::IconPosition bootPartitionIconPosition(const std::filesystem::path& assetsRoot);

// Writes the missing volume icons; `hasExchange` and `hasBootPartition` say whether MBR slots 2
// and 0 hold those FAT partitions. Disk kit and host errors end it; icons written stay.
void installCardDiskIcons(const BootMenuPlan& plan, const std::filesystem::path& image,
                          const std::filesystem::path& assetsRoot, bool hasExchange, bool hasBootPartition,
                          const std::optional<std::filesystem::path>& adfFolder, const BuildLog& log);

} // namespace BuildKit::NativeBuildCore
