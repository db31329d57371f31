#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "diskkit/device/ByteFields.hpp"
#include "diskkit/volume/ExtractionFolder.hpp"

namespace DiskKit {

// A host folder an extraction writes into, held open: its files and subfolders are made relative
// to the folder's descriptor (openat, mkdirat), so a path is not walked again from the top for
// every entry and nothing renamed or linked above the folder meanwhile can redirect a write.
// The same guards as makeHostFolder and writeHostFile: no symbolic link is followed at the name
// made, and only plain names directly inside the folder are taken. Failures are thrown as
// std::filesystem::filesystem_error, as those do.
class HostExtractionFolder : public ExtractionFolder {
public:
    // The target folder of an extraction, made (with its parents) as makeHostFolder makes it.
    explicit HostExtractionFolder(const std::filesystem::path& path);
    ~HostExtractionFolder() override;
    HostExtractionFolder(HostExtractionFolder&& other) noexcept;
    HostExtractionFolder& operator=(HostExtractionFolder&&) = delete;
    HostExtractionFolder(const HostExtractionFolder&) = delete;
    HostExtractionFolder& operator=(const HostExtractionFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    bool madeNow() const override { return madeNow_; }
    // The folder's path in its lexically normal form.
    const std::string& namesKey() const override { return key_; }
    // Listed by path; a folder that cannot be listed has no names.
    std::vector<std::string> presentNames() const override;

    // `name` is one plain name inside this folder (as HostExtractionLog::place gives it).
    // Makes the subfolder unless it is there already; refuses a symbolic link or a file there.
    std::unique_ptr<ExtractionFolder> folder(const std::string& name) const override;
    // Creates or replaces the file (mode 0644 before the umask) without following a symbolic
    // link at its name; the entry's date, when it has one, becomes the file's.
    void writeFile(const std::string& name, ByteView data,
                   const std::optional<std::chrono::system_clock::time_point>& modified) const override;

private:
    HostExtractionFolder(int fd, std::filesystem::path path, int depth, bool madeNow);
    // Throws unless `name` is one plain component, so nothing is made outside this folder.
    void checkName(const std::string& name) const;

    // -1: held by path only (past kMaxOpenDepth folders down), where makeHostFolder and
    // writeHostFile do the work by path as before.
    int fd_ = -1;
    std::filesystem::path path_;
    std::string key_;
    int depth_ = 0;
    bool madeNow_ = false;
};

} // namespace DiskKit
