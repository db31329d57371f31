#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <iterator>
#include <optional>
#include <set>
#include <system_error>

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/AmigaText.hpp"
#include "diskkit/device/FileDescriptor.hpp"
#include "diskkit/fat32/FAT32Volume.hpp"

namespace VadozIrezEve {

namespace {

void writeSkipLine(const std::string& name, const std::string& why) {
    std::string line = "disk fat copy: skipping '" + name + "': " + why + "\n";
    std::fputs(line.c_str(), stderr);
}

// The host file's bytes, or nothing when it is the disk image being written. One open and one
// fstat per file: identity, type and size come from the descriptor, not from separate lookups
// of the path.
std::optional<Bytes> readHostFile(const std::filesystem::path& path, const BlockDevicePtr& device) {
    auto fail = [&](int err) {
        return std::system_error(err ? err : EIO, std::generic_category(), "cannot read " + path.string());
    };
    // Non-blocking, so a FIFO put in place of the file cannot hang the copy.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0)
        throw fail(errno);
    if (!S_ISREG(st.st_mode))
        throw std::system_error(EINVAL, std::generic_category(),
                                "cannot read " + path.string() + ": not a regular file");
    const auto& backing = device->backingFileID();
    if (backing && backing->dev == int64_t(st.st_dev) && backing->ino == uint64_t(st.st_ino))
        return std::nullopt;
    // Sized by fstat, then read to the end whatever it says, as the file may change meanwhile.
    Bytes data(size_t(st.st_size) + 1);
    size_t have = 0;
    for (;;) {
        if (have == data.size())
            data.resize(have + (size_t{1} << 20));
        const ssize_t n = ::read(fd.get(), data.data() + have, data.size() - have);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw fail(errno);
        if (n == 0)
            break;
        have += size_t(n);
    }
    data.resize(have);
    return data;
}

} // namespace

void FAT32Volume::copyFromHost(const std::filesystem::path& source, const std::string& destination) {
    const std::optional<Bytes> data = readHostFile(source, fat_->device());
    if (!data) {
        writeSkipLine(source.filename().string(), "it is the disk image being written");
        return;
    }
    writeFile(*data, splitPathComponents(destination));
}

void FAT32Volume::copyDirectoryFromHost(const std::filesystem::path& source, const std::string& destination) {
    requireWritable();
    std::vector<std::pair<uint64_t, uint64_t>> ancestors;
    try {
        copyTree(source, destination, ancestors);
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
    std::vector<Bytes> add;
    const uint16_t date = currentFATDate();
    for (const auto& file : pending) {
        const FAT32ShortName shortName = chooseShortName(file.name, taken);
        taken.insert(shortName);
        for (auto& slot :
             makeDirectoryEntries(file.name, shortName, 0x20, file.firstCluster, file.size, date, 0))
            add.push_back(std::move(slot));
    }
    replaceSlots(folder, nullptr, add);
    pending.clear();
}

void FAT32Volume::copyTree(const std::filesystem::path& source, const std::string& destination,
                           std::vector<std::pair<uint64_t, uint64_t>>& ancestors) {
    struct stat st {};
    if (::stat(source.c_str(), &st) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot read folder " + source.string());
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

    // Entries keep the type the folder listing gave, so only links cost a lookup.
    std::vector<std::filesystem::directory_entry> items;
    for (const auto& item : std::filesystem::directory_iterator(source)) {
        std::string name = item.path().filename().string();
        if (!name.empty() && name[0] != '.')
            items.push_back(item);
    }
    std::sort(items.begin(), items.end(), [](const auto& x, const auto& y) { return x.path() < y.path(); });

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
        for (const auto& entry : items) {
            const std::filesystem::path& item = entry.path();
            const std::string name = item.filename().string();
            std::string child = destination;
            if (!child.empty() && child.back() != '/')
                child += "/";
            child += name;
            std::error_code ec;
            if (entry.is_directory(ec)) {
                settle();
                folder.reset();
                copyTree(item, child, ancestors);
            } else if (!entry.is_regular_file(ec)) {
                writeSkipLine(name, "not a regular file");
            } else {
                const std::optional<Bytes> read = readHostFile(item, fat_->device());
                if (!read) {
                    writeSkipLine(name, "it is the disk image being written");
                    continue;
                }
                const Bytes& data = *read;
                if (data.size() > 0xFFFFFFFFull)
                    throw AmigaDiskError::fileTooLarge(child, int64_t(data.size()), 0xFFFFFFFFull);
                validateFAT32Name(name);
                if (!folder)
                    folder = loadDirectory(directoryCluster(components));
                std::vector<std::string> path = components;
                path.push_back(name);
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
                    writeFileInto(*folder, data, path);
                    continue;
                }
                const int64_t bpc = fat_->bytesPerCluster();
                const int64_t clusters = (int64_t(data.size()) + bpc - 1) / bpc;
                const uint32_t first = fat_->allocateChain(clusters, std::nullopt);
                pending.push_back({name, first, uint32_t(data.size()), size_t(clusters)});
                pendingNames.insert(folded);
                fat_->writeChain(first, data);
            }
        }
        settle();
    } catch (...) {
        // Files whose entries were never written give their clusters back.
        for (const auto& file : pending)
            if (file.firstCluster)
                for (uint32_t c : fat_->clusterChain(file.firstCluster, file.clusters))
                    fat_->setEntry(c, 0);
        throw;
    }
    ancestors.pop_back();
}

} // namespace VadozIrezEve
