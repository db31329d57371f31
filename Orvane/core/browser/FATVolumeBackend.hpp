#pragma once

#include "Orvane/core/browser/BrowserVolumeBackend.hpp"
#include "diskkit/fat32/FAT32Volume.hpp"

namespace Orvane {

// A FAT32 partition of an MBR. It keeps no Amiga metadata: protection and comment changes are
// refused, and reads and writes go through host files.
class FATVolumeBackend : public BrowserVolumeBackend {
public:
    FATVolumeBackend(std::shared_ptr<DiskKit::FAT32Volume> volume, bool isReadOnly)
        : volume_(std::move(volume)), readOnly_(isReadOnly) {}

    bool isReadOnly() const override { return readOnly_; }
    std::vector<BrowserEntry> listEntries(const std::string& path) override;
    void makeDirectory(const std::string& path) override;
    void deleteItem(const std::string& path) override;
    void rename(const std::string& path, const std::string& newName) override;
    void setProtection(const std::string& path, uint32_t protection) override;
    void setComment(const std::string& path, const std::string& comment) override;
    void extractToHost(const std::string& path, const std::filesystem::path& hostURL) override;
    // A host folder with its tree, anything else as one file.
    void copyFromHost(const std::filesystem::path& hostURL, const std::string& path) override;
    // Nothing is known: all three figures absent.
    BrowserVolumeStatus volumeStatus() override { return {}; }

private:
    void refuseIfReadOnly() const;

    std::shared_ptr<DiskKit::FAT32Volume> volume_;
    bool readOnly_;
};

} // namespace Orvane
