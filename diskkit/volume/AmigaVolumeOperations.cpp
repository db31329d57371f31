/*
 * Supplies the default behaviour of the volume interface, so that a filesystem has to override
 * only what it does differently. Optional operations either refuse with unsupportedOperation or
 * are built from other calls of the interface. Whole-file reads and writes pass through a
 * temporary host location together with the volume's extractToHost and copyFromHost. Each such
 * call uses a random path of its own and tries to remove it on success and failure alike.
 */
#include "diskkit/volume/AmigaVolumeOperations.hpp"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/AmigaText.hpp"
#include "diskkit/device/Uuid.hpp"
#include "diskkit/volume/CopySource.hpp"

namespace DiskKit {

namespace fs = std::filesystem;

namespace {

// Only builds a name and creates nothing. readFile uses it as the extracted item itself, writeFile
// as a folder around the staged file.
fs::path stagingLocation() {
    return fs::temp_directory_path() / ("amigavolume-" + Uuid::random().text());
}

Bytes readWholeHostFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw fs::filesystem_error("cannot open host file", path, std::make_error_code(std::errc::io_error));
    }
    // The extra parentheses keep this from being parsed as a function declaration.
    Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        throw fs::filesystem_error("cannot read host file", path, std::make_error_code(std::errc::io_error));
    }
    return data;
}

void writeWholeHostFile(const fs::path& path, ByteView data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        throw fs::filesystem_error("cannot create host file", path,
                                   std::make_error_code(std::errc::io_error));
    }
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    // Closing writes out what is still buffered, so a full disk may show only now. The check
    // therefore comes after it and covers the write as well.
    out.close();
    if (!out) {
        throw fs::filesystem_error("cannot write host file", path, std::make_error_code(std::errc::io_error));
    }
}

} // namespace

std::string joinAmigaPath(const std::string& parent, const std::string& name) {
    // Only an empty parent is treated as the root. A parent of "/" gives "//name", which still
    // names the same item because empty components are ignored.
    return parent.empty() ? name : parent + "/" + name;
}

HostCopyWritten AmigaVolumeOperations::copyFromSource(CopySourceItem&, const std::string&, bool) {
    throw AmigaDiskError::unsupportedOperation("copying a tree from memory onto this volume");
}

namespace {

// Holds a reference to the volume, so it must not outlive it. It remembers nothing between items;
// each copy resolves the full path again.
class ItemByItemFill : public FolderFill {
public:
    ItemByItemFill(AmigaVolumeOperations& volume, std::string folder, bool applyUaeMetadata)
        : volume_(volume), folder_(std::move(folder)), applyUaeMetadata_(applyUaeMetadata) {}
    HostCopyWritten copy(CopySourceItem& item) override {
        return volume_.copyFromSource(item, joinAmigaPath(folder_, item.name()), applyUaeMetadata_);
    }

private:
    AmigaVolumeOperations& volume_;
    std::string folder_;
    bool applyUaeMetadata_;
};

} // namespace

std::unique_ptr<FolderFill> AmigaVolumeOperations::fillFolder(const std::string& folderPath,
                                                              bool applyUaeMetadata) {
    // Nothing is checked here. On a volume without its own copyFromSource, the refusal comes with
    // the first item copied.
    return std::make_unique<ItemByItemFill>(*this, folderPath, applyUaeMetadata);
}

void AmigaVolumeOperations::setProtection(const std::string&, uint32_t) {
    throw AmigaDiskError::unsupportedOperation("this volume cannot change protection bits");
}

void AmigaVolumeOperations::setComment(const std::string&, const std::string&) {
    throw AmigaDiskError::unsupportedOperation("this volume cannot store file comments");
}

std::string AmigaVolumeOperations::readSoftLink(const std::string&) {
    throw AmigaDiskError::unsupportedOperation("soft links are not supported here");
}

void AmigaVolumeOperations::createSoftLink(const std::string&, const std::string&,
                                           const AmigaEntryMetadata&) {
    throw AmigaDiskError::unsupportedOperation("soft links are not supported here");
}

void AmigaVolumeOperations::setMetadata(const std::string& path, const AmigaEntryMetadata& metadata) {
    setProtection(path, metadata.protection);
    // Calling setComment on a volume without comments could throw, so the comment is left out
    // silently. The protection word goes first, and if it is refused the comment is not tried.
    if (storesComments()) {
        setComment(path, metadata.comment);
    }
}

Bytes AmigaVolumeOperations::readFile(const std::string& path) {
    const fs::path hostFile = stagingLocation();
    try {
        extractToHost(path, hostFile);
        // A folder or a soft link comes out as one on the host: never read what a link names there.
        std::error_code ec;
        // symlink_status looks at the link itself instead of following it. If the status cannot be
        // read or nothing was extracted, the type is not regular either, so that also ends in
        // notAFile.
        if (fs::symlink_status(hostFile, ec).type() != fs::file_type::regular)
            throw AmigaDiskError::notAFile(path);
        Bytes data = readWholeHostFile(hostFile);
        std::error_code ignored;
        // Removes a whole tree too, as a folder may have been extracted. The error code form does
        // not throw for a failed removal, so data already read is still returned.
        fs::remove_all(hostFile, ignored);
        return data;
    } catch (...) {
        std::error_code ignored;
        fs::remove_all(hostFile, ignored);
        throw;
    }
}

void AmigaVolumeOperations::writeFile(const std::string& path, ByteView data,
                                      const AmigaEntryMetadata& metadata) {
    const fs::path staging = stagingLocation();
    auto components = splitPathComponents(path);
    try {
        // The last component becomes a host file name. An empty path names the root, and a path
        // such as "a/.." would make the staged file point out of the staging folder.
        if (components.empty() || components.back() == "." || components.back() == "..") {
            throw AmigaDiskError::invalidName(path, "not a usable file name");
        }
        fs::create_directories(staging);
        const fs::path hostFile = staging / components.back();
        writeWholeHostFile(hostFile, data);
        // The metadata comes from the argument, so none is looked for beside the staged host file.
        copyFromHost(hostFile, path, false);
        // Needs the file to be on the volume already. If it throws, the written file stays there.
        setMetadata(path, metadata);
    } catch (...) {
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        throw;
    }
    std::error_code ignored;
    fs::remove_all(staging, ignored);
}

} // namespace DiskKit
