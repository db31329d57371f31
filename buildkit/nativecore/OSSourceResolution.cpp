/*
 * Decides where the OS comes from: a folder of ADFs, an OS 3.9 CD, or a CD that carries ADFs. A
 * folder with its own Workbench disk wins over the CD; otherwise the CD is opened and told apart
 * by the drawers it holds. ADFs from a CD are extracted into combined-adfs in the stage folder,
 * and those of the user's folder are then laid over them. The result tells the caller through
 * is39ISO and adfDir what to stage.
 */
#include <algorithm>

#include "buildkit/inspect/InstallDiskRecognition.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/nativecore/ConfinedFolder.hpp"
#include "buildkit/nativecore/ISOStaging.hpp"
#include "buildkit/nativecore/NativeBuildEngineError.hpp"
#include "buildkit/nativecore/OSInstallStaging.hpp"
#include "diskkit/iso9660/ISO9660Image.hpp"

namespace BuildKit::ISOStaging {

namespace fs = std::filesystem;
using namespace DiskKit;
using OSInstallStaging::lowercased;

namespace {

// The case of the extension does not matter, so "DISK.ADF" passes.
bool hasADFExtension(const std::string& name) {
    return lowercased(name).ends_with(".adf");
}

// A path that cannot be read counts as absent, so resolveOSSource goes on to test for the next CD
// layout.
std::optional<ISO9660Image::Entry> lookup(ISO9660Image& image, const std::string& path) {
    try {
        return image.entry(path);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Every copy failure carries the same generic io_error code, so the text and the path are what
// tell one from another.
fs::filesystem_error copyError(const std::string& what, const fs::path& path) {
    return fs::filesystem_error(what, path, std::make_error_code(std::errc::io_error));
}

} // namespace

std::vector<fs::path> adfFiles(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (hasADFExtension(it->path().filename().string()))
            found.push_back(it->path());
    // A walk that breaks off midway gives an empty list, not the part found so far. A folder that
    // cannot be read therefore looks like one without ADFs.
    if (error)
        return {};
    return OSInstallStaging::sortedByFileName(std::move(found));
}

ResolvedOSSource resolveOSSource(const std::optional<std::string>& isoPath,
                                 const std::optional<std::string>& adfDirPath, const fs::path& stageDir,
                                 const BuildLog& log) {
    ResolvedOSSource result;
    if (!isoPath) {
        // Having neither path is no error here; the result then goes back as it was constructed.
        if (adfDirPath)
            result.adfDir = fs::path(*adfDirPath);
        return result;
    }
    std::vector<fs::path> folderADFs;
    if (adfDirPath) {
        folderADFs = adfFiles(fs::path(*adfDirPath));
        const bool shipsWorkbench =
            std::any_of(folderADFs.begin(), folderADFs.end(), [](const fs::path& adf) {
                // Disks are recognised by file name alone, and one Workbench disk is enough. The
                // CD is then never opened, so an unreadable one does not stop the build.
                return InstallDiskRecognition::role(adf.filename().string()) ==
                       InstallDiskRecognition::Role::workbench;
            });
        if (shipsWorkbench) {
            log(localized(
                "==> OS source: ADF folder ships its own Workbench base disk — ignoring the ISO selection "
                "(ADF folder wins)"));
            result.adfDir = fs::path(*adfDirPath);
            return result;
        }
    }
    std::optional<ISO9660Image> image;
    try {
        image.emplace(fs::path(*isoPath));
    } catch (const std::exception& error) {
        throw NativeBuildEngineError::buildFailed(
            localized("ISO open failed for %@: %@", {*isoPath, std::string(error.what())}));
    }
    // Tested before the search for ADFs, so a CD with both layouts counts as 3.9. The user's ADF
    // folder is still passed on in adfDir.
    auto workbench35 = lookup(*image, "OS-Version3.9/Workbench3.5");
    if (workbench35 && workbench35->isDirectory) {
        log(localized("==> OS source: 3.9 CD ISO (OS-Version3.9)"));
        result.is39ISO = true;
        if (adfDirPath)
            result.adfDir = fs::path(*adfDirPath);
        return result;
    }
    auto adfFolder = lookup(*image, "ADF");
    const bool fromADFFolder = adfFolder && adfFolder->isDirectory;
    std::vector<ISO9660Image::Entry> kept;
    try {
        // When the CD has an ADF folder, only that is searched; ADFs in the root count only
        // without one. Folders below are not entered.
        for (auto& entry : image->list(fromADFFolder ? "ADF" : ""))
            if (!entry.isDirectory && hasADFExtension(entry.name))
                kept.push_back(std::move(entry));
    } catch (const std::exception&) {
        // A listing that fails partway drops what it had gathered and ends in the error below,
        // instead of staging an incomplete set of disks.
        kept.clear();
    }
    // The sort is stable, so names that compare equal keep the order the CD lists them in.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const auto& a, const auto& b) { return fileNameLess(a.name, b.name); });
    if (kept.empty())
        throw NativeBuildEngineError::buildFailed(localized(
            "ISO is neither an OS 3.9 CD (OS-Version3.9/) nor a 3.2 CD (no ADF/ folder or root ADFs): %@",
            {*isoPath}));
    const std::string label = fromADFFolder ? std::string("ADF/") : localized("ISO root");
    log(localized("==> OS source: 3.2 CD ISO — staging %lld ADF(s) from %@", {int64_t(kept.size()), label}));
    const ConfinedFolder stage(stageDir);
    if (!stage.makeDirectories("combined-adfs"))
        throw copyError("cannot create the combined ADF folder", stageDir / "combined-adfs");
    // The new folder becomes a confined root of its own, so names read from the CD are located
    // inside it and not elsewhere in the stage folder.
    const ConfinedFolder combined(stageDir / "combined-adfs");
    for (const auto& entry : kept) {
        // CD names arrive host-safe from the reader: no separators, never "." or "..".
        auto target = combined.locate(entry.name);
        // A name that cannot be placed, or that a folder already holds, stops the whole step;
        // leaving the disk out would give an incomplete set.
        if (!target || combined.kind(entry.name) == EntryKind::directory)
            throw copyError("cannot write " + entry.name, stageDir / "combined-adfs");
        image->extractFile(entry, *target);
    }
    if (!folderADFs.empty()) {
        log(localized("==> OS source: overlaying %lld update ADF(s) from the ADF folder (updates win on name "
                      "collision)",
                      {int64_t(folderADFs.size())}));
        // Has to follow the CD extraction: an ADF from the folder removes the CD's file of that
        // name and takes its place, while a name found on one side only is kept.
        for (const auto& update : folderADFs) {
            const std::string name = update.filename().string();
            // On a host that ignores case "UPDATE3.2.2.ADF" from the CD is the same file.
            combined.remove(combined.resolveName("", name));
            if (!combined.copyHostFile(update, name))
                throw copyError("cannot copy the update ADF", update);
        }
    }
    result.adfDir = stageDir / "combined-adfs";
    return result;
}

} // namespace BuildKit::ISOStaging
