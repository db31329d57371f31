#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "buildkit/model/BootMenuPlan.hpp"
#include "buildkit/nativecore/NativeBuildEngine.hpp"
#include "diskkit/device/BlockDevice.hpp"

// Each system's Kickstart on the card's FAT32 boot partition, and the fixed-size kickstart.cfg
// whose one data block Kestrand rewrites to pick the ROM (and Emu68 profile) of the next start.
namespace BuildKit::NativeBuildCore {

// The Kickstart sizes Emu68 starts (256 KB, 512 KB, 1 MB, 2 MB); other sizes only draw a warning.
inline constexpr std::array<int64_t, 4> kickstartSizes{262144, 524288, 1048576, 2097152};

// Copies the plan's Kickstarts as KICK<n>.ROM, writes kickstart.cfg and makes config.txt end in
// the card ROM fallback and the include of kickstart.cfg. `boardConfigBody` (given exactly when
// `profiles` is) is the Emu68 overlay text the card was built with; the slot then carries it
// instead. Returns where the slot lies, or none when the plan has neither Kickstarts nor
// profiles (the card is not touched). Refusals are NativeBuildEngineError::layoutError.
std::optional<BootMenuPlan::KickSlot>
installKickstartSlots(const BootMenuPlan& plan, const std::filesystem::path& image,
                      const std::optional<BootMenuPlan::Emu68Profiles>& profiles,
                      const std::optional<std::string>& boardConfigBody, const BuildLog& log);
std::optional<BootMenuPlan::KickSlot>
installKickstartSlots(const BootMenuPlan& plan, const DiskKit::BlockDevicePtr& device,
                      const std::optional<BootMenuPlan::Emu68Profiles>& profiles,
                      const std::optional<std::string>& boardConfigBody, const BuildLog& log);

// config.txt with every "initramfs kick.rom" and "include kickstart.cfg" line taken out and the
// three lines "[all]", "initramfs kick.rom", "include kickstart.cfg" at its end. Applying it to
// its own result changes nothing.
std::string configWithKickstartChoice(const std::string& text);

} // namespace BuildKit::NativeBuildCore
