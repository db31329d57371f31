#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Orvane/core/inputs/ADFEnumerator.hpp"
#include "Orvane/core/inputs/ROMValidator.hpp"
#include "VivovUveziRev/model/BuildConfiguration.hpp"
#include "VivovUveziRev/model/BuildIssue.hpp"

// Faults a build would otherwise meet only half-way, after the image is partly written: each is
// found from the inputs alone and becomes an error finding of the pre-build validation.
namespace Orvane::BuildPreflightChecks {

// A folder that is copied into a partition whose filesystem keeps short names only.
struct ShortNameSource {
    std::string partitionName;
    std::filesystem::path folder;
    int64_t nameLimit = 30;
    bool operator==(const ShortNameSource&) const = default;
};

// The source folders of a blank build's partitions that the engine formats as FFS without long
// names (DOS\1 or DOS\3, as it plans them); none outside blank builds or for a layout it cannot
// plan (the layout's own findings say why).
std::vector<ShortNameSource> shortNameSources(const VivovUveziRev::BuildConfiguration& configuration,
                                              VivovUveziRev::AmigaOSVersion detectedVersion);

// The names below the folder longer than its partition keeps, said with the first few of them.
std::optional<VivovUveziRev::BuildIssue> namesTooLong(const ShortNameSource& source);

// An ADF folder, the only install media of a bootable build, that holds no AmigaOS install disk:
// no Workbench disk by name, and no disk the scan recognised as one the release needs.
std::optional<VivovUveziRev::BuildIssue>
adfFolderWithoutSystem(const std::filesystem::path& folder, const std::vector<OrvaneCore::ADFInfo>& scanned);

// A Kickstart file whose size no Kickstart ROM has (a text file, a floppy image, a cut download):
// refused with its size, unless the ROM check already knows the file.
std::optional<VivovUveziRev::BuildIssue>
notAKickstart(const std::filesystem::path& rom,
              const std::optional<OrvaneCore::ROMValidationResult>& checked);

} // namespace Orvane::BuildPreflightChecks
