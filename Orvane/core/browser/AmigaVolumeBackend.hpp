#pragma once

#include "Orvane/core/browser/BrowserVolumeBackend.hpp"
#include "diskkit/volume/AmigaVolumeOperations.hpp"

namespace Orvane {

// An FFS/OFS or PFS3 partition, or an ADF, through the disk kit's Amiga volume.
class AmigaVolumeBackend : public BrowserVolumeBackend {
public:
    AmigaVolumeBackend(DiskKit::AmigaVolumePtr volume, bool isReadOnly)
        : volume_(std::move(volume)), readOnly_(isReadOnly) {}

    bool isReadOnly() const override { return readOnly_; }
    bool storesLatin1Names() const override { return true; }
    std::vector<BrowserEntry> listEntries(const std::string& path) override;
    void makeDirectory(const std::string& path) override;
    void deleteItem(const std::string& path) override;
    void rename(const std::string& path, const std::string& newName) override;
    void setProtection(const std::string& path, uint32_t protection) override;
    void setComment(const std::string& path, const std::string& comment) override;
    void extractToHost(const std::string& path, const std::filesystem::path& hostURL) override;
    // Writes no UAE metadata.
    void copyFromHost(const std::filesystem::path& hostURL, const std::string& path) override;
    BrowserVolumeStatus volumeStatus() override;
    void flush() override;
    DiskKit::Bytes readFile(const std::string& path) override;
    // With metadata the volume writes the file and stamps it (the comment dropped where the
    // volume keeps none); without, the default route through a host file.
    void writeFile(const std::string& path, DiskKit::ByteView data,
                   const std::optional<DiskKit::AmigaEntryMetadata>& metadata) override;
    void setMetadata(const std::string& path, const DiskKit::AmigaEntryMetadata& metadata) override;
    void setBatchingWrites(bool on) override {
        if (!readOnly_)
            volume_->setBatchingWrites(on);
    }

    const DiskKit::AmigaVolumePtr& volume() const { return volume_; }

private:
    void refuseIfReadOnly() const;
    DiskKit::AmigaEntryMetadata storable(const DiskKit::AmigaEntryMetadata& metadata) const;

    DiskKit::AmigaVolumePtr volume_;
    bool readOnly_;
};

} // namespace Orvane
