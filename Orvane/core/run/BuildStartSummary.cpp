/*
 * Formats the inputs of a build as log lines in a fixed order: first the mode and media, then in a
 * blank build the folder behind each partition, and last the assets and the output. nameOf and
 * isISO look only at a path's text, so an input that no longer exists is still named. Inputs
 * appear by their last name alone, while the output is given with its whole path.
 */
#include "Orvane/core/run/BuildStartSummary.hpp"

#include <algorithm>

#include "buildkit/inspect/Utf8Text.hpp"

namespace Orvane::BuildStartSummary {

namespace fs = std::filesystem;

namespace {

// A folder's name even when its path ends in a separator.
std::string nameOf(const fs::path& path) {
    // "/data/Assets/" has an empty filename, so the parent's name "Assets" is taken. The root
    // folder gives an empty text.
    const fs::path name = path.filename();
    return name.empty() ? path.parent_path().filename().string() : name.string();
}

// The extension alone decides, in any letter case; an unset path is no ISO.
bool isISO(const std::optional<fs::path>& media) {
    return media && BuildKit::lowercasedText(media->extension().string()) == ".iso";
}

} // namespace

// An empty list gives "PFS3", as no partition with another file system is found. One PFS3 and one
// FFS partition give the combined text.
std::string handlerSource(const std::vector<BuildKit::AmigaPartition>& partitions) {
    const bool pfs3 = std::any_of(partitions.begin(), partitions.end(), [](const auto& p) {
        return p.fileSystem() == BuildKit::AmigaFileSystem::pfs3;
    });
    const bool other = std::any_of(partitions.begin(), partitions.end(), [](const auto& p) {
        return p.fileSystem() != BuildKit::AmigaFileSystem::pfs3;
    });
    if (!other)
        return "PFS3";
    return pfs3 ? "PFS3, FFS from the Kickstart ROM" : "FFS from the Kickstart ROM";
}

std::vector<std::string> lines(bool blankMode, bool needsOSMedia, const std::optional<fs::path>& installMedia,
                               const std::optional<fs::path>& adfFolder,
                               const std::vector<BuildKit::AmigaPartition>& partitions,
                               const std::optional<fs::path>& kickstart, int64_t kickstartBytes,
                               const fs::path& assets, const fs::path& output) {
    std::vector<std::string> out;
    if (blankMode) {
        if (!needsOSMedia)
            out.push_back("Build: blank partitions mode, no AmigaOS media required (" +
                          handlerSource(partitions) + ")");
        else if (isISO(installMedia))
            out.push_back("Build: blank partitions mode, filesystem source media=" + nameOf(*installMedia));
        else if (!adfFolder)
            out.push_back("Build: blank partitions mode, filesystem source media=(missing)");
        else
            out.push_back("Build: blank partitions mode, filesystem source media=ADF folder (" +
                          nameOf(*adfFolder) + ")");
        // Remembers whether a folder was logged, so that a build without content says so in a line
        // of its own.
        bool anyContent = false;
        for (const auto& partition : partitions) {
            const auto source = partition.normalizedSourceDirectoryPath();
            if (!source)
                continue;
            // A partition "Work" filled from /data/Games and sized by it gives "Build: Work <=
            // Games [auto]".
            anyContent = true;
            out.push_back("Build: " + partition.name + " <= " + nameOf(*source) + " [" +
                          (partition.autoSizeFromSource ? "auto" : "fixed") + "]");
        }
        if (!anyContent)
            out.push_back("Build: blank partitions mode, no partition content directories assigned");
    } else {
        // Whole kilobytes, rounded down: 524288 bytes read as 512 KB. Without a Kickstart path the
        // byte count is ignored.
        const std::string rom =
            kickstart ? nameOf(*kickstart) + " (" + std::to_string(kickstartBytes / 1024) + " KB)"
                      : "(not required)";
        std::string media;
        // An ISO wins over an ADF folder when both are set, and install media that is no .iso is
        // passed over.
        if (isISO(installMedia))
            media = nameOf(*installMedia);
        else if (adfFolder)
            media = "ADF-only (" + nameOf(*adfFolder) + ")";
        else
            media = "(none)";
        out.push_back("Build: media=" + media + ", kickstart=" + rom);
    }
    out.push_back("Build: assets=" + nameOf(assets));
    out.push_back("Build: output=" + output.string());
    return out;
}

} // namespace Orvane::BuildStartSummary
