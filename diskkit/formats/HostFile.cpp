/*
 * Moves whole files between memory and the host disk, or from one host file to another. The
 * readers share openRegularFile, and a full read or copy ends with a check against the status
 * taken when the source was opened. The writers differ in how they treat the target:
 * writeHostFileAtomically swaps in a finished temporary file, while copyHostFile and
 * writeToolOutput write to the target itself and clean up when they fail. The transfer loops
 * repeat interrupted calls and carry on after short ones.
 */
#include "diskkit/formats/HostFile.hpp"

#include "diskkit/device/HostIO.hpp"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <new>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "diskkit/device/FileDescriptor.hpp"
#include "diskkit/device/HostFileChange.hpp"
#include "diskkit/device/ScratchPaths.hpp"
#include "diskkit/formats/ToolingError.hpp"

namespace DiskKit {

namespace {

[[noreturn]] void fail(const std::string& what, int error) {
    throw std::system_error(error, std::generic_category(), what);
}

using Descriptor = DiskKit::FileDescriptor;

// The regular file at `path` opened for reading, with its status; nothing when it is not there,
// cannot be opened or is no regular file. A disk that fails to open it is thrown.
std::optional<Descriptor> openRegularFile(const std::filesystem::path& path, struct stat& st) {
    // Non-blocking, so a FIFO is refused by the type check below instead of blocking the open.
    Descriptor fd(DiskKit::HostIO::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        if (errno == EIO)
            fail("cannot open " + path.string(), errno);
        return std::nullopt;
    }
    // Asks the open descriptor and not the path, so the answer is about the very file that will be
    // read.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return fd;
}

} // namespace

std::optional<Bytes> readHostFile(const std::filesystem::path& path) {
    struct stat st {};
    const auto fd = openRegularFile(path, st);
    if (!fd)
        return std::nullopt;
    Bytes out;
    // The size only saves reallocations; the loop below reads until the end of the file, wherever
    // that turns out to be.
    out.reserve(size_t(st.st_size));
    uint8_t buffer[65536];
    while (true) {
        const ssize_t n = DiskKit::HostIO::read(fd->get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail("cannot read " + path.string(), errno);
        }
        if (n == 0)
            break;
        out.insert(out.end(), buffer, buffer + n);
    }
    // Compares the file with its status at opening and with the number of bytes read, so st must
    // still be the one from openRegularFile.
    requireUnchangedSinceOpen(fd->get(), st, out.size(), path.string());
    return out;
}

// A file shorter than count gives what it has, and a count of 0 gives empty bytes without a read.
// Unlike readHostFile, it does not check for changes made meanwhile.
std::optional<Bytes> readHostFileStart(const std::filesystem::path& path, size_t count) {
    struct stat st {};
    const auto fd = openRegularFile(path, st);
    if (!fd)
        return std::nullopt;
    Bytes out(count);
    size_t have = 0;
    while (have < count) {
        const ssize_t n = DiskKit::HostIO::read(fd->get(), out.data() + have, count - have);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail("cannot read " + path.string(), errno);
        }
        if (n == 0)
            break;
        have += size_t(n);
    }
    out.resize(have);
    return out;
}

namespace {

// Writes everything to `fd`; the errno of the failing call, or 0.
int writeAllTo(int fd, const uint8_t* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = DiskKit::HostIO::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes sets no errno and makes no progress; reporting it as a full disk
        // keeps the loop from spinning.
        if (n <= 0)
            return n == 0 ? ENOSPC : errno;
        done += size_t(n);
    }
    return 0;
}

} // namespace

// There are three outcomes: true when the file was copied, false with error clear when the options
// chose to keep the target, and false with error set on failure.
bool copyHostFile(const std::filesystem::path& from, const std::filesystem::path& to,
                  std::filesystem::copy_options options, std::error_code& error) noexcept {
    using std::filesystem::copy_options;
    auto failed = [&](int code) {
        error = std::error_code(code, std::generic_category());
        return false;
    };
    error.clear();
    struct stat source {};
    if (::stat(from.c_str(), &source) != 0)
        return failed(errno);
    if (!S_ISREG(source.st_mode))
        return failed(EINVAL);
    struct stat target {};
    const bool exists = ::stat(to.c_str(), &target) == 0;
    // Only a missing target counts as new; any other stat error, such as a folder that may not be
    // searched, ends the copy.
    if (!exists && errno != ENOENT)
        return failed(errno);
    if (exists) {
        // Source and target can be one file through a link, and opening it with O_TRUNC would
        // empty the source. This comes before the options, so skip_existing reports EEXIST here as
        // well.
        if (source.st_dev == target.st_dev && source.st_ino == target.st_ino)
            return failed(EEXIST);
        if ((options & copy_options::skip_existing) != copy_options::none)
            return false;
        if ((options & copy_options::update_existing) != copy_options::none) {
            const auto& a = source.st_mtim;
            const auto& b = target.st_mtim;
            // A target of the same age counts as up to date: equal seconds and equal nanoseconds
            // skip the copy.
            if (a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec <= b.tv_nsec))
                return false;
        } else if ((options & copy_options::overwrite_existing) == copy_options::none) {
            return failed(EEXIST);
        }
        if (!S_ISREG(target.st_mode))
            return failed(EINVAL);
    }

    Descriptor in(DiskKit::HostIO::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (in.get() < 0)
        return failed(errno);
    struct stat opened {};
    if (::fstat(in.get(), &opened) != 0)
        return failed(errno);
    // The path may lead to another file than it did at the stat above, so the type is checked
    // again on the descriptor.
    if (!S_ISREG(opened.st_mode))
        return failed(EINVAL);
    // A target that was absent is created with O_EXCL, so one that appeared in the meantime gives
    // an error and is not overwritten. Until fchmod below, a new file has no permission but the
    // owner's write.
    Descriptor out(DiskKit::HostIO::open(
        to.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (exists ? O_TRUNC : O_EXCL), S_IWUSR));
    if (out.get() < 0)
        return failed(errno);
    // Takes the code by value, because close and unlink may change errno. It also removes a target
    // that existed before, whose old contents went with O_TRUNC.
    auto discard = [&](int code) {
        out.close();
        ::unlink(to.c_str());
        return failed(code);
    };
    // fchmod is not subject to the umask, so the mode arrives in full. A read-only mode does not
    // stop the writes below, since the descriptor is already open for writing.
    if (::fchmod(out.get(), opened.st_mode & 07777) != 0)
        return discard(errno);
    // Left uninitialised: most copies are of small files, and zeroing the buffer would cost more.
    constexpr size_t bufferSize = 256 * 1024;
    // The function is noexcept, so a throwing new would end the process instead of reporting
    // ENOMEM.
    const std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[bufferSize]);
    if (!buffer)
        return discard(ENOMEM);
    uint64_t copied = 0;
    while (true) {
        const ssize_t n = DiskKit::HostIO::read(in.get(), buffer.get(), bufferSize);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return discard(errno);
        if (n == 0)
            break;
        if (const int code = writeAllTo(out.get(), buffer.get(), size_t(n)); code != 0)
            return discard(code);
        copied += uint64_t(n);
    }
    try {
        requireUnchangedSinceOpen(in.get(), opened, copied, from.string());
    } catch (const std::system_error& changed) {
        out.close();
        ::unlink(to.c_str());
        // Set directly because failed() would move the code into the generic category, and the
        // throwing overload compares it with hostFileChangedCode().
        error = changed.code();
        return false;
    }
    // Some file systems report a failed write only at close, so the copy counts as done only after
    // this. errno is saved before unlink can change it.
    if (!out.close()) {
        const int code = errno;
        ::unlink(to.c_str());
        return failed(code);
    }
    return true;
}

// An existing target is replaced in one step. Between two file systems the call fails with EXDEV;
// nothing is copied instead.
void renameHostFile(const std::filesystem::path& from, const std::filesystem::path& to,
                    std::error_code& error) noexcept {
    error.clear();
    if (DiskKit::HostIO::rename(from.c_str(), to.c_str()) != 0)
        error = std::error_code(errno, std::generic_category());
}

void renameHostFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code error;
    renameHostFile(from, to, error);
    if (error)
        throw std::filesystem::filesystem_error("cannot rename", from, to, error);
}

bool copyHostFile(const std::filesystem::path& from, const std::filesystem::path& to,
                  std::filesystem::copy_options options) {
    std::error_code error;
    const bool copied = copyHostFile(from, to, options, error);
    // Must come before the general test, which this code would satisfy too.
    if (error == hostFileChangedCode())
        throw HostFileChanged(from.string());
    if (error)
        throw std::filesystem::filesystem_error("cannot copy file", from, to, error);
    return copied;
}

// The temporary file lies in the target's own folder, so the rename stays inside one file system
// and others see either the old file or the complete new one. A failure before the rename leaves
// the old file as it was; a failure to flush the folder is thrown when the new file is already in
// place.
void writeHostFileAtomically(const std::filesystem::path& path, ByteView bytes) {
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    std::string leaf(1, '.');
    leaf += path.filename().string();
    leaf += ".XXXXXX";
    std::string temp = (folder / leaf).string();
    // mkstemp replaces the six X in temp with the name it chose, so temp names the real file from
    // here on.
    Descriptor fd(DiskKit::HostIO::mkstemp(temp.data()));
    if (fd.get() < 0)
        fail("cannot create a temporary file beside " + path.string(), errno);
    auto discard = [&](const std::string& what, int error) {
        ::unlink(temp.c_str());
        fail(what, error);
    };

    struct stat old {};
    mode_t mode;
    if (::stat(path.c_str(), &old) == 0) {
        mode = old.st_mode & 07777;
    } else {
        // The mask can be read only by setting it, so it is put back at once. mkstemp creates
        // files for their owner alone; a new file gets the usual mode instead, 0644 with a mask of
        // 022.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (::fchmod(fd.get(), mode) != 0)
        discard("cannot set permissions on " + temp, errno);

    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = DiskKit::HostIO::write(fd.get(), bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            discard("cannot write " + temp, errno);
        }
        written += size_t(n);
    }
    // A scratch file goes with its folder if the process dies, so only the replacement in one
    // step matters there, not that it reached the disk.
    const bool durable = !isScratchPath(path);
    // Has to precede the rename: otherwise a power cut could leave the final name on a file whose
    // data never reached the disk.
    if (durable && DiskKit::HostIO::fsync(fd.get()) != 0)
        discard("cannot flush " + temp, errno);
    // release() gives up ownership first, so the destructor does not close the same number again.
    if (::close(fd.release()) != 0)
        discard("cannot close " + temp, errno);
    if (DiskKit::HostIO::rename(temp.c_str(), path.c_str()) != 0)
        discard("cannot replace " + path.string(), errno);

    if (!durable)
        return;
    // The new name is on the disk only once its folder is flushed.
    Descriptor dir(DiskKit::HostIO::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // EINVAL means that the file system cannot flush a folder, which is accepted.
    if (dir.get() < 0 || (DiskKit::HostIO::fsync(dir.get()) != 0 && errno != EINVAL))
        fail("cannot flush the folder of " + path.string() +
                 ", which holds the new file but may lose it in a power cut",
             errno);
}

bool isSameHostFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code error;
    // equivalent needs existing files. For others the paths are compared after resolving the part
    // that exists, so "out/./x" and "out/x" match before x is created.
    if (std::filesystem::equivalent(a, b, error))
        return true;
    const auto resolvedA = std::filesystem::weakly_canonical(a, error);
    if (error)
        return false;
    return resolvedA == std::filesystem::weakly_canonical(b, error) && !error;
}

// A missing file is created through writeHostFileAtomically. An existing one is rewritten in
// place, which keeps its inode and with it hard links, owner and permissions, but a failure then
// costs the old contents.
void writeToolOutput(const std::filesystem::path& path, ByteView bytes) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno != ENOENT)
            fail("cannot write " + path.string(), errno);
        writeHostFileAtomically(path, bytes);
        return;
    }
    if (!S_ISREG(st.st_mode))
        fail("cannot write " + path.string() + ": not a regular file", EINVAL);
    // Opened without O_TRUNC, so nothing is emptied before the check below has confirmed a regular
    // file.
    Descriptor fd(DiskKit::HostIO::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0)
        fail("cannot write " + path.string(), errno);
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        fail("cannot write " + path.string() + ": not a regular file", EINVAL);
    auto discard = [&](int error) {
        // Empties the file so that half an output cannot pass for a whole one. The result is
        // ignored because the first error is the one to report.
        const int ignored = ::ftruncate(fd.get(), 0);
        (void)ignored;
        fail("cannot write " + path.string(), error);
    };
    if (::ftruncate(fd.get(), 0) != 0)
        discard(errno);
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n =
            DiskKit::HostIO::pwrite(fd.get(), bytes.data() + written, bytes.size() - written, off_t(written));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            discard(errno);
        }
        written += size_t(n);
    }
    if (::close(fd.release()) != 0)
        fail("cannot write " + path.string(), errno);
}

// Only an absent result becomes cannotRead; the exceptions readHostFile throws itself pass through
// unchanged.
Bytes readOrThrow(const std::string& path) {
    auto bytes = readHostFile(path);
    if (!bytes)
        throw ToolingError::cannotRead(path);
    return std::move(*bytes);
}

void writeOrThrow(const std::string& path, ByteView bytes) {
    try {
        // Every system error ends as cannotWrite, a failed folder flush included, so the new file
        // can be in place although this throws.
        writeHostFileAtomically(path, bytes);
    } catch (const std::system_error&) {
        throw ToolingError::cannotWrite(path);
    }
}

} // namespace DiskKit
