#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "buildkit/model/BootMenuPlan.hpp"
#include "buildkit/nativecore/NativeBuildEngine.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/device/ByteFields.hpp"

// What every system of a boot-menu card gets so that it fits there: the run of Kestrand RESET in
// its startup (the next reboot shows the menu again) and the DOS driver that mounts the card's
// FAT32 exchange partition through fat95.
namespace BuildKit::NativeBuildCore {

// The AmigaDOS texts the boot menu writes: ISO Latin-1 of the composed text, "?" for every
// character Latin-1 lacks.
DiskKit::Bytes amigaTextData(std::string_view text);

// Byte offset of the first line that starts LoadWB (after blanks, any letter case), or none.
std::optional<int64_t> loadWBLineOffset(DiskKit::ByteView startup);

// Adds BootMenuPlan::resetBlock() to the system's S:User-Startup or S:Startup-Sequence, once.
// The image overload opens its own writable device; the device overload lets a caller (or a test)
// hold the device.
void installMenuReset(const BootMenuPlan::Entry& entry, const std::filesystem::path& image,
                      const BuildLog& log);
void installMenuReset(const BootMenuPlan::Entry& entry, const DiskKit::BlockDevicePtr& device,
                      const BuildLog& log);

// Writes DEVS:DOSDrivers/EXCHANGE for `deviceName` when the system has L:fat95 and none yet.
void installExchangeMount(const BootMenuPlan::Entry& entry, const std::string& deviceName,
                          const std::filesystem::path& image, const BuildLog& log);
void installExchangeMount(const BootMenuPlan::Entry& entry, const std::string& deviceName,
                          const DiskKit::BlockDevicePtr& device, const BuildLog& log);

// The DOS driver text of the exchange partition.
std::string exchangeDriverText(const std::string& deviceName);

} // namespace BuildKit::NativeBuildCore
