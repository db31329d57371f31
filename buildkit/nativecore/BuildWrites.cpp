#include "buildkit/nativecore/BuildWrites.hpp"

#include <algorithm>
#include <set>
#include <string>
#include <system_error>

#include "buildkit/model/CheckedMath.hpp"
#include "buildkit/nativecore/BuildOwnFiles.hpp"
#include "diskkit/archives/LHAArchive.hpp"
#include "diskkit/archives/ZipCryptoArchive.hpp"
#include "diskkit/fat32/FAT32Formatter.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"
#include "diskkit/formats/HostFile.hpp"

namespace BuildKit {

namespace fs = std::filesystem;

namespace {

// The folders an archive's member paths lie in ("a/b/c" lies in "a" and "a/b").
void addFoldersOf(const std::string& path, std::set<std::string>& folders) {
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
        folders.insert(path.substr(0, slash));
}

} // namespace

int64_t hostFileBytes(const fs::path& file) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    return ec ? 0 : int64_t(std::min<uintmax_t>(size, INT64_MAX / 4));
}

std::vector<ListedFile> floppyFiles(const fs::path& adf, int64_t* folders) {
    std::vector<ListedFile> files;
    int64_t found = 0;
    try {
        // A drawer met again is passed over, as the unpacking passes over it.
        DiskKit::FFSFileSystem::openADF(adf, true)->walkEntries(
            "",
            [&](const std::string& path, const DiskKit::FFSEntry& entry) {
                if (entry.kind == DiskKit::FFSEntry::Kind::directory)
                    ++found;
                else
                    files.push_back({path, entry.byteSize});
            },
            true);
    } catch (const std::exception&) {
        // What could be listed before the disk failed is what the build could unpack of it.
    }
    if (folders)
        *folders = found;
    return files;
}

void WrittenFiles::addFile(int64_t bytes) {
    fileBytes.push_back(std::max<int64_t>(bytes, 0));
}

void WrittenFiles::add(const WrittenFiles& other) {
    fileBytes.insert(fileBytes.end(), other.fileBytes.begin(), other.fileBytes.end());
    folders = saturatingAdd(folders, other.folders);
}

void WrittenFiles::addTree(const fs::path& folder, const BuildOwnFiles* own) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        std::error_code entryError;
        if (it->is_symlink(entryError))
            continue;
        if (own && own->contains(it->path())) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_directory(entryError)) {
            ++folders;
        } else if (it->is_regular_file(entryError)) {
            const auto size = it->file_size(entryError);
            if (!entryError)
                addFile(int64_t(std::min<uintmax_t>(size, INT64_MAX / 4)));
        }
    }
}

void WrittenFiles::addArchive(const fs::path& archive) {
    try {
        const DiskKit::LHAArchive lha(archive);
        std::set<std::string> memberFolders;
        for (const auto& member : lha.members()) {
            if (member.isDirectory) {
                memberFolders.insert(member.path);
                continue;
            }
            addFile(member.originalSize);
            addFoldersOf(member.path, memberFolders);
        }
        folders = saturatingAdd(folders, int64_t(memberFolders.size()));
    } catch (const std::exception&) {
        addFile(saturatingMul(hostFileBytes(archive), 2));
    }
}

std::vector<ListedFile> archiveFiles(const fs::path& archive, int64_t* folders) {
    std::vector<ListedFile> files;
    std::set<std::string> memberFolders;
    try {
        const DiskKit::LHAArchive lha(archive);
        for (const auto& member : lha.members()) {
            if (member.isDirectory) {
                memberFolders.insert(member.path);
                continue;
            }
            files.push_back({member.path, member.originalSize});
            addFoldersOf(member.path, memberFolders);
        }
    } catch (const std::exception&) {
        files.clear();
        memberFolders.clear();
    }
    if (folders)
        *folders = int64_t(memberFolders.size());
    return files;
}

void WrittenFiles::addZip(const fs::path& archive) {
    try {
        const auto data = DiskKit::readHostFile(archive);
        if (!data)
            return;
        const DiskKit::ZipCryptoArchive zip(*data);
        std::set<std::string> memberFolders;
        for (const auto& entry : zip.entries()) {
            std::string path = entry.name;
            while (!path.empty() && path.back() == '/')
                path.pop_back();
            if (entry.isDirectory) {
                memberFolders.insert(path);
                continue;
            }
            addFile(entry.uncompressedSize);
            addFoldersOf(path, memberFolders);
        }
        folders = saturatingAdd(folders, int64_t(memberFolders.size()));
    } catch (const std::exception&) {
        addFile(saturatingMul(hostFileBytes(archive), 2));
    }
}

void WrittenFiles::addFloppy(const fs::path& adf) {
    int64_t diskFolders = 0;
    for (const auto& file : floppyFiles(adf, &diskFolders))
        addFile(file.bytes);
    folders = saturatingAdd(folders, diskFolders);
}

int64_t WrittenFiles::bytes() const {
    int64_t sum = 0;
    for (const int64_t bytes : fileBytes)
        sum = saturatingAdd(sum, bytes);
    return sum;
}

int64_t BuildWrites::systemFileBytes(const std::string& name) const {
    std::string lower = name;
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    int64_t largest = 0;
    for (const auto& file : systemListing) {
        const size_t slash = file.path.rfind('/');
        if (file.path.compare(slash == std::string::npos ? 0 : slash + 1, std::string::npos, lower) == 0)
            largest = std::max(largest, file.bytes);
    }
    return largest;
}

void BuildWrites::smallFiles(int64_t count) {
    for (int64_t i = 0; i < count; ++i)
        image.addFile(smallFileBytes);
}

void BuildWrites::addScratch(WrittenFiles files) {
    if (!files.empty())
        scratch.push_back(std::move(files));
}

namespace {

// Host blocks that `bytes` written in one piece touch, starting on any 512-byte sector.
int64_t runHostBlocks(int64_t bytes, int64_t hostBlock) {
    if (bytes <= 0)
        return 0;
    return ceilDiv(saturatingAdd(bytes, hostBlock - std::min<int64_t>(512, hostBlock)), hostBlock);
}

// Host blocks of a file of `bytes` on a volume of `block`. On FFS its header and data blocks lie
// together (the filesystem allocates a file's blocks after its header), each extension block
// apart; PFS3 keeps no header by the data, and the file's entry and anode are counted apart.
int64_t fileHostBlocks(int64_t bytes, int64_t block, bool pfs3, int64_t hostBlock) {
    const int64_t dataBlocks = ceilDiv(bytes, block);
    if (pfs3)
        return runHostBlocks(saturatingMul(dataBlocks, block), hostBlock);
    const int64_t perTable = block / 4 - 56;
    const int64_t extensions = dataBlocks > perTable ? ceilDiv(dataBlocks - perTable, perTable) : 0;
    return saturatingAdd(runHostBlocks(saturatingMul(1 + dataBlocks, block), hostBlock), extensions);
}

// What formatting writes: the boot blocks with the bitmap blocks and their extension blocks after
// them in one stretch (as the formatter lays them out), and the root block in the middle, apart. A
// file's run that the root block splits touches one host block more.
int64_t formattingHostBlocks(const NativeBuildCore::Partition& partition, int64_t hostBlock) {
    const int64_t block = partition.blockBytes();
    const int64_t blocks = partition.resolvedBytes / block;
    const int64_t bitmapBlocks = ceilDiv(blocks, (block / 4 - 1) * 32);
    if (partition.fsType == "Pfs3") {
        // The reserved area at the start: boot and root blocks, the root's extension, the bitmap
        // of the data blocks and its index, in one stretch; the directory and anode blocks are
        // counted by file.
        return runHostBlocks(4 * block + ceilDiv(blocks, 8) + 64 * 1024, hostBlock) + 8;
    }
    const int64_t bitmapExtensions = bitmapBlocks > 25 ? ceilDiv(bitmapBlocks - 25, block / 4 - 1) : 0;
    return runHostBlocks((2 + bitmapBlocks + bitmapExtensions) * block, hostBlock) + 2;
}

// The rigid disk block, the partition blocks and the filesystem handler in load-segment blocks
// written at the start of the disk: a megabyte holds any handler the build installs.
constexpr int64_t rigidDiskAreaBytes = 1 << 20;

// What the build writes beside the image into its folder: the lock file and the emulator's
// configurations.
constexpr int64_t besideTheImageHostBlocks = 8;

// The space a directory entry takes on FAT32 with its long name (up to 64 characters: five
// long-name entries and the short one).
constexpr int64_t fatEntryBytes = 6 * 32;

// A FAT32 partition as the formatter writes it: the reserved sectors, both tables and the root
// folder's cluster in one stretch of zeros and headers.
int64_t fatFormattingHostBlocks(int64_t partitionBytes, int64_t hostBlock) {
    const auto layout = DiskKit::FAT32Formatter::layout(partitionBytes, 0);
    const int64_t sectors = int64_t(DiskKit::FAT32Formatter::reservedSectorCount) +
                            2 * int64_t(layout.sectorsPerFAT) + int64_t(layout.sectorsPerCluster);
    return runHostBlocks(sectors * 512, hostBlock);
}

// The files and folders of the boot partition, each file in whole clusters in one run, each
// folder a cluster of its own, and the entries that grow a folder past its first cluster.
int64_t fatFilesHostBlocks(const WrittenFiles& files, int64_t partitionBytes, int64_t hostBlock) {
    const auto layout = DiskKit::FAT32Formatter::layout(partitionBytes, 0);
    const int64_t cluster = int64_t(layout.sectorsPerCluster) * 512;
    int64_t blocks = 0;
    for (const int64_t bytes : files.fileBytes)
        blocks =
            saturatingAdd(blocks, runHostBlocks(saturatingMul(ceilDiv(bytes, cluster), cluster), hostBlock));
    const int64_t entries = int64_t(files.fileBytes.size()) + files.folders;
    const int64_t clusterRuns = files.folders + ceilDiv(saturatingMul(entries, fatEntryBytes), cluster);
    return saturatingAdd(blocks, saturatingMul(clusterRuns, runHostBlocks(cluster, hostBlock)));
}

// Host blocks of files and folders in a folder of the host: each file in whole blocks, each
// folder (or link) a block.
int64_t hostFilesBlocks(const WrittenFiles& files, int64_t hostBlock) {
    int64_t blocks = files.folders;
    for (const int64_t bytes : files.fileBytes)
        blocks = saturatingAdd(blocks, ceilDiv(bytes, hostBlock));
    return blocks;
}

// The build's own folders in the temporary folder (its stage, its sub-folders, the package
// staging) with their lock files.
constexpr int64_t temporaryFolderHostBlocks = 16;

} // namespace

// How far above: a 2 GB image with 1500 files of 0 bytes to 1 MB (212 MB of data) takes 217.0 MB
// on a tmpfs of 4 KB blocks, and the bound is 226.9 MB, 5 % more; the same image with 2000
// files of one byte takes 8.9 MB, and the bound is 18.8 MB: a file of one host block may lie across
// two, and is counted so.
int64_t BuildWrites::imageBytes(int64_t hostBlock) const {
    hostBlock = std::max<int64_t>(hostBlock, 512);
    // The kinds of volume on the image: block size, and PFS3 or not.
    std::vector<std::pair<int64_t, bool>> volumes;
    int64_t hostBlocks = runHostBlocks(rigidDiskAreaBytes, hostBlock) + besideTheImageHostBlocks;
    for (const auto& partition : partitions) {
        hostBlocks = saturatingAdd(hostBlocks, formattingHostBlocks(partition, hostBlock));
        const std::pair<int64_t, bool> volume{partition.blockBytes(), partition.fsType == "Pfs3"};
        if (std::find(volumes.begin(), volumes.end(), volume) == volumes.end())
            volumes.push_back(volume);
    }
    if (volumes.empty())
        volumes.emplace_back(512, false);
    const bool pfs3 = std::any_of(volumes.begin(), volumes.end(), [](const auto& v) { return v.second; });
    // A file may go onto any partition: it is counted on the volume that takes the most.
    int64_t files = 0;
    for (const int64_t bytes : image.fileBytes) {
        int64_t most = 0;
        for (const auto& [block, isPfs3] : volumes)
            most = std::max(most, fileHostBlocks(bytes, block, isPfs3, hostBlock));
        files = saturatingAdd(files, most);
    }
    // A folder is a block of its own; a copied image's entries each a run of their own.
    const int64_t largestBlock = std::max_element(volumes.begin(), volumes.end())->first;
    hostBlocks = saturatingAdd(hostBlocks, saturatingAdd(files, image.folders));
    hostBlocks = saturatingAdd(
        hostBlocks,
        ceilDiv(saturatingAdd(copiedBytes, saturatingMul(copiedEntries, largestBlock)), hostBlock));
    hostBlocks = saturatingAdd(hostBlocks, saturatingMul(2, copiedEntries));
    // PFS3 keeps a file's or folder's entry and its anode in blocks of the reserved area, which
    // fill one after another: at most a block's worth for each.
    if (pfs3) {
        const auto entries = saturatingAdd(int64_t(image.fileBytes.size()), image.folders);
        hostBlocks = saturatingAdd(hostBlocks,
                                   runHostBlocks(saturatingMul(entries, 512), hostBlock) + entries / 64 + 8);
    }
    // A card's partition table, its FAT32 partitions as formatted and the boot partition's files.
    if (!fatPartitions.empty()) {
        hostBlocks = saturatingAdd(hostBlocks, 1);
        for (const int64_t bytes : fatPartitions)
            hostBlocks = saturatingAdd(hostBlocks, fatFormattingHostBlocks(bytes, hostBlock));
        hostBlocks = saturatingAdd(hostBlocks, fatFilesHostBlocks(fat, fatPartitions.front(), hostBlock));
    }
    return saturatingMul(hostBlocks, hostBlock);
}

int64_t BuildWrites::temporaryBytes(int64_t hostBlock) const {
    hostBlock = std::max<int64_t>(hostBlock, 512);
    int64_t largestScratch = 0;
    for (const auto& files : scratch)
        largestScratch = std::max(largestScratch, hostFilesBlocks(files, hostBlock));
    const int64_t blocks = saturatingAdd(saturatingAdd(hostFilesBlocks(staged, hostBlock), largestScratch),
                                         temporaryFolderHostBlocks);
    return saturatingMul(blocks, hostBlock);
}

} // namespace BuildKit
