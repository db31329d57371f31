#pragma once

#include "Orvane/core/browser/BrowserVolumeBackend.hpp"

namespace Orvane {

// A folder of the computer, browsed and changed like a volume. Every call looks at the folder
// afresh. Hidden items (names beginning with ".") are not listed; links are listed as files and
// nothing is written through one. It keeps no Amiga metadata.
class HostFolderBackend : public BrowserVolumeBackend {
public:
    explicit HostFolderBackend(std::filesystem::path root) : root_(std::move(root)) {}

    const std::filesystem::path& root() const { return root_; }

    bool isReadOnly() const override { return false; }
    std::vector<BrowserEntry> listEntries(const std::string& path) override;
    // Makes the folder with its parents; an existing one is no error.
    void makeDirectory(const std::string& path) override;
    // Removes the item, a folder with everything in it.
    void deleteItem(const std::string& path) override;
    // Refused with BrowserError::nameTaken when the new name is taken (never replaces).
    void rename(const std::string& path, const std::string& newName) override;
    void setProtection(const std::string& path, uint32_t protection) override;
    void setComment(const std::string& path, const std::string& comment) override;
    // Copies of files and folder trees: copyHostItem's rules.
    void extractToHost(const std::string& path, const std::filesystem::path& hostURL) override;
    void copyFromHost(const std::filesystem::path& hostURL, const std::string& path) override;
    // The capacity and free space of the file system holding the folder; no volume name.
    BrowserVolumeStatus volumeStatus() override;
    bool deletesWholeTrees() const override { return true; }

private:
    std::filesystem::path root_;
};

} // namespace Orvane
