/*
 * Finds an icon file for a volume and writes it to that volume as "Disk.info". pickIcon tries
 * fixed names through firstExistingFile, then searches the sorted list that filesBelow collects,
 * while systemHarddiskIcon takes its candidate from the image being built instead of a host
 * folder. installVolumeIcon receives the chosen file, sets the geometry on a staged copy and
 * writes that copy to an Amiga partition or the FAT volume. The lookups answer with an empty
 * optional when nothing fits; installing throws when the volume cannot be written.
 */
#include "buildkit/steps/icons/DiskIconSources.hpp"

#include <algorithm>
#include <functional>

#include "buildkit/engine/EngineFS.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/inspect/Utf8Text.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/model/Uuid.hpp"
#include "buildkit/steps/StepFiles.hpp"
#include "buildkit/steps/icons/IconGeometry.hpp"
#include "diskkit/device/DiskFault.hpp"
#include "diskkit/fat32/FAT32Volume.hpp"
#include "diskkit/formats/HostFile.hpp"

namespace BuildKit::DiskIcons {

namespace fs = std::filesystem;

namespace {

// The error code overload turns a missing or unreadable path into false instead of an exception,
// so a lookup simply goes on to its next name.
bool isRegularFile(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// Every entry below the folder that is not a folder, depth first and sorted by name so that every
// host picks the same icon; links to folders are never entered.
std::vector<fs::path> filesBelow(const fs::path& folder) {
    std::vector<fs::path> files;
    std::function<void(const fs::path&)> walk = [&](const fs::path& dir) {
        std::vector<fs::directory_entry> entries;
        std::error_code ec;
        // An error ends the listing of this folder without throwing, and the entries read up to
        // then are still used.
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
            entries.push_back(*it);
        std::sort(entries.begin(), entries.end(),
                  [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
        for (const auto& entry : entries) {
            std::error_code statusError;
            const bool directory = entry.is_directory(statusError);
            // An entry whose status cannot be read is kept as if it were a file, so the list may
            // hold paths that cannot be opened.
            if (!directory || statusError) {
                files.push_back(entry.path());
                continue;
            }
            // is_directory follows links, so a link to a folder gets this far and is dropped here,
            // neither listed nor entered. That also keeps a link to a parent folder from making
            // the walk endless.
            if (!entry.is_symlink(statusError))
                walk(entry.path());
        }
    };
    walk(folder);
    return files;
}

// The test sees the lowercased file name without its folders, so patterns must be lowercase. The
// first match in the order of the list wins.
std::optional<fs::path> firstNamed(const std::vector<fs::path>& files,
                                   const std::function<bool(const std::string&)>& matches) {
    for (const auto& file : files)
        if (matches(lowercasedText(file.filename().string())))
            return file;
    return std::nullopt;
}

} // namespace

std::optional<fs::path> firstExistingFile(const std::vector<std::string>& names, const fs::path& folder) {
    for (const auto& name : names)
        if (isRegularFile(folder / name))
            return folder / name;
    return std::nullopt;
}

std::optional<fs::path> pickIcon(IconRole role, const fs::path& folder) {
    static const std::vector<std::string> systemNames{"DH0_Disk.info", "SystemDisk/disk.info",
                                                      "DH0/Disk.info", "Disk.info"};
    static const std::vector<std::string> workNames{"DH1_Disk.info", "WorkDisk/disk.info", "DH1/Disk.info"};
    static const std::vector<std::string> bootNames{"SD0_Disk.info", "Emu68BootDisk/disk.info",
                                                    "WorkDisk/disk.info", "SD0/Disk.info"};
    const auto& names = role == IconRole::system ? systemNames
                        : role == IconRole::work ? workNames
                                                 : bootNames;
    if (auto found = firstExistingFile(names, folder))
        return found;

    const auto files = filesBelow(folder);
    // The system role skips this search, and the pattern search below does not pick the file for
    // it either: "def_harddisk.info" ends in "disk.info" but holds neither "dh0" nor "system".
    if (role != IconRole::system)
        if (auto found =
                firstNamed(files, [](const std::string& name) { return name == "def_harddisk.info"; }))
            return found;
    const auto [first, second] = role == IconRole::system ? std::pair{"dh0", "system"}
                                 : role == IconRole::work ? std::pair{"dh1", "work"}
                                                          : std::pair{"sd0", "boot"};
    // For the work role "DH1_MyDisk.info" fits, by its ending and "dh1". "Work/disk.info" does
    // not, as the role has to show in the file name itself.
    if (auto found = firstNamed(files, [&](const std::string& name) {
            return name.ends_with("disk.info") &&
                   (name.find(first) != std::string::npos || name.find(second) != std::string::npos);
        }))
        return found;
    // The system role has already tried this name as the last of its fixed names. For the others
    // it comes last, so that an icon naming their role is preferred.
    if (role != IconRole::system && isRegularFile(folder / "Disk.info"))
        return folder / "Disk.info";
    return std::nullopt;
}

// Both candidates are extracted to the same target, and the second is tried only when the first
// cannot be extracted. The tag keeps the copies of different callers apart; the returned file
// stays in the staging folder for the caller to use.
std::optional<fs::path> systemHarddiskIcon(FullBuildContext& context, const std::string& tag) {
    const fs::path target = context.stageDir / (tag + "-system-harddisk.info");
    for (const char* path : {"Prefs/Env-Archive/Sys/def_harddisk.info", "Disk.info"})
        if (context.fs().extractFile(context.bootPart, path, target))
            return target;
    return std::nullopt;
}

void installVolumeIcon(FullBuildContext& context, const fs::path& source, const Geometry& geometry,
                       const VolumeTarget& target) {
    // The random part keeps this copy apart from others staged from a source of the same name.
    const fs::path staged =
        context.stageDir / ("icon-" + source.filename().string() + "." + Uuid::random().text() + ".info");
    std::error_code ec;
    DiskKit::copyHostFile(source, staged, fs::copy_options::overwrite_existing, ec);
    // A disk that failed or is full while the copy was made ends the build, as the source icon
    // and the staging folder are then in doubt too; any other failure only loses the geometry.
    if (ec && DiskKit::isDiskFaultError(ec.value()))
        throw fs::filesystem_error("cannot stage the volume icon", source, staged, ec);
    if (ec)
        context.warnInfo(localized("Disk icons: cannot stage %@ (%@); installing it without its layout",
                                   {source.string(), ec.message()}));
    // The geometry is tried only on a copy made without error. When it is refused the untouched
    // source is installed, so a staged file that was perhaps changed in part never reaches the
    // volume.
    const bool patched = !ec && applyIconGeometry(staged, "1", geometry);
    const fs::path& chosen = patched ? staged : source;
    try {
        if (target.partition) {
            StepFiles::writeBack(context, chosen, *target.partition, "Disk.info");
        } else {
            DiskKit::FAT32Volume::open(context.imageURL, 0, false)->copyFromHost(chosen, "Disk.info");
        }
    } catch (...) {
        // The staged copy is removed before the same exception goes on to the caller, as the
        // removal after the try block is not reached then.
        EngineFS::removeHostItem(staged);
        throw;
    }
    EngineFS::removeHostItem(staged);
}

} // namespace BuildKit::DiskIcons
