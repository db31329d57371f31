/*
 * Opens host files and disk devices for reading and copies their bytes into memory, whole or a
 * piece at a time. openFileInput checks the path by name, opens it, then checks the open
 * descriptor again; both readers work on the descriptor it yields. readFileInput runs that
 * sequence itself and adds a size ceiling and a final test for change, while readFileInputAt
 * leaves the opening and both of those to its caller.
 */
#include "diskkit/device/HostInput.hpp"

#include "diskkit/device/HostIO.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/FileDescriptor.hpp"
#include "diskkit/device/HostFileChange.hpp"

namespace DiskKit {

namespace {

AmigaDiskError tooLarge(const std::filesystem::path& path, uint64_t size, uint64_t maxBytes) {
    return AmigaDiskError::cannotOpen(path.string(), "it is " + std::to_string(size) +
                                                         " bytes, more than the " + std::to_string(maxBytes) +
                                                         " this reads");
}

} // namespace

void requireFileInput(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // Saved first, because building the message calls functions that may overwrite errno.
        const int err = errno;
        throw AmigaDiskError::cannotOpen(
            path.string(), err == ENOENT || err == ENOTDIR ? "no such file" : std::strerror(err), err);
    }
    if (S_ISDIR(st.st_mode))
        throw AmigaDiskError::cannotOpen(path.string(), "it is a folder, not a file");
    if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode))
        throw AmigaDiskError::cannotOpen(path.string(), "not a regular file or disk device");
}

OpenedFileInput openFileInput(const std::filesystem::path& path) {
    requireFileInput(path);
    // Non-blocking, so that a path swapped for a FIFO since the check cannot hang the open.
    FileDescriptor fd(DiskKit::HostIO::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        const int err = errno;
        throw AmigaDiskError::cannotOpen(path.string(), err == EACCES ? "no permission" : std::strerror(err),
                                         err);
    }
    struct stat st {};
    // Asks the open descriptor rather than the name, which may have come to mean another file
    // since requireFileInput looked.
    if (::fstat(fd.get(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)))
        throw AmigaDiskError::cannotOpen(path.string(), "not a regular file or disk device");
    // For a block device st_size does not give the capacity, so the size stays empty.
    return {std::move(fd), S_ISREG(st.st_mode) ? std::optional<uint64_t>(uint64_t(st.st_size)) : std::nullopt,
            st};
}

size_t readFileInputAt(const OpenedFileInput& input, const std::filesystem::path& path, uint64_t offset,
                       MutableByteView into) {
    size_t used = 0;
    while (used < into.size()) {
        // pread may deliver less than asked, so the loop goes on until the view is full or the
        // file ends: with 4096 bytes wanted and 1000 left, one call can bring 1000, the next 0,
        // and 1000 is returned. The descriptor's own position does not move.
        const ssize_t n = DiskKit::HostIO::pread(input.fd.get(), into.data() + used, into.size() - used,
                                                 off_t(offset + used));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw AmigaDiskError::readFailed(int64_t(offset + used), int64_t(into.size() - used),
                                             "cannot read " + path.string() + ": " + std::strerror(errno));
        }
        if (n == 0)
            break;
        used += size_t(n);
    }
    return used;
}

Bytes readFileInput(const std::filesystem::path& path, uint64_t maxBytes) {
    const OpenedFileInput input = openFileInput(path);
    const FileDescriptor& fd = input.fd;
    if (input.size && *input.size > maxBytes)
        throw tooLarge(path, *input.size, maxBytes);

    // One byte more than the file holds, so the read that finds its end needs no second buffer.
    constexpr size_t piece = 1 << 20;
    // A 100-byte file gets 101 bytes: the first read can bring 100, and the next, with one byte of
    // room, returns 0 for the end. A device starts with 1 MiB (1 << 20).
    Bytes data(input.size ? size_t(*input.size) + 1 : piece);
    size_t used = 0;
    while (true) {
        // A read with no room left would return 0 and pass for the end of the input, so a full
        // buffer grows first.
        if (used == data.size())
            data.resize(used + piece);
        const ssize_t n = DiskKit::HostIO::read(fd.get(), data.data() + used, data.size() - used);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw AmigaDiskError::readFailed(int64_t(used), int64_t(data.size() - used),
                                             "cannot read " + path.string() + ": " + std::strerror(errno));
        }
        if (n == 0)
            break;
        used += size_t(n);
        // A file that grows while it is read, or a device, is held to the same ceiling.
        if (used > maxBytes)
            throw tooLarge(path, used, maxBytes);
    }
    // A disk device has no size of its own to keep; a file must be one version of itself.
    if (input.size)
        requireUnchangedSinceOpen(fd.get(), input.status, used, path.string());
    data.resize(used);
    return data;
}

} // namespace DiskKit
