#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Orvane/core/downloads/AminetDownloader.hpp"
#include "buildkit/packages/EngineHTTPTransport.hpp"
#include "buildkit/packages/PinnedDownload.hpp"

namespace OrvaneCore {

// Where the PFS3 handler archive comes from and what it must be. The handler is stored in the
// Rigid Disk Block and runs at every boot, so a download is never used unchecked: an archive with
// a pinned size or digest must have them; without a pinned digest it must also pass its own CRC
// checks and hold an Amiga executable, and its digest is kept so a changed cached copy is noticed.
struct PFS3Sources {
    // The address (https only, redirects included) and the pin, as the build steps' pinned files
    // have theirs: the StepEndpoints row "pfs3aio".
    BuildKit::PinnedDownload archive;
    std::shared_ptr<const BuildKit::EngineHTTPTransport> transport;
    // Where the extraction folders are made.
    std::filesystem::path temporaryFolder;

    // The row "pfs3aio" of the endpoint table, the package download limits, the system's temporary
    // folder.
    static PFS3Sources standard();
};

namespace PFS3Handler {

inline constexpr const char* archiveName = "pfs3aio.lha";

// Finds or fetches the handler for a build: the file chosen in Settings (a handler or an archive),
// else the archive from the Assets folder, an earlier download or a fresh one, extracted into a
// new folder "Orvane-PFS3AIO-<UUID>". Every line goes to `log`. Throws BuildError for the cases
// the user has to act on, the file-system or archive error otherwise.
std::filesystem::path preparePFS3Handler(const std::filesystem::path& assetsFolder,
                                         const std::optional<std::filesystem::path>& chosen,
                                         const DownloadLog& log,
                                         const PFS3Sources& sources = PFS3Sources::standard());

// Assets/AmigaFiles/LocalAmigaPackages/pfs3aio.lha when a file lies there.
std::optional<std::filesystem::path> assetsPFS3Archive(const std::filesystem::path& assetsFolder);

// "Orvane/Downloads" in the data folder; nothing when the data folder is unknown.
std::optional<std::filesystem::path> pfs3DownloadsFolder();

// The downloaded archive when it is there and still has its pinned or recorded digest.
std::optional<std::filesystem::path> cachedPFS3Archive(const PFS3Sources& sources = PFS3Sources::standard());

// The Assets archive, else the checked download, else a fresh checked download.
std::filesystem::path obtainPFS3Archive(const std::filesystem::path& assetsFolder, const DownloadLog& log,
                                        const PFS3Sources& sources = PFS3Sources::standard());

// The handler inside an extraction folder: L/pfs3aio (either letter case), pfs3aio at the top,
// else the first file of that name anywhere below (hidden entries skipped). Only a regular file
// that is an Amiga executable counts.
std::optional<std::filesystem::path> findPFS3Binary(const std::filesystem::path& folder);

} // namespace PFS3Handler

} // namespace OrvaneCore
