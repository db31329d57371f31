/*
 * Supplies a build with the path of a pfs3aio executable. preparePFS3Handler returns a chosen
 * executable as it is; a chosen archive, or the one obtainPFS3Archive finds, is unpacked into a
 * new folder and searched. obtainPFS3Archive tries the Assets folder, then the cached copy, then a
 * download. A download goes to a ".part" file, is tested there and only then takes the archive's
 * name. Without a pinned digest its SHA-256 is recorded last, and isTrustedCopy consults that
 * record before the copy is used again.
 */
#include "Orvane/core/downloads/PFS3HandlerPreparation.hpp"

#include <algorithm>
#include <array>

#include "Orvane/core/inputs/BuildInputFiles.hpp"
#include "Orvane/core/model/BuildError.hpp"
#include "buildkit/inspect/DataFolder.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/model/Uuid.hpp"
#include "buildkit/packages/DownloadFile.hpp"
#include "buildkit/packages/StepEndpoints.hpp"
#include "buildkit/packages/UnpinnedDownload.hpp"
#include "diskkit/archives/LHAArchive.hpp"

namespace fs = std::filesystem;

namespace OrvaneCore {

PFS3Sources PFS3Sources::standard() {
    std::error_code ec;
    fs::path temporary = fs::temp_directory_path(ec);
    // On an error the path comes back empty, and extraction folders would then be made relative to
    // the working directory.
    if (ec)
        temporary = "/tmp";
    const auto row = BuildKit::StepEndpoints::current().endpoint("pfs3aio");
    return PFS3Sources{
        BuildKit::PinnedDownload{row.address, PFS3Handler::archiveName, row.size, row.sha256, "pfs3aio"},
        DownloadNetwork::standard().transport, temporary};
}

namespace PFS3Handler {

namespace {

// The size is tested first, so a file shorter than four bytes answers false instead of being
// indexed past its end.
template <typename Bytes> bool isAmigaExecutable(const Bytes& b) {
    return b.size() >= 4 && b[0] == 0x00 && b[1] == 0x00 && b[2] == 0x03 && b[3] == 0xF3;
}

// Matches the "-lh" that starts a method such as "-lh5-" at bytes 2 to 4; five bytes are enough,
// and a shorter file is no archive.
bool isLHAArchive(const std::vector<uint8_t>& b) {
    return b.size() >= 5 && b[2] == '-' && b[3] == 'l' && b[4] == 'h';
}

// symlink_status does not follow links, so a link to a regular file answers false, as does a path
// that cannot be examined.
bool isRegularFile(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() == fs::file_type::regular;
}

bool isHandler(const fs::path& path) {
    return isRegularFile(path) && isAmigaExecutable(leadingBytes(path, 4));
}

std::string lowerCased(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

void removeQuietly(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

std::optional<std::string> sha256Of(const fs::path& file) {
    if (!isRegularFile(file))
        return std::nullopt;
    if (const auto receipt = BuildKit::hashRegularFile(file))
        return receipt->sha256;
    return std::nullopt;
}

// Whether the archive is the one a build may use: the pinned file when a digest is pinned, else
// the one whose digest was recorded when it was downloaded and checked (and which meets a pinned
// size). A disk that fails to read it throws: that is no copy to fetch again.
bool isTrustedCopy(const fs::path& archive, const PFS3Sources& sources) {
    if (!isRegularFile(archive) || BuildKit::pinnedFileMismatch(archive, sources.archive))
        return false;
    // With a pinned digest the comparison above has settled it; a pinned size alone has not, so
    // the recorded digest must match too.
    if (sources.archive.sha256)
        return true;
    return BuildKit::UnpinnedDownload::matchesRecord(archive);
}

fs::path download(const fs::path& folder, const DownloadLog& log, const PFS3Sources& sources) {
    fs::create_directories(folder);
    const fs::path archive = folder / archiveName;
    const fs::path part = folder / (std::string(archiveName) + ".part");
    removeQuietly(part);
    log("PFS3: downloading pfs3aio.lha\u2026");
    const CURLcode code = sources.transport->fetch(sources.archive.url, part, true);
    // Status 0 in this message means the transfer itself succeeded but the content was something
    // else, such as a web page.
    if (code != CURLE_OK || !isLHAArchive(leadingBytes(part, 7))) {
        removeQuietly(part);
        throw Orvane::BuildError::commandFailed("PFS3 download failed (curl status " +
                                                std::to_string(int(code)) +
                                                ") or did not produce an LHA archive.");
    }
    const bool pinned = sources.archive.sha256.has_value();
    std::optional<std::string> digest;
    std::optional<std::string> refusal;
    try {
        digest = sha256Of(part);
        // The first failing test gives the reason. The content is examined only when no digest is
        // pinned, since a matching pinned digest already identifies the file.
        if (!digest)
            refusal = "its SHA-256 could not be computed";
        else if (const auto mismatch = BuildKit::pinnedFileMismatch(part, sources.archive))
            refusal = "it is not the pinned file (" + *mismatch + ")";
        else if (!pinned)
            refusal = BuildKit::UnpinnedDownload::contentProblem(part, sources.archive.member);
    } catch (...) {
        // The disk failed to read the download: neither kept nor told as a bad download.
        removeQuietly(part);
        throw;
    }
    if (refusal) {
        removeQuietly(part);
        throw Orvane::BuildError::commandFailed("PFS3 download of pfs3aio.lha was refused: " + *refusal +
                                                ".");
    }
    if (!pinned)
        log("PFS3: pfs3aio.lha SHA-256 " + *digest +
            " (no pinned digest; recorded to check the cached copy)");
    // The old record goes before the file is replaced and the new one is written after the rename,
    // so a digest of the earlier archive does not stay beside the new one.
    BuildKit::UnpinnedDownload::forget(archive);
    removeQuietly(archive);
    std::error_code ec;
    // The part file lies in the same folder, so this is a rename within one directory, and the
    // archive name appears only after the tests have passed.
    fs::rename(part, archive, ec);
    if (ec) {
        removeQuietly(part);
        throw fs::filesystem_error("cannot move the PFS3 download into place", part, archive, ec);
    }
    if (!pinned)
        BuildKit::UnpinnedDownload::record(archive, *digest);
    log("PFS3: downloaded to " + archive.string());
    return archive;
}

} // namespace

std::optional<fs::path> assetsPFS3Archive(const fs::path& assetsFolder) {
    const fs::path archive = assetsFolder / "AmigaFiles" / "LocalAmigaPackages" / archiveName;
    // Unlike isRegularFile, this follows links, so a link to an archive in the Assets folder
    // counts.
    std::error_code ec;
    return fs::is_regular_file(archive, ec) ? std::optional(archive) : std::nullopt;
}

std::optional<fs::path> pfs3DownloadsFolder() {
    const fs::path base = BuildKit::applicationSupportDirectory();
    if (base.empty())
        return std::nullopt;
    return base / "Orvane" / "Downloads";
}

// Only answers whether the copy can be used; clearing away a rejected one is left to
// obtainPFS3Archive.
std::optional<fs::path> cachedPFS3Archive(const PFS3Sources& sources) {
    const auto folder = pfs3DownloadsFolder();
    if (!folder)
        return std::nullopt;
    const fs::path archive = *folder / archiveName;
    if (!isTrustedCopy(archive, sources))
        return std::nullopt;
    return archive;
}

fs::path obtainPFS3Archive(const fs::path& assetsFolder, const DownloadLog& log, const PFS3Sources& sources) {
    if (auto archive = assetsPFS3Archive(assetsFolder))
        return *archive;
    const auto folder = pfs3DownloadsFolder();
    if (!folder)
        throw Orvane::BuildError::commandFailed("Could not locate Application Support directory.");
    if (auto archive = cachedPFS3Archive(sources))
        return *archive;
    const fs::path archive = *folder / archiveName;
    std::error_code ec;
    // symlink_status also notices a dangling link, which a test that follows links would report as
    // absent. Clearing the entry before the download means a failed transfer does not leave the
    // rejected copy in place.
    if (fs::symlink_status(archive, ec).type() != fs::file_type::not_found) {
        log("PFS3: the cached pfs3aio.lha no longer has the SHA-256 it was checked with, downloading it "
            "again");
        removeQuietly(archive);
        BuildKit::UnpinnedDownload::forget(archive);
    }
    return download(*folder, log, sources);
}

std::optional<fs::path> findPFS3Binary(const fs::path& folder) {
    for (const char* relative : {"L/pfs3aio", "L/PFS3AIO", "pfs3aio", "PFS3AIO"})
        if (isHandler(folder / relative))
            return folder / relative;
    std::error_code ec;
    // With the error code, a folder that cannot be opened gives the end iterator, and an error
    // during the walk ends the search without throwing.
    fs::recursive_directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.empty() && name.front() == '.') {
            // Without this, continue would skip only the hidden folder's own name and the walk
            // would still go down into it.
            it.disable_recursion_pending();
            continue;
        }
        if (lowerCased(name) == "pfs3aio" && isHandler(it->path()))
            return it->path();
    }
    return std::nullopt;
}

fs::path preparePFS3Handler(const fs::path& assetsFolder, const std::optional<fs::path>& chosen,
                            const DownloadLog& log, const PFS3Sources& sources) {
    fs::path archive;
    if (chosen) {
        // One read serves both tests: the executable test needs four bytes, the archive test five.
        const auto head = leadingBytes(*chosen, 7);
        if (isAmigaExecutable(head)) {
            log("PFS3: using your handler " + chosen->string());
            return *chosen;
        }
        if (!isLHAArchive(head))
            throw Orvane::BuildError::badOutput(BuildKit::localized(
                "The PFS3 handler chosen in Settings is neither pfs3aio nor an .lha archive: %@",
                {chosen->string()}));
        log("PFS3: using your archive " + chosen->string());
        archive = *chosen;
    } else {
        archive = obtainPFS3Archive(assetsFolder, log, sources);
    }
    // The random name gives each call its own folder. The returned handler lies inside it, so the
    // folder must stay until the caller has finished with the file.
    const fs::path extraction =
        sources.temporaryFolder / ("Orvane-PFS3AIO-" + BuildKit::Uuid::random().text());
    fs::create_directories(extraction);
    log("PFS3: extracting pfs3aio.lha\u2026");
    DiskKit::LHAArchive(archive).extract(extraction);
    const auto handler = findPFS3Binary(extraction);
    if (!handler)
        throw Orvane::BuildError::badOutput(
            BuildKit::localized("PFS3 selected, but pfs3aio binary was not found inside extracted archive."));
    std::error_code ec;
    // The result in ec is not consulted: the handler is returned even when its mode cannot be
    // changed.
    fs::permissions(*handler, fs::perms(0755), fs::perm_options::replace, ec);
    log("PFS3: using " + handler->filename().string());
    return *handler;
}

} // namespace PFS3Handler

} // namespace OrvaneCore
