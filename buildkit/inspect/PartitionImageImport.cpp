/*
 * Turns the partitions of an Amiga disk image or card into rows of a build configuration.
 * candidates() walks the partition tables and makes one Candidate per partition, which is either
 * usable or carries the reason why it cannot be imported. row() builds a layout row from a
 * candidate, and importPartitions and setPartitionImageSource bring such rows into the
 * configuration. The other editing functions work on rows already there. Whatever adds or removes
 * rows ends by renaming the whole list by position.
 */
#include "buildkit/inspect/PartitionImageImport.hpp"

#include <algorithm>

#include "buildkit/inspect/KickstartCompatibility.hpp"
#include "buildkit/model/BlankPartitionSources.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/model/TextTrim.hpp"
#include "diskkit/device/AmigaText.hpp"
#include "diskkit/open/OpenAmigaVolume.hpp"
#include "diskkit/partitions/DiskImage.hpp"

namespace BuildKit::PartitionImageImport {

using DiskKit::AmigaLinkKind;
using DiskKit::AmigaVolumeOperations;
using DiskKit::BlockDevice;
using DiskKit::PartitionBlock;

// The text is built here and kept, since what() hands out a pointer into it. It shows only the
// file name, while path() keeps the full path.
ImportError::ImportError(std::string path) : path_(std::move(path)) {
    message_ = localized("%@ has no Amiga partition table (RDB).",
                         {std::filesystem::path(path_).filename().string()});
}

namespace {

// Being a std::exception, it ends in the handler in candidates(), which puts its text after
// "cannot be read: ". That is why the messages start in lower case.
class TreeLimitError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Adds to one shared total while it descends, so the entry cap holds for the whole tree and not
// per folder. The root has depth 0, so depth 256 is still listed and 257 throws.
void measureDirectory(AmigaVolumeOperations& volume, const std::string& path, int64_t depth,
                      Measurement& totals) {
    if (depth > maxTreeDepth)
        throw TreeLimitError(
            localized("its folders are nested more than %lld deep", {static_cast<long long>(maxTreeDepth)}));
    for (const auto& entry : volume.listEntries(path)) {
        // Skipped before counting, so such links are neither entries nor followed; a link to a
        // directory could lead back to an ancestor.
        if (entry.link == AmigaLinkKind::soft || entry.link == AmigaLinkKind::hardDirectory)
            continue;
        // Counted first and compared after, so exactly 2,000,000 entries pass and the next one
        // throws.
        if (++totals.entryCount > maxTreeEntries)
            throw TreeLimitError(localized("it holds more than %lld files and folders",
                                           {static_cast<long long>(maxTreeEntries)}));
        // The length is taken in Latin-1 bytes, as Amiga volumes store names, so an accented
        // letter counts once. Classic FFS names end at 30.
        if (DiskKit::amigaLatin1Bytes(entry.name).size() > 30)
            ++totals.longNameCount;
        // The root's path is empty and its entries get no leading slash: "S", then "S/Tools". File
        // sizes are added with an overflow check, so absurd sizes on a damaged volume raise an
        // error and do not wrap the total.
        if (entry.isDirectory)
            measureDirectory(volume, path.empty() ? entry.name : path + "/" + entry.name, depth + 1, totals);
        else if (__builtin_add_overflow(totals.contentBytes, entry.byteSize, &totals.contentBytes))
            throw TreeLimitError(localized("its files are larger than a volume can be"));
    }
}

// Accepts DOS\0 to DOS\7 except DOS\4, and PFS or PDS with a last byte of 1 to 3.
// Candidate::fileSystem() tests the same PFS and PDS range, so the two must change together.
bool isReadable(uint32_t dosType) {
    if (dosType >= 0x444F5300 && dosType <= 0x444F5307)
        return dosType != 0x444F5304;
    const uint32_t last = dosType & 0xFF;
    return ((dosType & 0xFFFFFF00) == 0x50465300 || (dosType & 0xFFFFFF00) == 0x50445300) && last >= 1 &&
           last <= 3;
}

// Borrows a temporary PartitionImageSource so that the estimate uses the same calculation as a
// finished row. The block sizes must match the ones row() sets.
int64_t footprint(int64_t contentBytes, int64_t entryCount, AmigaFileSystem fs) {
    PartitionImageSource source;
    source.contentBytes = contentBytes;
    source.entryCount = entryCount;
    return source.footprintBytes(fs == AmigaFileSystem::pfs3 ? 512 : 2048);
}

// Overwrites the name of every row, imported or not. The name a partition had in its image
// survives in imageSource->partitionName.
void renumber(BuildConfiguration& configuration, const Naming& naming) {
    auto& partitions = configuration.partitions.amigaPartitions;
    for (size_t k = 0; k < partitions.size(); ++k)
        partitions[k].name = naming(configuration.hardware.targetPlatform, int64_t(k));
}

// Null for an index out of range, which callers take as nothing to do. The pointer holds only
// until the partition list changes.
AmigaPartition* at(BuildConfiguration& configuration, int64_t index) {
    auto& partitions = configuration.partitions.amigaPartitions;
    return index < 0 || index >= int64_t(partitions.size()) ? nullptr : &partitions[size_t(index)];
}

} // namespace

// The upper three bytes become characters and the lowest a decimal number: 0x444F5303 gives D, O,
// S and then 3.
std::string dosTypeName(uint32_t dosType) {
    std::string name;
    for (int shift = 24; shift >= 8; shift -= 8) {
        const auto c = static_cast<unsigned char>((dosType >> shift) & 0xFF);
        name.push_back(c >= 0x20 && c <= 0x7E ? char(c) : '?');
    }
    return name + "\\" + std::to_string(dosType & 0xFF);
}

std::string Candidate::dosTypeName() const {
    return PartitionImageImport::dosTypeName(dosType);
}

// Everything that is not PFS, PDS, DOS\0 or DOS\1 ends as ffsIntl, even types that cannot be read,
// so the answer means something only for importable candidates.
AmigaFileSystem Candidate::fileSystem() const {
    const uint32_t prefix = dosType & 0xFFFFFF00;
    const uint32_t last = dosType & 0xFF;
    if ((prefix == 0x50465300 || prefix == 0x50445300) && last >= 1 && last <= 3)
        return AmigaFileSystem::pfs3;
    if (dosType == 0x444F5300 || dosType == 0x444F5301)
        return AmigaFileSystem::ffs;
    return AmigaFileSystem::ffsIntl;
}

Measurement measure(AmigaVolumeOperations& volume) {
    Measurement totals;
    measureDirectory(volume, "", 0, totals);
    return totals;
}

std::vector<Candidate> candidates(const std::filesystem::path& image) {
    BlockDevice device(image, 512, true);
    return candidates(device, image.string(), true);
}

// A partition with a problem stays in the list with its reason; only unreadable tables or an empty
// list throw. The first reason found wins, as each later check runs only while none is set.
std::vector<Candidate> candidates(BlockDevice& device, const std::string& sourceName, bool measuring) {
    std::optional<DiskKit::DiskTables> tables;
    try {
        tables = DiskKit::DiskImage::walk(device, true);
    } catch (const DiskKit::AmigaDiskError&) {
        throw ImportError(sourceName); // not even its first block can be read
    }
    const auto& slices = tables->slices;
    std::vector<Candidate> result;
    for (size_t k = 0; k < slices.size(); ++k) {
        const int64_t slice = slices[k].startLBA;
        for (const auto& found : slices[k].partitions) {
            const PartitionBlock& block = found.block;
            Candidate c;
            c.partitionName = block.driveName;
            // With a single slice both fields stay empty and id() is the bare name. With more, two
            // slices may each have a DH0, and the start sector tells them apart.
            if (slices.size() >= 2) {
                c.sliceStartLBA = slice;
                c.sliceNumber = int64_t(k) + 1;
            }
            c.dosType = block.dosType;
            c.bootable = block.isBootable();
            c.bootPriority = block.bootPriority;
            c.noMount = block.noMount();
            c.isUnlinked = found.unlinked;
            if (found.range)
                c.sizeBytes = found.range->size();
            else
                c.unsupportedReason = localized("cannot be read: %@", {std::string(found.unplaced->what())});
            if (!c.unsupportedReason && c.sizeBytes <= 0)
                c.unsupportedReason =
                    localized("cannot be read: %@", {localized("its cylinder range is empty")});
            // Tested ahead of the general check so that SFS gets its own message.
            if (!c.unsupportedReason && (block.dosType & 0xFFFFFF00) == 0x53465300)
                c.unsupportedReason = localized("SmartFilesystem (SFS) partitions cannot be read yet");
            else if (!c.unsupportedReason && !isReadable(block.dosType))
                c.unsupportedReason = localized("%@ partitions cannot be read", {dosTypeName(block.dosType)});
            if (!c.unsupportedReason && measuring) {
                try {
                    // The caller owns the device, so the deleter does nothing. The volume that
                    // shares it is gone by the end of this try block.
                    std::shared_ptr<BlockDevice> shared(&device, [](BlockDevice*) {});
                    auto volume = DiskKit::openAmigaVolume(shared, block.driveName, slice, c.isUnlinked);
                    const std::string volumeName = volume->volumeInfo().volumeName;
                    const auto totals = measure(*volume);
                    c.volumeName = volumeName;
                    c.contentBytes = totals.contentBytes;
                    c.entryCount = totals.entryCount;
                    c.longNameCount = totals.longNameCount;
                    c.system = KickstartCompatibility::facts(*volume);
                } catch (const std::exception& e) {
                    // One damaged volume must not cost the user the rest of the list. The figures
                    // are cleared because the error may come from the system facts, after the
                    // totals were already stored.
                    c.unsupportedReason = localized("cannot be read: %@", {std::string(e.what())});
                    c.volumeName.clear();
                    c.contentBytes = c.entryCount = c.longNameCount = 0;
                    c.system.reset();
                }
            }
            result.push_back(std::move(c));
        }
    }
    if (result.empty())
        throw ImportError(sourceName);
    return result;
}

AmigaPartition row(const Candidate& candidate, const std::string& imagePath) {
    const AmigaFileSystem fs = candidate.fileSystem();
    std::string label = candidate.volumeName;
    // A colon ends the volume part of an Amiga path and cannot be in a label. If nothing is left,
    // the partition name serves.
    std::erase(label, ':');
    if (label.empty())
        label = candidate.partitionName;
    // The size is estimated from the contents, not from the source partition, so a large but
    // nearly empty partition gives a small row.
    AmigaPartition p =
        AmigaPartition::make(candidate.partitionName, label,
                             BlankPartitionSources::estimatedAutoSizeMiB(
                                 fs, footprint(candidate.contentBytes, candidate.entryCount, fs)),
                             fs, candidate.bootable, candidate.bootPriority, false, std::nullopt, true);
    p.blockSize = fs == AmigaFileSystem::pfs3 ? 512 : 2048;
    if (candidate.noMount)
        p.noMount = true;
    PartitionImageSource source;
    source.imagePath = imagePath;
    source.partitionName = candidate.partitionName;
    source.volumeName = candidate.volumeName;
    source.dosType = candidate.dosType;
    source.contentBytes = candidate.contentBytes;
    source.entryCount = candidate.entryCount;
    source.system = candidate.system;
    source.longNameCount = candidate.longNameCount;
    source.sourceSizeBytes = candidate.sizeBytes;
    source.sliceStartLBA = candidate.sliceStartLBA;
    p.imageSource = std::move(source);
    return p;
}

void importPartitions(BuildConfiguration& configuration, const std::vector<Candidate>& candidates,
                      const std::string& imagePath, const Naming& naming) {
    // Collected before the layout is touched, so a list without importable candidates changes
    // nothing.
    std::vector<AmigaPartition> rows;
    for (const auto& c : candidates)
        if (c.isImportable())
            rows.push_back(row(c, imagePath));
    if (rows.empty())
        return;
    auto& layout = configuration.partitions.amigaPartitions;
    // In a blank build, a first row with neither image nor folder gives way to the first bootable
    // import. Without a bootable one it stays.
    if (configuration.build.mode == BuildMode::buildBlank && !layout.empty() && !layout.front().imageSource &&
        trimmed(layout.front().sourceDirectoryPath.value_or(""), TrimSet::spacesAndNewlines).empty()) {
        const auto bootable =
            std::find_if(rows.begin(), rows.end(), [](const AmigaPartition& r) { return r.bootable; });
        if (bootable != rows.end()) {
            layout.front() = std::move(*bootable);
            rows.erase(bootable);
        }
    }
    // A last row that takes the remaining space must stay last: rows A and B put into [System,
    // Rest] give [System, A, B, Rest].
    const auto where = !layout.empty() && layout.back().usesRemainingSpace ? layout.end() - 1 : layout.end();
    layout.insert(where, rows.begin(), rows.end());
    renumber(configuration, naming);
}

void setPartitionImageSource(BuildConfiguration& configuration, int64_t index, const Candidate& candidate,
                             const std::string& imagePath) {
    auto* p = at(configuration, index);
    if (!p || !candidate.isImportable())
        return;
    // A full row is built for its label and source alone; the row keeps its own name, file system
    // and boot settings.
    const AmigaPartition made = row(candidate, imagePath);
    p->imageSource = made.imageSource;
    p->sourceDirectoryPath.reset();
    p->label = made.label;
    if (!p->usesRemainingSpace)
        p->autoSizeFromSource = true;
}

// A folder replaces the image source, but a blank or absent path clears only the folder and leaves
// an image source in place.
void setPartitionSourceFolder(BuildConfiguration& configuration, int64_t index,
                              std::optional<std::string> path) {
    auto* p = at(configuration, index);
    if (!p)
        return;
    const std::string folder = trimmed(path.value_or(""), TrimSet::spacesAndNewlines);
    if (folder.empty()) {
        p->sourceDirectoryPath.reset();
        return;
    }
    p->sourceDirectoryPath = folder;
    p->imageSource.reset();
}

bool setPartitionSizeToSource(BuildConfiguration& configuration, int64_t index) {
    auto* p = at(configuration, index);
    if (!p || !p->imageSource || p->imageSource->sourceSizeBytes.value_or(0) <= 0)
        return false;
    const int64_t minimum = BlankPartitionSources::minimumMiB(*p->imageSource, p->fileSystem());
    const int64_t sourceBytes = *p->imageSource->sourceSizeBytes;
    // Rounds up without adding first, which could overflow: 1048577 bytes give 1 + 1 = 2 MiB.
    const int64_t sourceMiB = sourceBytes / 1048576 + (sourceBytes % 1048576 ? 1 : 0);
    p->sizeMiB = std::max(minimum, sourceMiB);
    // Both flags must go, or the row would not count as having a fixed size. The image grows last,
    // when the new size is set.
    p->autoSizeFromSource = false;
    p->usesRemainingSpace = false;
    configuration.growImageSizeToFitPartitions();
    return true;
}

std::vector<std::pair<std::string, std::vector<AmigaPartition>>>
importedSystems(const BuildConfiguration& configuration) {
    std::vector<std::pair<std::string, std::vector<AmigaPartition>>> groups;
    for (const auto& p : configuration.partitions.amigaPartitions) {
        std::optional<std::string> image;
        // The explicit owner goes before the row's own source; "*" names no single image and falls
        // through to the source. Rows with neither are left out.
        if (p.belongsToImagePath && *p.belongsToImagePath != "*")
            image = p.belongsToImagePath;
        else if (p.imageSource)
            image = p.imageSource->imagePath;
        if (!image)
            continue;
        auto group =
            std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == *image; });
        if (group == groups.end())
            groups.emplace_back(*image, std::vector<AmigaPartition>{p});
        else
            group->second.push_back(p);
    }
    return groups;
}

void removeImportedSystem(BuildConfiguration& configuration, const std::string& imagePath,
                          const Naming& naming) {
    std::erase_if(configuration.partitions.amigaPartitions, [&](const AmigaPartition& p) {
        // Either match is enough, so rows that merely belong to the image go with it. An empty
        // belongsToImagePath never equals a path.
        return (p.imageSource && p.imageSource->imagePath == imagePath) || p.belongsToImagePath == imagePath;
    });
    renumber(configuration, naming);
}

void clearPartitionImageSource(BuildConfiguration& configuration, int64_t index) {
    if (auto* p = at(configuration, index)) {
        p->imageSource.reset();
        // Without a source there is nothing to size from; the current size stays.
        p->autoSizeFromSource = false;
    }
}

} // namespace BuildKit::PartitionImageImport
