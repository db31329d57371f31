#include "diskkit/volume/HostCopySupport.hpp"

#include "diskkit/device/DiskFault.hpp"
#include "diskkit/device/HostFileChange.hpp"
#include "diskkit/device/HostIO.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/AmigaText.hpp"

namespace DiskKit {

namespace fs = std::filesystem;

void reportHostCopySkip(const std::string& name, const std::string& why) {
    const std::string line = "disk fs copy: skipping '" + name + "': " + why + "\n";
    std::fputs(line.c_str(), stderr);
}

bool stopsHostCopy(const AmigaDiskError& error) {
    return isDiskFault(error);
}

// Plain system calls: a tree copy reads thousands of small files, and a stream's seeks to learn
// the size cost more than the reads.
HostFileToCopy::HostFileToCopy(const std::string& path)
    : path_(path), file_(DiskKit::HostIO::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {
    if (file_.get() < 0) {
        throw fs::filesystem_error("cannot open host file", path,
                                   std::error_code(errno, std::generic_category()));
    }
    if (::fstat(file_.get(), &status_) != 0 || !S_ISREG(status_.st_mode)) {
        throw fs::filesystem_error("not a regular file", path,
                                   std::make_error_code(std::errc::not_supported));
    }
}

namespace {

// A slab's size (below what the allocator maps on its own, which costs a system call each way),
// and the largest file read into one: larger files gain little from sharing.
constexpr size_t kSlabBytes = size_t{64} << 10;
constexpr size_t kLargestInSlab = size_t{8} << 10;

// Up to `room` bytes; fewer only at the end of the file. A short read that brings the `whole`
// bytes the file was measured to hold ends it without another read, which would only find the
// end: a file that grew since it was measured fills `room`, and one that changed after the read
// is told by its status afterwards (requireUnchangedSinceOpen).
size_t readUpTo(int file, const std::string& path, uint8_t* into, size_t room, size_t whole) {
    size_t have = 0;
    while (have < room) {
        const ssize_t got = DiskKit::HostIO::read(file, into + have, room - have);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            throw fs::filesystem_error("cannot read host file", fs::path(path),
                                       std::error_code(errno, std::generic_category()));
        }
        if (got == 0) {
            break;
        }
        have += static_cast<size_t>(got);
        if (have == whole) {
            break;
        }
    }
    return have;
}

} // namespace

Bytes HostFileToCopy::readAll(const CopyReadProgress& onRead) {
    if (content_) {
        Bytes data = std::move(*content_);
        content_.reset();
        return data;
    }
    if (slab_) {
        Bytes data(inSlab_.begin(), inSlab_.end());
        slab_.reset();
        inSlab_ = {};
        return data;
    }
    Bytes data = readFromFile({}, 0, onRead);
    // Read whole, the file is done with: a copy keeps a folder's items until it has copied them
    // all, and a descriptor held by each would stop a folder of a thousand files at the limit.
    file_.close();
    return data;
}

std::pair<ByteView, std::shared_ptr<const void>> HostFileToCopy::readShared(const CopyReadProgress& onRead) {
    if (slab_) {
        const ByteView bytes = std::exchange(inSlab_, {});
        return {bytes, std::move(slab_)};
    }
    auto held = std::make_shared<const Bytes>(readAll(onRead));
    const ByteView bytes = *held;
    return {bytes, std::move(held)};
}

void HostFileToCopy::readAhead(HostReadSlab* slab) {
    // One byte more than the size, so a file of the expected size ends without regrowing.
    const size_t room = static_cast<size_t>(status_.st_size) + 1;
    if (!slab || room > kLargestInSlab) {
        content_ = readFromFile();
        file_.close();
        return;
    }
    if (!slab->memory || slab->used + room > kSlabBytes) {
        slab->memory.reset(new uint8_t[kSlabBytes]);
        slab->used = 0;
    }
    uint8_t* const into = slab->memory.get() + slab->used;
    const size_t have = readUpTo(file_.get(), path_, into, room, room - 1);
    if (have == room) {
        // It grew since it was looked at: read the rest into memory of its own (and refuse it).
        content_ = readFromFile(Bytes(into, into + have), have);
    } else {
        requireUnchangedSinceOpen(file_.get(), status_, have, path_);
        slab_ = slab->memory;
        inSlab_ = ByteView(into, have);
        // Keep the next file's bytes aligned as the allocator would.
        slab->used += (have + 15) & ~size_t{15};
    }
    file_.close();
    // Only a read names the file in its errors, and this was the last one. Let go of the name
    // here, on the reading thread: the copy lets go of the file on its own thread, and giving
    // back memory another thread took costs far more.
    std::string().swap(path_);
}

Bytes HostFileToCopy::readFromFile(Bytes data, size_t have, const CopyReadProgress& onRead) {
    // One byte more than the size, so a file of the expected size ends without regrowing.
    data.resize(std::max(data.size(), static_cast<size_t>(status_.st_size) + 1));
    // Watched, the file is read a step at a time; a step that comes back short is its end.
    const size_t step = onRead ? static_cast<size_t>(kCopyReadProgressStep) : SIZE_MAX;
    for (;;) {
        if (have == data.size()) {
            data.resize(data.size() * 2);
        }
        const size_t room = std::min(step, data.size() - have);
        const size_t whole = static_cast<size_t>(status_.st_size);
        const size_t got =
            readUpTo(file_.get(), path_, data.data() + have, room, whole > have ? whole - have : SIZE_MAX);
        have += got;
        if (got < room) {
            break;
        }
        if (onRead && got == step) {
            onRead(static_cast<int64_t>(have));
        }
    }
    requireUnchangedSinceOpen(file_.get(), status_, have, path_);
    data.resize(have);
    return data;
}

Bytes readHostFileToCopy(const fs::path& path) {
    return HostFileToCopy(path.native()).readAll();
}

uint32_t protectionFromHost(const fs::path& path, ByteView data) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return 0;
    }
    return protectionFromHostMode(info.st_mode, data);
}

uint32_t protectionFromHostMode(uint32_t hostMode, ByteView data) {
    if ((hostMode & 0111) == 0) {
        return 0;
    }
    return isExecutableBinary(data) ? 0 : 0x40;
}

} // namespace DiskKit
