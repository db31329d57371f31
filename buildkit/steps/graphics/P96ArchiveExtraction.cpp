/*
 * Turns a Picasso96 archive, either an LHA file or an ADF floppy image, into an unpacked folder
 * and estimates the size of its files beforehand. extractArchive picks the path by looksLikeADF
 * and ends in findPicasso96Root, whose result is the folder the callers install from.
 * unpackedFiles follows the same split without writing to disk. The shareware request is built in
 * one place, so the cache lookup and the download use the same key.
 */
#include "buildkit/steps/graphics/P96InstallStep.hpp"

#include "buildkit/emu68/Emu68Endpoints.hpp"
#include "buildkit/engine/EngineFS.hpp"
#include "buildkit/engine/EngineUnpack.hpp"
#include "buildkit/inspect/Utf8Text.hpp"
#include "buildkit/packages/CurlTransfer.hpp"
#include "buildkit/packages/EngineDownloadCache.hpp"
#include "buildkit/steps/P96ArchiveHelpers.hpp"
#include "diskkit/archives/LHAArchive.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"

namespace fs = std::filesystem;

namespace BuildKit {

namespace {

constexpr const char* sharewareLogicalID = "picasso96-shareware";
constexpr const char* rootPrefix = "Picasso96";

// The Picasso96 drawer of an ADF, or the archive it carries unpacked into the destination.
std::optional<fs::path> extractFromADF(const fs::path& adf, const fs::path& destination,
                                       std::vector<std::string>& notUnpacked) {
    // A subfolder keeps the floppy's files apart from those of the inner archive. Its name does
    // not begin with "Picasso96", so the later search in the destination passes over it.
    const fs::path copy = destination / "_adf";
    std::error_code ec;
    fs::create_directories(copy, ec);
    DiskKit::FFSFileSystem::openADF(adf, true)->extractToHost("", copy);
    if (auto root = P96InstallStep::findPicasso96Root(copy))
        return root;
    const auto inner = findPicasso96Archive(copy);
    if (!inner)
        return std::nullopt;
    // Reached only when the floppy has no Picasso96 drawer itself; in the other cases notUnpacked
    // stays empty.
    notUnpacked = EngineUnpack::lha(*inner, destination);
    return P96InstallStep::findPicasso96Root(destination);
}

} // namespace

// An empty result covers a missing file, an unreadable archive and one without a Picasso96 folder
// alike; the caller cannot tell them apart. The destination may hold partly unpacked files by
// then, and removing them is left to the caller.
std::optional<fs::path> P96InstallStep::extractArchive(const fs::path& archive, const fs::path& destination,
                                                       std::vector<std::string>* notUnpacked) {
    std::error_code ec;
    fs::create_directories(destination, ec);
    // A folder, device or FIFO named as the archive is no archive: opening a FIFO would wait
    // for a writer that never comes.
    if (!fs::is_regular_file(archive, ec))
        return std::nullopt;
    std::vector<std::string> reasons;
    std::optional<fs::path> root;
    try {
        if (looksLikeADF(archive)) {
            root = extractFromADF(archive, destination, reasons);
        } else {
            reasons = EngineUnpack::lha(archive, destination);
            root = findPicasso96Root(destination);
        }
    } catch (const std::exception&) {
        // An unreadable archive, a floppy that is no FFS volume or whose tree could not be copied
        // whole (damaged entries, names that would leave the folder): nothing usable.
        return std::nullopt;
    }
    // The reasons are handed over even when no root was found, but after an exception the caller's
    // list is left untouched.
    if (notUnpacked)
        *notUnpacked = std::move(reasons);
    return root;
}

WrittenFiles P96InstallStep::unpackedFiles(const fs::path& archive) {
    WrittenFiles files;
    std::error_code ec;
    if (!fs::is_regular_file(archive, ec))
        return files;
    if (!looksLikeADF(archive)) {
        files.addArchive(archive);
        return files;
    }
    // Counted outside the try, so the floppy's own files stay in the sum when an archive on it
    // cannot be read. Both are added because extractFromADF copies the floppy first and unpacks
    // the inner archive beside it.
    files.addFloppy(archive);
    try {
        const auto disk = DiskKit::FFSFileSystem::openADF(archive, true);
        for (const auto& file : floppyFiles(archive)) {
            const std::string lower = lowercasedText(file.path);
            // Each .lha and .lzh on the floppy is counted although extractFromADF unpacks at most
            // one, so the estimate may come out high.
            if (!lower.ends_with(".lha") && !lower.ends_with(".lzh"))
                continue;
            const DiskKit::LHAArchive inner(disk->readFile(file.path));
            for (const auto& member : inner.members())
                if (!member.isDirectory)
                    files.addFile(member.originalSize);
        }
    } catch (const std::exception&) {
        // What does not read is not unpacked either.
    }
    return files;
}

// Looks at the top level only. With "Picasso96.info" as a file and "Picasso96Install" as a drawer,
// the file is passed over and the drawer returned; the prefix is compared with its case. Name
// order makes the choice the same on each host when several drawers match.
std::optional<fs::path> P96InstallStep::findPicasso96Root(const fs::path& folder) {
    for (const auto& entry : entriesInNameOrder(folder)) {
        std::error_code ec;
        if (entry.path().filename().string().starts_with(rootPrefix) && entry.is_directory(ec))
            return entry.path();
    }
    return std::nullopt;
}

CachedEngineAssetRequest P96InstallStep::sharewareRequest() {
    const std::string url = Emu68Endpoints::current().aminetMain + "/driver/video/Picasso96.lha";
    CachedEngineAssetRequest request;
    request.logicalID = sharewareLogicalID;
    request.cacheKey = "Picasso96-shareware.lha";
    // An address without a host is not offered for download and leaves the list empty.
    if (urlHost(url))
        request.candidateURLs = {url};
    request.transport = EngineDownloadTransport::urlSession;
    request.requirement = EngineAssetRequirement::required;
    return request;
}

fs::path P96InstallStep::obtainSharewareArchive(const BuildDownloadPolicy& policy, const BuildLog& log,
                                                std::stop_token stop) {
    const CachedEngineAssetRequest request = sharewareRequest();
    // An empty list ends here as an exception, before the cache is asked.
    if (request.candidateURLs.empty())
        throw EngineDownloadError::assetUnavailable(sharewareLogicalID);
    return EngineDownloadCache::fetch(request, policy, log, stop).fileURL;
}

} // namespace BuildKit
