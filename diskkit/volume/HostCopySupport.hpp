#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "diskkit/device/ByteFields.hpp"
#include "diskkit/device/FileDescriptor.hpp"
#include "diskkit/device/HostFolderListing.hpp"
#include "diskkit/volume/CopySource.hpp"

#include <sys/stat.h>

namespace DiskKit {

class AmigaDiskError;

// What every Amiga filesystem's host copy does alike.

// Tells the user on stderr that one host item was left out, and why.
void reportHostCopySkip(const std::string& name, const std::string& why);

// Errors that must end a host copy at once: the volume itself is full or failing. Everything
// else is collected as a skipped item and the copy goes on.
bool stopsHostCopy(const AmigaDiskError& error);

// Memory that one reading thread reads many small files into, given back as a whole once the
// last of them is gone. The copy lets go of each file on its own thread, and giving back memory
// another thread took costs far more than taking it (the allocator's lock of that thread's arena).
struct HostReadSlab {
    std::shared_ptr<uint8_t[]> memory;
    size_t used = 0;
};

// A regular host file opened for copying; its status comes from the open descriptor, so what
// is checked (identity, execute bits) is the file that is read. Throws
// std::filesystem::filesystem_error when it cannot be opened or is not a regular file. Open
// only what is known to be a regular file: opening a device node may act on the device. A file
// read whole that changed since that status was taken throws HostFileChanged
// (diskkit/device/HostFileChange.hpp) from the read, also from a read ahead.
class HostFileToCopy {
public:
    explicit HostFileToCopy(const std::string& path);

    const struct stat& status() const { return status_; }
    // The open file, for a copy that streams it; -1 once readAhead() has read and closed it.
    int descriptor() const { return file_.get(); }
    // The whole content; std::filesystem::filesystem_error when a read fails. What is read now
    // (not ahead) is told to `onRead` step by step.
    Bytes readAll(const CopyReadProgress& onRead = {});
    // The same without copying what was read ahead: the bytes, and what keeps them alive (the
    // slab they were read into, or a buffer of their own).
    std::pair<ByteView, std::shared_ptr<const void>> readShared(const CopyReadProgress& onRead = {});
    // Reads the whole content now and closes the file; readAll() then hands that over. Lets a
    // helper thread do the reading while the copy is busy with the file before. With a slab, a
    // small file is read into it rather than into memory of its own.
    void readAhead(HostReadSlab* slab = nullptr);

private:
    // Reads to the end of the file, after the `have` bytes already in `data`.
    Bytes readFromFile(Bytes data = {}, size_t have = 0, const CopyReadProgress& onRead = {});

    // For error messages only; a plain string costs less to make than a path.
    std::string path_;
    FileDescriptor file_;
    struct stat status_ {};
    std::optional<Bytes> content_;
    // Read into a slab: the bytes there, and a hold on the slab.
    std::shared_ptr<const uint8_t[]> slab_;
    ByteView inSlab_;
};

// The whole host file; std::filesystem::filesystem_error when it cannot be opened or read.
Bytes readHostFileToCopy(const std::filesystem::path& path);

// Protection for a host file without a UAE sidecar: an executable host file that is not an
// Amiga program gets the script bit; everything else none.
uint32_t protectionFromHost(const std::filesystem::path& path, ByteView data);
// The same from the file's st_mode, for a copy that has already looked at the file.
uint32_t protectionFromHostMode(uint32_t hostMode, ByteView data);

} // namespace DiskKit
