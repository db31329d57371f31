#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/AmigaText.hpp"
#include "diskkit/device/StreamBytes.hpp"
#include "diskkit/fat32/FAT32Volume.hpp"

namespace VadozIrezEve {

namespace {

void writeSkipLine(const std::string& name, const std::string& why) {
    std::string line = "disk fat copy: skipping '" + name + "': " + why + "\n";
    std::fputs(line.c_str(), stderr);
}

Bytes readHostFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::system_error(errno ? errno : EIO, std::generic_category(), "cannot read " + path.string());
    Bytes data = readStreamBytes(in);
    if (in.bad())
        throw std::system_error(EIO, std::generic_category(), "cannot read " + path.string());
    return data;
}

bool isTheImage(const BlockDevicePtr& device, const std::filesystem::path& path) {
    const auto& backing = device->backingFileID();
    if (!backing)
        return false;
    auto identity = HostFileIdentity::ofPath(path);
    return identity && *identity == *backing;
}

} // namespace

void FAT32Volume::copyFromHost(const std::filesystem::path& source, const std::string& destination) {
    if (isTheImage(fat_->device(), source)) {
        writeSkipLine(source.filename().string(), "it is the disk image being written");
        return;
    }
    Bytes data = readHostFile(source);
    writeFile(data, splitPathComponents(destination));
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

    std::vector<std::filesystem::path> items;
    for (const auto& item : std::filesystem::directory_iterator(source)) {
        std::string name = item.path().filename().string();
        if (!name.empty() && name[0] != '.')
            items.push_back(item.path());
    }
    std::sort(items.begin(), items.end());

    // The folder's entries stay loaded across its files: each write keeps them in step with the
    // device. Anything else that changes the folder (creating a subfolder in it) drops them.
    std::optional<Directory> folder;
    for (const auto& item : items) {
        const std::string name = item.filename().string();
        std::string child = destination;
        if (!child.empty() && child.back() != '/')
            child += "/";
        child += name;
        std::error_code ec;
        if (std::filesystem::is_directory(item, ec)) {
            folder.reset();
            copyTree(item, child, ancestors);
        } else if (!std::filesystem::is_regular_file(item, ec)) {
            writeSkipLine(name, "not a regular file");
        } else if (isTheImage(fat_->device(), item)) {
            writeSkipLine(name, "it is the disk image being written");
        } else {
            Bytes data = readHostFile(item);
            if (data.size() > 0xFFFFFFFFull)
                throw AmigaDiskError::fileTooLarge(child, int64_t(data.size()), 0xFFFFFFFFull);
            validateFAT32Name(name);
            if (!folder)
                folder = loadDirectory(directoryCluster(components));
            std::vector<std::string> path = components;
            path.push_back(name);
            writeFileInto(*folder, data, path);
        }
    }
    ancestors.pop_back();
}

} // namespace VadozIrezEve
