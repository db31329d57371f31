#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Orvane/core/browser/BrowserValues.hpp"
#include "diskkit/device/ByteFields.hpp"
#include "diskkit/volume/AmigaVolumeTypes.hpp"

namespace Orvane {

// The one set of file operations of every partition the file manager shows: an Amiga volume,
// FAT32, a host folder or an LHA archive. Paths are relative to the volume's root, "/" between
// drawer names, the root being "". A back-end is made and kept by its SourceSession and used only
// on that session's queue, one call at a time.
//
// Failures are BrowserError values or the errors of the disk kit and of the host file system,
// passed on unchanged. A back-end that is read-only refuses every change with
// BrowserError::readOnly before it touches its volume.
class BrowserVolumeBackend {
public:
    virtual ~BrowserVolumeBackend() = default;

    virtual bool isReadOnly() const = 0;
    virtual std::vector<BrowserEntry> listEntries(const std::string& path) = 0;
    virtual void makeDirectory(const std::string& path) = 0;
    // A file or an empty drawer (the host-folder back-end removes whole trees).
    virtual void deleteItem(const std::string& path) = 0;
    // A new name (not a path) in the same drawer.
    virtual void rename(const std::string& path, const std::string& newName) = 0;
    virtual void setProtection(const std::string& path, uint32_t protection) = 0;
    virtual void setComment(const std::string& path, const std::string& comment) = 0;
    // A file out to a host file (the Amiga and host-folder back-ends also copy drawer trees).
    virtual void extractToHost(const std::string& path, const std::filesystem::path& hostURL) = 0;
    // A host file, or a host folder with its tree, in at `path`.
    virtual void copyFromHost(const std::filesystem::path& hostURL, const std::string& path) = 0;
    virtual BrowserVolumeStatus volumeStatus() = 0;

    // ---- with defaults ----

    // Writes pending changes to the disk; nothing by default.
    virtual void flush() {}
    // The whole file; by default through a temporary host file (extractToHost).
    virtual DiskKit::Bytes readFile(const std::string& path);
    // Creates or replaces a whole file with its Amiga metadata where the volume keeps it. By
    // default through a temporary host folder and copyFromHost; the metadata is dropped.
    virtual void writeFile(const std::string& path, DiskKit::ByteView data,
                           const std::optional<DiskKit::AmigaEntryMetadata>& metadata);
    // Protection, comment and date together; nothing by default (no Amiga metadata).
    virtual void setMetadata(const std::string& path, const DiskKit::AmigaEntryMetadata& metadata);

    // True lets the volume gather its bookkeeping until flush() (a transfer of many files);
    // false ends that. Nothing by default.
    virtual void setBatchingWrites(bool) {}

    // Whether names are stored in Latin-1, as Amiga volumes store them: a copy then names what it
    // writes so that no character is lost to a "?".
    virtual bool storesLatin1Names() const { return false; }

    // Whether removing the drawer at `path` also removes what it holds, so a recursive delete
    // needs no walk (host folders).
    virtual bool deletesWholeTrees() const { return false; }

protected:
    // The default writeFile: the data staged in a new "amiga-transfer-" folder of the user's
    // temporary root, then copyFromHost; the folder goes in every case.
    void writeThroughHostFile(const std::string& path, DiskKit::ByteView data);
};

using BrowserVolumeBackendPtr = std::shared_ptr<BrowserVolumeBackend>;

} // namespace Orvane
