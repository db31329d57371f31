#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "diskkit/volume/AmigaVolumeOperations.hpp"

namespace OrvaneTesting {

// A real volume that also counts what is asked of it, per operation and path, so a test can say
// how often the code under test read or wrote each item. Every call goes through to the volume.
class CountingVolume : public DiskKit::AmigaVolumeOperations {
public:
    explicit CountingVolume(DiskKit::AmigaVolumePtr inner) : inner_(std::move(inner)) {}

    // Calls of `operation` ("extractToHost", "readFile", "copyFromHost", "writeFile", ...) on `path`.
    int count(const std::string& operation, const std::string& path) const;
    // Calls of `operation` on any path.
    int count(const std::string& operation) const;
    // Times the file at `path` was read from the volume (extractToHost or readFile), and written to
    // it (copyFromHost, copyFromSource or writeFile), whichever call did it.
    int reads(const std::string& path) const {
        return count("extractToHost", path) + count("readFile", path);
    }
    int writes(const std::string& path) const {
        return count("copyFromHost", path) + count("copyFromSource", path) + count("writeFile", path);
    }
    void resetCounts() { counts_.clear(); }

    std::vector<DiskKit::AmigaVolumeEntry> listEntries(const std::string& path) override;
    std::vector<std::string> listRecursive(const std::string& path) override;
    void makeDirectory(const std::string& path) override;
    void copyFromHost(const std::filesystem::path& hostURL, const std::string& amigaPath,
                      bool applyUaeMetadata) override;
    DiskKit::HostCopyWritten copyFromSource(DiskKit::CopySourceItem& source, const std::string& amigaPath,
                                            bool applyUaeMetadata) override;
    void extractToHost(const std::string& amigaPath, const std::filesystem::path& hostURL) override;
    void deleteItem(const std::string& path) override;
    void rename(const std::string& path, const std::string& newName) override;
    void flush() override;
    DiskKit::AmigaVolumeInfo volumeInfo() override;
    void setProtection(const std::string& path, uint32_t protection) override;
    void setComment(const std::string& path, const std::string& comment) override;
    DiskKit::Bytes readFile(const std::string& path) override;
    void writeFile(const std::string& path, DiskKit::ByteView data,
                   const DiskKit::AmigaEntryMetadata& metadata) override;
    void setMetadata(const std::string& path, const DiskKit::AmigaEntryMetadata& metadata) override;
    bool storesComments() const override { return inner_->storesComments(); }
    int64_t maxNameLength() const override { return inner_->maxNameLength(); }
    void setBatchingWrites(bool on) override { inner_->setBatchingWrites(on); }
    std::string readSoftLink(const std::string& path) override;
    void createSoftLink(const std::string& path, const std::string& target,
                        const DiskKit::AmigaEntryMetadata& metadata) override;

private:
    void note(const char* operation, const std::string& path) { ++counts_[{operation, path}]; }

    DiskKit::AmigaVolumePtr inner_;
    std::map<std::pair<std::string, std::string>, int> counts_;
};

} // namespace OrvaneTesting
