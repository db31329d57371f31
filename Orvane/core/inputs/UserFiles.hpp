#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Orvane/core/inputs/ROMValidator.hpp"
#include "buildkit/model/BuildChoices.hpp"

namespace OrvaneCore {

// "Orvane/Assets/UserFiles" in the user's data folder: where the user drops install media, ROMs,
// Boing Bags and key files for a build to pick up.
std::filesystem::path userFilesRoot();

// Makes the folder tree under `root`, each new folder with a note that explains it. A note goes
// only into a folder made by this call, so a note the user deleted stays deleted. Never fails.
void prepareUserFilesFolders(const std::filesystem::path& root);

// The folders of the user-files tree that hold one AmigaOS release's media, most specific first
// (3.2.1 looks in "AOS321", then in the shared "AOS32"); none for an unknown release.
std::vector<std::string> userFilesFolderCandidates(BuildKit::AmigaOSVersion version);

// What the user-files tree offers for one AmigaOS release.
struct DiscoveredUserFiles {
    std::optional<std::filesystem::path> adfFolderURL;
    std::optional<std::filesystem::path> installMediaURL;
    std::optional<std::filesystem::path> kickstartURL;
    std::optional<std::filesystem::path> boingBag1URL;
    std::optional<std::filesystem::path> boingBag2URL;
    std::optional<std::filesystem::path> p96IcompArchiveURL;
    std::optional<std::filesystem::path> roadshowURL;
    std::optional<std::filesystem::path> ibrowseKeyURL;
    std::optional<std::filesystem::path> govdKeyURL;
    std::optional<std::filesystem::path> whdloadKickstartsURL;
    std::vector<std::string> logMessages;

    bool operator==(const DiscoveredUserFiles&) const = default;

    // The release's folder under `root`: the first candidate holding ADF or ISO entries, else the
    // first that exists, else the first candidate. None for a release without candidates.
    static std::optional<std::filesystem::path> versionFolder(const std::filesystem::path& root,
                                                              BuildKit::AmigaOSVersion version);

    // Reads listings and validates ROM candidates; changes nothing on disk and never throws.
    static DiscoveredUserFiles scan(const std::filesystem::path& root, BuildKit::AmigaOSVersion version,
                                    const KnownROMTable& roms = KnownROMTable::shipped());
};

} // namespace OrvaneCore
