#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/device/ByteFields.hpp"
#include "diskkit/device/FileDescriptor.hpp"
#include "diskkit/device/HostFileLocks.hpp"

namespace BuildKit {

// An image file written beside its target under a temporary name and moved over the target only
// once it is complete and on storage. Until then the previous file at the target stays as it
// was; a failed or cancelled save removes only the temporary file. Folders, device nodes, pipes
// and the file being read (`source`) are refused as targets before anything is created. The
// temporary file (".NAME.saving-PID-N-R") is locked while it is written; one that a killed save
// left behind is removed by the next save into the same folder (HiddenWorkFiles.hpp). The saved
// file gets the mode of the one it replaces (a new one the umask's), and a link at the target
// stays a link: the image it names is replaced (one that leads nowhere is refused).
class ReplacementImageFile {
public:
    ReplacementImageFile(const std::filesystem::path& target, int64_t size,
                         const std::optional<DiskKit::HostFileIdentity>& source = std::nullopt);
    ~ReplacementImageFile();
    ReplacementImageFile(const ReplacementImageFile&) = delete;
    ReplacementImageFile& operator=(const ReplacementImageFile&) = delete;

    const std::filesystem::path& temporaryPath() const { return temporary_; }
    void writeAt(DiskKit::ByteView data, int64_t offset);
    // Synchronises, closes and renames onto the target.
    void commit();

private:
    void createTemporary(const std::optional<DiskKit::HostFileIdentity>& source);

    std::filesystem::path target_;
    std::filesystem::path temporary_;
    DiskKit::FileDescriptor fd_;
    std::shared_ptr<DiskKit::HostFileLockHold> lock_;
    bool committed_ = false;
};

// True when every byte is zero.
bool isAllZero(DiskKit::ByteView data);

} // namespace BuildKit
