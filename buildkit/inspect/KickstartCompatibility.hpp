#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "buildkit/inspect/SystemAdjustmentDetector.hpp"
#include "buildkit/model/BuildConfiguration.hpp"
#include "buildkit/model/SystemFacts.hpp"
#include "diskkit/device/ByteFields.hpp"
#include "diskkit/volume/AmigaVolumeOperations.hpp"

namespace BuildKit::KickstartCompatibility {

// Lengths a Kickstart ROM file can have; anything else is not read.
inline constexpr std::array<int64_t, 3> romSizes{262144, 524288, 1048576};

// The Kickstart version (30 to 60) of a ROM image, or none.
std::optional<int64_t> romVersion(DiskKit::ByteView rom);
// The same for a file; its size is checked before anything is read, so a large file picked by
// mistake is never loaded.
std::optional<int64_t> romVersion(const std::filesystem::path& file);

// What is known of the AmigaOS system on a volume; none without S/Startup-Sequence.
std::optional<SystemFacts>
facts(DiskKit::AmigaVolumeOperations& volume,
      const SystemAdjustmentDetector& detector = SystemAdjustmentDetector::standard());

std::optional<DiskKit::AmigaVolumeEntry> entry(const std::string& directory, const std::string& name,
                                               DiskKit::AmigaVolumeOperations& volume);

// "1.x", "2.0", "3.0", "3.1", "3.5/3.9", "3.1.4" or "3.2".
std::string osName(int64_t version);

// The version number after "version " or ".library " in the bytes of version.library.
std::optional<int64_t> versionLibraryNumber(DiskKit::ByteView bytes);

// Why the system stops under a ROM of this version, or none.
std::optional<std::string> problem(const SystemFacts& facts, int64_t romVersion);

// Problem texts by partition name for the bootable or boot-menu systems of a configuration.
std::map<std::string, std::string> kickstartProblems(const BuildConfiguration& configuration,
                                                     std::optional<int64_t> romVersion);

} // namespace BuildKit::KickstartCompatibility
