#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "diskkit/device/ByteFields.hpp"
#include "diskkit/volume/AmigaVolumeTypes.hpp"
#include "diskkit/volume/HostCopyReport.hpp"

namespace DiskKit {

class CopySourceItem;

// Items copied one at a time into one existing folder of a volume, each exactly as copyFromSource
// copies it to the folder's path joined with the item's name: the same rules, errors and result.
// What the volume learns of the folder serves every later item, so a folder filled item by item
// costs what one copy of a folder with those items costs. It stays true while nothing but the
// fill changes that folder.
class FolderFill {
public:
    virtual ~FolderFill() = default;
    virtual HostCopyWritten copy(CopySourceItem& item) = 0;
};

// The one interface through which every Amiga filesystem of the kit (FFS/OFS, PFS3) is used.
// Paths are "/"-separated and relative to the volume root; empty components are ignored, so
// "", "/" and "//" all name the root. Host locations are host file-system paths.
//
// Failures are thrown: AmigaDiskError for anything on the volume, the host layer's own errors
// (std::filesystem::filesystem_error) for host-side work.
//
// Volumes are held by std::shared_ptr and keep their BlockDevice alive. They are used by one
// caller at a time.
class AmigaVolumeOperations {
public:
    virtual ~AmigaVolumeOperations() = default;

    // Entries of the directory at `path`, in the filesystem's own order (never sorted here).
    virtual std::vector<AmigaVolumeEntry> listEntries(const std::string& path) = 0;

    // Paths of everything below `path`, depth first, each directory followed by its contents.
    // FFS/OFS answers relative to `path`; PFS3 from the volume root. For the root both agree.
    virtual std::vector<std::string> listRecursive(const std::string& path) = 0;

    // Creates the directory and every missing parent; existing directories are accepted, a
    // component that exists as a file fails.
    virtual void makeDirectory(const std::string& path) = 0;

    // Copies a host file or folder tree to `amigaPath` (the path of the copied item itself).
    // Items inside a folder that cannot be copied are skipped and reported with a line on the
    // standard error stream; once the rest is copied, HostCopyIncomplete lists them. Errors of
    // the named item itself, disk full and device errors are thrown at once. A host file that
    // changed between its open and its last read is such an item (HostFileChanged's reason),
    // never written: the volume holds no file made of two versions or of a part of one.
    virtual void copyFromHost(const std::filesystem::path& hostURL, const std::string& amigaPath,
                              bool applyUaeMetadata) = 0;
    // The same copy, under the same rules, from any source: a host tree or a tree held in
    // memory; what it wrote (also in HostCopyIncomplete). The default refuses with
    // AmigaDiskError::unsupportedOperation.
    virtual HostCopyWritten copyFromSource(CopySourceItem& source, const std::string& amigaPath,
                                           bool applyUaeMetadata);
    // A fill of the folder at `folderPath`. The default copies each item with copyFromSource.
    virtual std::unique_ptr<FolderFill> fillFolder(const std::string& folderPath, bool applyUaeMetadata);

    // Writes the item at `amigaPath` to `hostURL` (a directory with all its contents). Nothing
    // is ever written outside `hostURL`.
    virtual void extractToHost(const std::string& amigaPath, const std::filesystem::path& hostURL) = 0;

    virtual void deleteItem(const std::string& path) = 0;

    // Gives the item a new name in the same directory; a name holding "/" or ":" is refused.
    virtual void rename(const std::string& path, const std::string& newName) = 0;

    // Writes every change still held in memory to the device and makes it durable.
    virtual void flush() = 0;

    virtual AmigaVolumeInfo volumeInfo() = 0;

    // ---- operations with defaults ----

    virtual void setProtection(const std::string& path, uint32_t protection);
    virtual void setComment(const std::string& path, const std::string& comment);

    // Whole content of a file. A volume that cannot read through some kind of link fails with
    // AmigaDiskError::unsupportedOperation; the tree copy relies on that to skip such entries.
    // The default goes through a temporary host file and extractToHost.
    virtual Bytes readFile(const std::string& path);

    // Creates or replaces the file and stamps it with `metadata`. The default stages a host
    // file, copies it with copyFromHost and then applies setMetadata.
    virtual void writeFile(const std::string& path, ByteView data, const AmigaEntryMetadata& metadata);

    // Protection word, then (when the volume stores comments) the comment. The default does
    // not apply the date.
    virtual void setMetadata(const std::string& path, const AmigaEntryMetadata& metadata);

    virtual bool storesComments() const { return true; }
    // Longest name accepted, in bytes of its Amiga (Latin-1) form.
    virtual int64_t maxNameLength() const { return 30; }
    // True lets the volume defer its bookkeeping until flush(); false ends the deferral.
    virtual void setBatchingWrites(bool) {}

    virtual std::string readSoftLink(const std::string& path);
    virtual void createSoftLink(const std::string& path, const std::string& target,
                                const AmigaEntryMetadata& metadata);
};

using AmigaVolumePtr = std::shared_ptr<AmigaVolumeOperations>;

// Path helper shared by listings and copies: parent + "/" + name, or the name alone at the root.
std::string joinAmigaPath(const std::string& parent, const std::string& name);

} // namespace DiskKit
