#include <dirent.h>

#include "diskkit/device/HostIO.hpp"
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <system_error>

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/AmigaText.hpp"
#include "diskkit/device/FileDescriptor.hpp"
#include "diskkit/device/HostFileChange.hpp"
#include "diskkit/device/HostFolderListing.hpp"
#include "diskkit/fat32/FAT32Volume.hpp"
#include "diskkit/volume/HostCopySupport.hpp"
#include "diskkit/volume/HostFileReadAhead.hpp"

namespace DiskKit {

namespace {

void writeSkipLine(const std::string& name, const std::string& why) {
    std::string line = "disk fat copy: skipping '" + name + "': " + why + "\n";
    std::fputs(line.c_str(), stderr);
}

// Non-blocking, so a FIFO put in place of the file cannot hang the copy.
int openHostFile(const char* path) {
    return DiskKit::HostIO::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
}

struct FolderCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

enum class HostItemKind { file, folder, other };

// A folder's entries other than hidden ones, as their names and kinds: links are followed, and
// only entries the listing does not show as a plain file or folder cost a lookup.
struct HostItem {
    std::string name;
    HostItemKind kind;
};

std::vector<HostItem> listHostItems(DIR* dir, const std::filesystem::path& source) {
    std::vector<HostItem> items;
    for (HostFolderEntry& found : listHostFolder(dir, source.string())) {
        if (found.name[0] == '.')
            continue;
        HostItemKind kind = found.file     ? HostItemKind::file
                            : found.folder ? HostItemKind::folder
                                           : HostItemKind::other;
        if (kind == HostItemKind::other) {
            struct stat st {};
            if (::fstatat(::dirfd(dir), found.name.c_str(), &st, 0) == 0)
                kind = S_ISDIR(st.st_mode)   ? HostItemKind::folder
                       : S_ISREG(st.st_mode) ? HostItemKind::file
                                             : HostItemKind::other;
        }
        items.push_back({std::move(found.name), kind});
    }
    return items;
}

std::system_error readError(const std::filesystem::path& path, int err) {
    return std::system_error(err ? err : EIO, std::generic_category(), "cannot read " + path.string());
}

bool isTheImage(const struct stat& st, const BlockDevicePtr& device) {
    const auto& backing = device->backingFileID();
    return backing && backing->dev == int64_t(st.st_dev) && backing->ino == uint64_t(st.st_ino);
}

// The status of the opened host file, or nothing when it is the disk image being written. One
// open and one fstat per file: identity, type and size come from the descriptor, not from
// separate lookups of the path.
std::optional<struct stat> hostFileStatus(int fd, const std::filesystem::path& path,
                                          const BlockDevicePtr& device) {
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0)
        throw readError(path, errno);
    if (!S_ISREG(st.st_mode))
        throw std::system_error(EINVAL, std::generic_category(),
                                "cannot read " + path.string() + ": not a regular file");
    if (isTheImage(st, device))
        return std::nullopt;
    return st;
}

// Host files pass through a buffer of this size on their way to the volume; a watched copy tells
// its progress once per buffer, the step every host copy tells it at.
constexpr size_t copyBufferBytes = size_t{1} << 20;
static_assert(copyBufferBytes == static_cast<size_t>(kCopyReadProgressStep));

// Fills `buffer` from `fd`; less than copyBufferBytes only at the end of the file. A short read
// that brings exactly the `left` bytes the file was measured to hold ends it without another
// read (most files are read in one call); any other short read reads on until the end.
size_t readUpTo(int fd, uint8_t* buffer, uint64_t left, const std::string& path) {
    size_t have = 0;
    while (have < copyBufferBytes) {
        const ssize_t n = DiskKit::HostIO::read(fd, buffer + have, copyBufferBytes - have);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw readError(path, errno);
        if (n == 0)
            break;
        have += size_t(n);
        if (have < copyBufferBytes && have == left)
            break;
    }
    return have;
}

} // namespace

void FAT32Volume::copyFromHost(const std::filesystem::path& source, const std::string& destination,
                               const CopyReadProgress& onWritten) {
    const FileDescriptor fd(openHostFile(source.c_str()));
    const std::optional<struct stat> status = hostFileStatus(fd.get(), source, fat_->device());
    if (!status) {
        writeSkipLine(source.filename().string(), "it is the disk image being written");
        return;
    }
    const auto components = splitPathComponents(destination);
    if (components.empty())
        return;
    requireWritable();
    validateFAT32Name(components.back());
    const std::vector<std::string> parentComponents(components.begin(), components.end() - 1);
    Directory parent = loadDirectoryToWrite(directoryCluster(parentComponents));
    if (const FAT32SlotEntry* existing = findSlot(parent, components.back());
        existing && existing->entry.isDirectory)
        throw AmigaDiskError::notAFile(joinPathComponents(components, components.size()));
    // A failed read leaves nothing to undo on the device: the chain's entries are not written yet.
    placeFile(parent, writeHostData(fd.get(), *status, components.back(), source.string(), onWritten),
              components);
    commit();
}

FAT32Volume::PendingFile FAT32Volume::writeHostData(int fd, const struct stat& opened,
                                                    const std::string& name, const std::string& path,
                                                    const CopyReadProgress& onWritten) {
    const int64_t expectedSize = int64_t(opened.st_size);
    constexpr uint64_t largestFile = 0xFFFFFFFFull;
    if (uint64_t(expectedSize) > largestFile)
        throw AmigaDiskError::fileTooLarge(path, expectedSize, int64_t(largestFile));
    const int64_t bpc = fat_->bytesPerCluster();
    // Allocated for the measured size at once, so the file stays in one piece when it can.
    const int64_t planned = (expectedSize + bpc - 1) / bpc;
    std::vector<uint32_t> chain;
    if (planned > 0)
        chain = fat_->allocateClusters(planned, std::nullopt);
    if (!copyBuffer_)
        copyBuffer_ = std::make_unique_for_overwrite<uint8_t[]>(copyBufferBytes);
    uint64_t total = 0;
    try {
        for (;;) {
            const uint64_t left = total < uint64_t(expectedSize) ? uint64_t(expectedSize) - total : 0;
            const size_t have = readUpTo(fd, copyBuffer_.get(), left, path);
            if (have == 0)
                break;
            if (total + have > largestFile)
                throw AmigaDiskError::fileTooLarge(path, int64_t(total + have), int64_t(largestFile));
            const size_t from = size_t(total / uint64_t(bpc));
            const size_t needed = size_t((total + have + uint64_t(bpc) - 1) / uint64_t(bpc));
            if (needed > chain.size()) {
                // The file grew after it was measured.
                const int64_t extra = int64_t(needed - chain.size());
                const auto added = fat_->allocateClusters(
                    extra, chain.empty() ? std::nullopt : std::optional<uint32_t>(chain.back()));
                chain.insert(chain.end(), added.begin(), added.end());
            }
            fat_->writeClusters(std::span<const uint32_t>(chain).subspan(from, needed - from),
                                ByteView(copyBuffer_.get(), have));
            total += have;
            if (onWritten)
                onWritten(int64_t(total));
            if (have < copyBufferBytes)
                break;
        }
        const size_t used = size_t((total + uint64_t(bpc) - 1) / uint64_t(bpc));
        if (used < chain.size()) {
            // The file shrank after it was measured.
            if (used > 0)
                fat_->setEntry(chain[used - 1], FAT32Table::endOfChain);
            for (size_t k = used; k < chain.size(); ++k)
                fat_->setEntry(chain[k], 0);
            chain.resize(used);
        }
        // What was read must be one version of the file: a file written to meanwhile gives its
        // clusters back, and no entry ever points at them.
        requireUnchangedSinceOpen(fd, opened, total, path);
    } catch (...) {
        for (uint32_t c : chain)
            fat_->setEntry(c, 0);
        throw;
    }
    return {name, chain.empty() ? 0 : chain.front(), uint32_t(total), chain.size()};
}

FAT32Volume::PendingFile FAT32Volume::writeHostBytes(ByteView bytes, const std::string& name,
                                                     const std::string& path) {
    constexpr uint64_t largestFile = 0xFFFFFFFFull;
    if (bytes.size() > largestFile)
        throw AmigaDiskError::fileTooLarge(path, int64_t(bytes.size()), int64_t(largestFile));
    const int64_t bpc = fat_->bytesPerCluster();
    const int64_t planned = (int64_t(bytes.size()) + bpc - 1) / bpc;
    std::vector<uint32_t> chain;
    if (planned > 0)
        chain = fat_->allocateClusters(planned, std::nullopt);
    try {
        fat_->writeClusters(chain, bytes);
    } catch (...) {
        for (uint32_t c : chain)
            fat_->setEntry(c, 0);
        throw;
    }
    return {name, chain.empty() ? 0 : chain.front(), uint32_t(bytes.size()), chain.size()};
}

FAT32Volume::PendingFile FAT32Volume::writeHostFile(HostFileToCopy& file, const std::string& name,
                                                    const std::string& path) {
    if (file.descriptor() >= 0)
        return writeHostData(file.descriptor(), file.status(), name, path);
    return writeHostBytes(file.readShared().first, name, path);
}

void FAT32Volume::copyDirectoryFromHost(const std::filesystem::path& source, const std::string& destination) {
    requireWritable();
    std::vector<std::pair<uint64_t, uint64_t>> ancestors;
    // Helper threads open and read the small files ahead of the copy, so their system calls
    // overlap with the volume's work; the image itself is only ever opened, to be skipped.
    HostFileReadAhead readAhead(fat_->device()->backingFileID());
    try {
        copyTree(source, destination, ancestors, readAhead);
    } catch (...) {
        // What was copied before the failure stays, with the FAT in step with it.
        fat_->flush();
        throw;
    }
    commit();
}

void FAT32Volume::addPendingEntries(Directory& folder, std::vector<PendingFile>& pending) {
    if (pending.empty())
        return;
    fat_->writeEntries();
    std::set<FAT32ShortName> taken = takenShortNames(folder, nullptr);
    std::vector<std::vector<Bytes>> add;
    add.reserve(pending.size());
    const uint16_t date = currentFATDate();
    for (const auto& file : pending) {
        const FAT32ShortName shortName = chooseShortName(file.name, taken);
        taken.insert(shortName);
        add.push_back(
            makeDirectoryEntries(file.name, shortName, 0x20, file.firstCluster, file.size, date, 0));
    }
    replaceSlots(folder, nullptr, add);
    pending.clear();
}

void FAT32Volume::copyTree(const std::filesystem::path& source, const std::string& destination,
                           std::vector<std::pair<uint64_t, uint64_t>>& ancestors,
                           HostFileReadAhead& readAhead) {
    const int folderFd = DiskKit::HostIO::open(source.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::unique_ptr<DIR, FolderCloser> dir(folderFd < 0 ? nullptr : DiskKit::HostIO::fdopendir(folderFd));
    struct stat st {};
    if (!dir || ::fstat(folderFd, &st) != 0) {
        const int err = errno;
        if (folderFd >= 0 && !dir)
            ::close(folderFd);
        throw std::system_error(err, std::generic_category(), "cannot read folder " + source.string());
    }
    // Links are followed, so a link back to a folder being copied would recurse for ever.
    const std::pair<uint64_t, uint64_t> identity{uint64_t(st.st_dev), uint64_t(st.st_ino)};
    if (std::find(ancestors.begin(), ancestors.end(), identity) != ancestors.end()) {
        writeSkipLine(source.filename().string(), "it links back to a folder being copied");
        return;
    }
    ancestors.push_back(identity);

    auto components = splitPathComponents(destination);
    if (!components.empty() && !entry(components))
        makeDirectoryUnsynced(components);

    // A folder's files come before its subfolders: their entries then go in with one directory
    // update, and the write-back of their data runs while the subfolders are copied. The files
    // are queued for the read-ahead in the order they are taken.
    std::vector<HostItem> items = listHostItems(dir.get(), source);
    std::sort(items.begin(), items.end(), [](const HostItem& x, const HostItem& y) {
        const bool xFolder = x.kind == HostItemKind::folder;
        const bool yFolder = y.kind == HostItemKind::folder;
        return xFolder != yFolder ? yFolder : x.name < y.name;
    });
    std::vector<std::string> filePaths;
    for (const auto& item : items)
        if (item.kind == HostItemKind::file)
            filePaths.push_back((source / item.name).string());
    HostFileReadAhead::Folder files = readAhead.queue(std::move(filePaths));
    size_t nextFile = 0;

    // The folder's entries stay loaded across its files. New files are written at once but
    // their entries wait: after a run of them the FAT is written once and then the directory
    // once, so an interrupted copy leaves at most lost clusters (which fsck frees), never an
    // entry pointing at clusters the FAT does not hold. Anything else that changes the folder
    // (a subfolder, a file replaced) first puts the waiting entries in place.
    std::optional<Directory> folder;
    std::vector<PendingFile> pending;
    std::set<std::string> pendingNames;
    auto settle = [&] {
        if (folder)
            addPendingEntries(*folder, pending);
        pendingNames.clear();
    };
    try {
        for (const auto& [name, kind] : items) {
            std::string child = destination;
            if (!child.empty() && child.back() != '/')
                child += "/";
            child += name;
            if (kind == HostItemKind::folder) {
                settle();
                folder.reset();
                copyTree(source / name, child, ancestors, readAhead);
                continue;
            }
            if (kind != HostItemKind::file) {
                writeSkipLine(name, "not a regular file");
                continue;
            }
            const std::unique_ptr<HostFileToCopy> file = files.take(nextFile++);
            // Errors of the file's reading name it where it is on the host.
            const std::string hostPath = (source / name).string();
            if (isTheImage(file->status(), fat_->device())) {
                writeSkipLine(name, "it is the disk image being written");
                continue;
            }
            validateFAT32Name(name);
            if (!folder)
                folder = loadDirectoryToWrite(directoryCluster(components));
            // Names are matched without regard to case; beyond ASCII only the folder's own
            // lookup knows how, so such names take the one-by-one path.
            std::string folded = name;
            bool ascii = true;
            for (char& c : folded) {
                ascii = ascii && static_cast<unsigned char>(c) < 0x80;
                c = char(std::tolower(static_cast<unsigned char>(c)));
            }
            if (!ascii || findSlot(*folder, name) || pendingNames.count(folded)) {
                settle();
                std::vector<std::string> path = components;
                path.push_back(name);
                placeFile(*folder, writeHostFile(*file, name, hostPath), path);
                continue;
            }
            pending.push_back(writeHostFile(*file, name, hostPath));
            pendingNames.insert(folded);
        }
        settle();
    } catch (...) {
        // Files whose entries were never written give their clusters back.
        for (const auto& file : pending)
            releasePendingFile(file);
        throw;
    }
    ancestors.pop_back();
}

} // namespace DiskKit
