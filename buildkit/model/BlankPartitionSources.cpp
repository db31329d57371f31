/*
 * Works out where the content of each partition comes from, whether that source can be used and
 * how many MiB it calls for. Everything starts from assignments(), which filters the partition
 * list and keeps each position in it; autoSized() uses that position to write sizes back into a
 * copy of the list, and contentMappings() turns the strict result into build input. Image sources
 * are measured by their footprint, folders by walking them. Unusable sources surface as a
 * SourceError in strict mode. The card margin at the end is a separate lookup with no shared
 * state.
 */
#include "buildkit/model/BlankPartitionSources.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "buildkit/model/Localization.hpp"
#include "buildkit/model/TextTrim.hpp"

namespace BuildKit::BlankPartitionSources {

namespace fs = std::filesystem;

namespace {

constexpr double mebibyte = 1048576.0;

// Whole MiB rounded up, clamped to what an Int64 holds (sizes near 2^63 come only from
// damaged sources).
int64_t roundedUp(double mib) {
    // The limit 9.2e18 lies just below 2^63, so the comparison catches large values before the
    // cast, where converting an out-of-range double would be undefined. Results below 256 are
    // raised to 256.
    const double up = std::ceil(mib);
    return up >= 9.2e18 ? std::numeric_limits<int64_t>::max() : std::max<int64_t>(256, int64_t(up));
}

// Only the exact PFS3 identifier takes the PFS3 constants; any other text is sized as FFS.
AmigaFileSystem sizingFileSystem(const AmigaPartition& partition) {
    return partition.fileSystemID == "PFS3 (PDS3)" ? AmigaFileSystem::pfs3 : AmigaFileSystem::ffs;
}

// The block size passed to footprintBytes(), so the same image can have a different footprint for
// each file system.
int64_t entryBlockBytes(AmigaFileSystem fileSystem) {
    return fileSystem == AmigaFileSystem::pfs3 ? 512 : 2048;
}

} // namespace

// The message goes to the base class and comes back from what(). Kinds without a path pass "" and
// kinds without a size pass 0, so those fields carry meaning only for some kinds.
SourceError::SourceError(Kind kind, std::string name, std::string path, int64_t needed,
                         const std::string& message)
    : std::runtime_error(message), kind_(kind), partitionName_(std::move(name)), path_(std::move(path)),
      neededMiB_(needed) {}

SourceError SourceError::missingAutoSizeSource(const std::string& partitionName) {
    return {Kind::missingAutoSizeSource, partitionName, "", 0,
            localized("%@ is set to auto-size, but no source directory is assigned.", {partitionName})};
}

SourceError SourceError::missingSourceDirectory(const std::string& partitionName, const std::string& path) {
    return {Kind::missingSourceDirectory, partitionName, path, 0,
            localized("Source directory for %@ is not accessible: %@", {partitionName, path})};
}

SourceError SourceError::sourceIsNotDirectory(const std::string& partitionName, const std::string& path) {
    return {Kind::sourceIsNotDirectory, partitionName, path, 0,
            localized("Source path for %@ is not a directory: %@", {partitionName, path})};
}

SourceError SourceError::missingSourceImage(const std::string& partitionName, const std::string& path) {
    return {Kind::missingSourceImage, partitionName, path, 0,
            localized("The image %@ is copied from is not accessible: %@", {partitionName, path})};
}

SourceError SourceError::partitionTooSmallForSource(const std::string& partitionName, int64_t neededMiB) {
    return {Kind::partitionTooSmallForSource, partitionName, "", neededMiB,
            localized("%@ is too small for its content; it needs at least %lld MiB.",
                      {partitionName, neededMiB})};
}

std::vector<Assignment> assignments(const std::vector<AmigaPartition>& partitions, bool strict) {
    std::vector<Assignment> result;
    for (size_t i = 0; i < partitions.size(); ++i) {
        const AmigaPartition& partition = partitions[i];
        std::error_code ec;
        // An image source takes precedence: this branch ends in `continue` or a throw on every
        // path, so a folder also set on the partition is ignored.
        if (partition.imageSource) {
            const PartitionImageSource& source = *partition.imageSource;
            // A dangling link is as missing as no file: the copy would fail on it later.
            if (source.imagePath.empty() || !fs::exists(fs::path(source.imagePath), ec)) {
                if (strict)
                    throw SourceError::missingSourceImage(partition.name, source.imagePath);
                continue;
            }
            const int64_t minimum = minimumMiB(source, sizingFileSystem(partition));
            // Only a fixed size is compared with the minimum, because a partition that takes the
            // remaining space or is auto-sized does not have its final size yet. Lenient mode
            // skips the comparison and still lists the partition.
            if (strict && !partition.usesRemainingSpace && !partition.autoSizeFromSource &&
                partition.sizeMiB < minimum)
                throw SourceError::partitionTooSmallForSource(partition.name, minimum);
            result.push_back({int64_t(i), partition.name, fs::path(source.imagePath), source.partitionName,
                              source.sliceStartLBA});
            continue;
        }
        const std::string folder = partition.sourceDirectoryPath
                                       ? trimmed(*partition.sourceDirectoryPath, TrimSet::spacesAndNewlines)
                                       : "";
        // A path of nothing but spaces or newlines counts as no folder. That is an error only when
        // the size was to come from the folder; otherwise the partition simply stays empty.
        if (folder.empty()) {
            if (strict && partition.autoSizeFromSource)
                throw SourceError::missingAutoSizeSource(partition.name);
            continue;
        }
        // With an error code, status() does not throw. A path whose status cannot be read counts
        // as not existing, so it ends in the "not accessible" case below rather than in "not a
        // directory".
        const fs::file_status status = fs::status(fs::path(folder), ec);
        if (fs::is_directory(status)) {
            result.push_back({int64_t(i), partition.name, fs::path(folder), std::nullopt, std::nullopt});
        } else if (fs::exists(status)) {
            if (strict)
                throw SourceError::sourceIsNotDirectory(partition.name, folder);
        } else if (strict) {
            throw SourceError::missingSourceDirectory(partition.name, folder);
        }
    }
    return result;
}

std::vector<AmigaPartition> autoSized(const std::vector<AmigaPartition>& partitions, bool strict) {
    std::vector<AmigaPartition> result = partitions;
    for (const Assignment& assignment : assignments(partitions, strict)) {
        // The index refers to the input list, and `result` is a copy in the same order, so it
        // addresses the same partition. Partitions without an assignment or without auto-size keep
        // the size they had.
        AmigaPartition& partition = result[size_t(assignment.index)];
        if (!partition.autoSizeFromSource)
            continue;
        const AmigaFileSystem fileSystem = sizingFileSystem(partition);
        // A folder is walked only here, after the auto-size check, so fixed-size partitions cost
        // no disk scan. The walk can throw a SourceError in lenient mode too.
        const int64_t bytes = partition.imageSource
                                  ? partition.imageSource->footprintBytes(entryBlockBytes(fileSystem))
                                  : directoryContentBytes(assignment.sourceURL);
        partition.sizeMiB = estimatedAutoSizeMiB(fileSystem, bytes);
    }
    return result;
}

std::vector<PartitionContentMapping> contentMappings(const std::vector<AmigaPartition>& partitions) {
    std::vector<PartitionContentMapping> mappings;
    for (const Assignment& a : assignments(partitions, true))
        mappings.push_back({a.partitionName, a.sourceURL.string(), a.sourcePartitionName, a.sourceSliceLBA});
    return mappings;
}

int64_t minimumMiB(const PartitionImageSource& source, AmigaFileSystem fileSystem) {
    // Adds 3 % and 16 MiB to the footprint: 500 MiB gives 515 + 16 = 531, while 100 MiB gives 119
    // and is raised to 256.
    const int64_t total = source.footprintBytes(entryBlockBytes(fileSystem));
    return roundedUp(double(total) / mebibyte * 1.03 + 16);
}

int64_t estimatedAutoSizeMiB(AmigaFileSystem fileSystem, int64_t bytes) {
    // FFS gets the larger allowance: 1000 MiB of content becomes 1100 + 64 = 1164 on PFS3 and 1150
    // + 96 = 1246 on FFS.
    const bool pfs3 = fileSystem == AmigaFileSystem::pfs3;
    return roundedUp(double(bytes) / mebibyte * (pfs3 ? 1.1 : 1.15) + (pfs3 ? 64 : 96));
}

int64_t directoryContentBytes(const fs::path& folder) {
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec);
    if (ec)
        throw SourceError::missingSourceDirectory(folder.filename().string(), folder.string());
    int64_t total = 0;
    for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
        if (ec)
            throw SourceError::missingSourceDirectory(folder.filename().string(), folder.string());
        const std::string name = it->path().filename().string();
        // Names starting with a dot are left out. For a directory, recursion must be switched off
        // before the iterator advances, or the files inside it would still be counted.
        if (!name.empty() && name[0] == '.') {
            if (it->is_directory(ec))
                it.disable_recursion_pending();
            continue;
        }
        // lstat() looks at a link itself, so symbolic links fail the regular-file test and add
        // nothing, whatever they point to.
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        // Allocated bytes, as the copy will need whole blocks; a sparse file counts what it holds.
        const int64_t size = int64_t(st.st_blocks) * 512;
        total = size > std::numeric_limits<int64_t>::max() - total ? std::numeric_limits<int64_t>::max()
                                                                   : total + size;
    }
    return total;
}

} // namespace BuildKit::BlankPartitionSources

namespace BuildKit::CardMargin {

// The sizes 8 and 256 match exactly, so 7 and 9 both fall through to 1000.
int64_t defaultMB(int64_t totalGB) {
    if (totalGB < 5)
        return 0;
    if (totalGB == 8)
        return 300;
    if (totalGB == 256)
        return 1500;
    return 1000;
}

} // namespace BuildKit::CardMargin
