#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "diskkit/device/BlockDevice.hpp"

namespace DiskKit {

// One lock per host file and process. Another process that writes to an image while we do
// (or we to one it writes) would interleave two allocators over the same blocks, so a writable
// open takes an exclusive lock on the whole file and a read-only open a shared one. Inside one
// process the lock is taken once per file and shared by every device open on it, because one
// process legitimately keeps several devices on one image (one per partition, and steps that
// open the image again beside them). Block devices are also opened O_EXCL while written, as
// partition tools do, which keeps us off a card the system has mounted. Each device, and each
// writable volume's partition, is recorded as a holder of the file (HostFileHolds.hpp), where the
// rest of the program can see it.
class HostFileLockHold {
public:
    // Opens `path` for a device and registers the open; throws AmigaDiskError::imageInUse when
    // another process holds a conflicting lock past the wait limit, cannotOpen for anything
    // else (including inputs that are neither regular files nor devices).
    static std::pair<int, std::shared_ptr<HostFileLockHold>> openLocked(const std::string& path,
                                                                        bool readOnly);
    // Registers an already open descriptor.
    static std::shared_ptr<HostFileLockHold> adopt(int fd, bool readOnly, const std::string& shownName);

    // Claims a byte range of the file for one writable volume. Two writable volumes over one
    // partition in one process would each trust their own cached allocation state and
    // overwrite each other's blocks; the second is refused with imageInUse.
    std::shared_ptr<void> claimRange(int64_t offset, int64_t length);

    static void setWaitLimit(std::chrono::milliseconds limit);

    ~HostFileLockHold();
    HostFileLockHold(const HostFileLockHold&) = delete;
    HostFileLockHold& operator=(const HostFileLockHold&) = delete;

    HostFileLockHold(HostFileIdentity file, std::string shownName, std::shared_ptr<void> held)
        : file_(file), shownName_(std::move(shownName)), held_(std::move(held)) {}

private:
    HostFileIdentity file_;
    std::string shownName_;
    std::shared_ptr<void> held_; // this device's record among the file's holders
};

} // namespace DiskKit
