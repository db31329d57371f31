#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "buildkit/nativecore/NativeBuildEngine.hpp"

namespace DiskKit {
class HostNameChooser;
class ISO9660Image;
} // namespace DiskKit

namespace BuildKit {

class StagedTree;

// Which install media a full build uses (an ADF folder, an OS 3.9 CD or an OS 3.2 CD carrying
// ADFs), and the OS 3.9 CD installed straight from its directory tree.
namespace ISOStaging {

struct ResolvedOSSource {
    bool is39ISO = false;
    std::optional<std::filesystem::path> adfDir;

    bool operator==(const ResolvedOSSource&) const = default;
};

// Decides the source; for a 3.2 CD copies its ADFs into "combined-adfs" in `stageDir` and lays
// the ADF folder's disks over them. Throws buildFailed for a CD that cannot be opened or holds
// neither layout, and file errors of the copies.
ResolvedOSSource resolveOSSource(const std::optional<std::string>& isoPath,
                                 const std::optional<std::string>& adfDirPath,
                                 const std::filesystem::path& stageDir, const BuildLog& log);

// The files named *.adf (any case) directly in the folder, in file-name order; empty when it
// cannot be listed.
std::vector<std::filesystem::path> adfFiles(const std::filesystem::path& folder);

// Stages Workbench 3.5 overlaid with Workbench 3.9, C/Reboot and (when asked) the root Locale
// drawer into `sys`. Names this computer's files cannot have (control characters, over 255
// bytes) are staged under the host names every extraction gives, each rename said in the log.
// Throws buildFailed when the CD cannot be opened or is no OS 3.9 CD, and the errors of the
// extraction.
void stageOS39CD(const std::string& isoPath, const StagedTree& sys, bool mergeRootLocale,
                 const BuildLog& log);

// Extracts the CD folder `cdPath` into `destination` (relative to the folder's root), matching
// each name against what already exists without regard to case, so trees overlay instead of
// standing side by side as "Libs" and "LIBS". Each CD name first takes the host name `names`
// gives it (one chooser for every tree merged into one folder), which keeps its renames.
void extractTreeMerging(DiskKit::ISO9660Image& image, const std::string& cdPath, const StagedTree& folder,
                        const std::string& destination, DiskKit::HostNameChooser& names);

} // namespace ISOStaging

} // namespace BuildKit
