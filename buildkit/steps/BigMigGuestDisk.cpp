/*
 * Obtains one guest disk image, compares it with its pinned description, and copies requested
 * files out of its BMG0 volume into the build's stage folder. The endpoint descriptions supply the
 * key, name, size and checksum that the download and the comparison share. The planning function
 * looks the same paths up in a cached copy beforehand and counts their sizes without extracting
 * them.
 */
#include "buildkit/steps/BigMigGuestDisk.hpp"

#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/inspect/Utf8Text.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/model/Uuid.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/nativecore/NativeBuildEngineError.hpp"
#include "buildkit/packages/CurlTransfer.hpp"
#include "buildkit/packages/EngineDownloadCache.hpp"
#include "buildkit/packages/StepEndpoints.hpp"
#include "buildkit/steps/DriverDownloads.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/open/OpenAmigaVolume.hpp"

namespace fs = std::filesystem;

namespace BuildKit {

PinnedDownload BigMigGuestDisk::pinnedDownload() {
    const auto endpoint = StepEndpoints::current().endpoint("bigmig-guest");
    return PinnedDownload{endpoint.address, fileName, endpoint.size, endpoint.sha256, ""};
}

// Uses the same endpoint key and file name as pinnedDownload(), so the file obtained is the one
// compared with the pin.
CheckedEndpoint BigMigGuestDisk::checkedEndpoint() {
    return CheckedEndpoint{"bigmig-guest", fileName, "bigmig-guest", ""};
}

// Returns a map from each requested path to its host copy. A failure on one path throws, so the
// caller never gets a partial map.
std::map<std::string, fs::path> downloadGuestHDF(const std::vector<std::string>& paths,
                                                 FullBuildContext& context) {
    const PinnedDownload pin = BigMigGuestDisk::pinnedDownload();
    const CheckedEndpoint file = BigMigGuestDisk::checkedEndpoint();
    const auto host = urlHost(pin.url);
    const auto notTheDisk = [&](const std::string& mismatch) {
        // Without a pinned checksum the message cannot speak of a tested disk, so it refers to the
        // check made at download.
        if (!pin.sha256)
            return NativeBuildEngineError::buildFailed(
                localized("%@ in the download cache is not the copy that was checked when it was downloaded "
                          "(%@). Build online to fetch and check it again.",
                          {pin.fileName, mismatch}));
        return NativeBuildEngineError::buildFailed(
            localized("%@ is not the BigMig guest disk Orvane was tested with (%@). Delete it from the "
                      "download cache and "
                      "build again; if it still differs, the file on %@ has changed.",
                      {pin.fileName, mismatch, host && !host->empty() ? *host : localized("the server")}));
    };
    fs::path disk;
    try {
        disk = obtainCheckedEndpointDownload(file, context);
    } catch (const EngineDownloadError&) {
        // The cache passes over a copy that is not the file it may hand out; say what it is rather
        // than that nothing could be had.
        if (const auto mismatch = passedOverCachedCopy(file))
            throw notTheDisk(*mismatch);
        // No cached copy was passed over, so the original download error goes on unchanged.
        throw;
    }
    // Compared before the volume is opened, so nothing is extracted from a disk that differs from
    // the pin.
    if (const auto mismatch = pinnedFileMismatch(disk, pin))
        throw notTheDisk(*mismatch);

    auto device = DiskKit::BlockDevice::open(disk, 512, true);
    auto volume = DiskKit::openAmigaVolume(device, "BMG0", std::nullopt, false);
    // The random part gives each call its own folder, so repeated calls in one build do not
    // overwrite each other's copies.
    const fs::path folder = context.stageDir / ("bigmig-guest-" + Uuid::random().text());
    fs::create_directories(folder);
    std::map<std::string, fs::path> copies;
    for (size_t i = 0; i < paths.size(); ++i) {
        const std::string& path = paths[i];
        const size_t slash = path.rfind('/');
        // The index keeps equal names from different folders apart: "A/x" and "B/x" at positions 0
        // and 1 become "0-x" and "1-x". A path without a slash is used whole.
        const fs::path target =
            folder / (std::to_string(i) + "-" + path.substr(slash == std::string::npos ? 0 : slash + 1));
        try {
            volume->extractToHost(path, target);
        } catch (const std::exception& e) {
            throw NativeBuildEngineError::buildFailed(
                localized("%@ could not be read from %@: %@", {path, pin.fileName, std::string(e.what())}));
        }
        copies[path] = target;
    }
    return copies;
}

void plannedGuestFiles(const std::vector<std::string>& paths, BuildWrites& writes) {
    // Nothing is downloaded for an estimate; without a cached disk the writes stay as they were.
    const auto disk = cachedDownload(BigMigGuestDisk::fileName);
    if (!disk || paths.empty())
        return;
    try {
        auto device = DiskKit::BlockDevice::open(*disk, 512, true);
        auto volume = DiskKit::openAmigaVolume(device, "BMG0", std::nullopt, false);
        for (const auto& path : paths) {
            const size_t slash = path.rfind('/');
            const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash);
            const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
            // Names are compared in lower case, and a path with no matching file adds nothing.
            for (const auto& entry : volume->listEntries(folder))
                if (!entry.isDirectory && lowercasedText(entry.name) == lowercasedText(name)) {
                    // Counted twice because the file is first staged on the host and also counted
                    // for the image: 1000 bytes add 1000 to each.
                    writes.image.addFile(entry.byteSize);
                    writes.staged.addFile(entry.byteSize);
                    break;
                }
        }
    } catch (const std::exception&) {
        // A disk that does not read fails the step before it writes.
    }
}

} // namespace BuildKit
