#include "buildkit/nativecore/ConfinedFolder.hpp"

#include "diskkit/device/HostTreeRemoval.hpp"

#include "diskkit/device/HostIO.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <system_error>

#include "diskkit/device/AmigaText.hpp"
#include "diskkit/device/FileDescriptor.hpp"
#include "diskkit/device/FileReplacement.hpp"
#include "diskkit/device/HostFileChange.hpp"
#include "diskkit/formats/HostFile.hpp"
#include "diskkit/volume/HostPathResolver.hpp"

namespace BuildKit {

namespace fs = std::filesystem;

namespace {

EntryKind kindOfStatus(const struct stat& st) {
    if (S_ISLNK(st.st_mode))
        return EntryKind::link;
    if (S_ISDIR(st.st_mode))
        return EntryKind::directory;
    if (S_ISREG(st.st_mode))
        return EntryKind::file;
    return EntryKind::other;
}

EntryKind kindOf(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? kindOfStatus(st) : EntryKind::none;
}

EntryKind kindAt(int folder, const char* name) {
    struct stat st {};
    return ::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0 ? kindOfStatus(st) : EntryKind::none;
}

using Descriptor = DiskKit::FileDescriptor;

// A copy or write that the disk refused (an input or output error, a full disk) is no absent
// file: answering false there let callers that tidy up afterwards (merge, then remove the source)
// drop the file unnamed, so it ends the staging instead.
[[noreturn]] void hostFault(const char* what, const fs::path& path) {
    throw fs::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

int openInput(const fs::path& path, int flags) {
    const int fd = DiskKit::HostIO::open(path.c_str(), flags);
    if (fd < 0 && !nothingUsableToOpen(errno))
        hostFault("cannot open", path);
    return fd;
}

void writeAll(int fd, const uint8_t* data, size_t size, const fs::path& path) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = DiskKit::HostIO::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            errno = ENOSPC;
        if (n <= 0)
            hostFault("cannot write", path);
        done += size_t(n);
    }
}

// Opens a new file at `path` (whose parent is known to be a real folder), made exclusively so a
// link planted meanwhile is not followed; -1 when something stands there.
int createFile(const fs::path& path, mode_t mode) {
    const int fd =
        DiskKit::HostIO::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0 && !nothingUsableToOpen(errno))
        hostFault("cannot create", path);
    return fd;
}

bool sameInode(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the folder (its status) is one of the folders `file` lies in, by identity, so another
// spelling of the path is seen through.
bool folderHolds(const struct stat& folder, const fs::path& file) {
    for (fs::path up = file.parent_path(); !up.empty(); up = up.parent_path()) {
        struct stat st {};
        if (::stat(up.c_str(), &st) == 0 && sameInode(st, folder))
            return true;
        if (up == up.root_path())
            break;
    }
    return false;
}

void closeWritten(Descriptor& out, const fs::path& path) {
    if (!out.close()) {
        // The half-written file must not pass for a whole one at a later look.
        ::unlink(path.c_str());
        hostFault("cannot write", path);
    }
}

// Copies an open regular file into a new file at `destination` (whose parent is known to be a
// real folder). The new file is made exclusively, so a link planted meanwhile is not followed.
bool copyOpenFile(int in, const struct stat& st, const fs::path& source, const fs::path& destination) {
    Descriptor out(createFile(destination, (st.st_mode & 0777) | 0600));
    if (out.get() < 0)
        return false;
    // Left uninitialised: most staged files are a few kilobytes and zeroing a large buffer for each
    // would cost more than the copy.
    constexpr size_t bufferSize = 256 * 1024;
    const std::unique_ptr<uint8_t[]> buffer(new uint8_t[bufferSize]);
    uint64_t copied = 0;
    while (true) {
        const ssize_t n = DiskKit::HostIO::read(in, buffer.get(), bufferSize);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int readError = errno;
            out.close();
            ::unlink(destination.c_str());
            errno = readError;
            hostFault("cannot read the source of", destination);
        }
        if (n == 0)
            break;
        try {
            writeAll(out.get(), buffer.get(), size_t(n), destination);
        } catch (...) {
            out.close();
            ::unlink(destination.c_str());
            throw;
        }
        copied += uint64_t(n);
    }
    try {
        DiskKit::requireUnchangedSinceOpen(in, st, copied, source.string());
    } catch (...) {
        out.close();
        ::unlink(destination.c_str());
        throw;
    }
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out.get(), times);
    closeWritten(out, destination);
    return true;
}

// A copy at a free hidden name in the folder that holds `destination`, for a copy that can only
// take its place later; nothing when no such name could be made.
std::optional<fs::path> copyBeside(int in, const struct stat& st, const fs::path& source,
                                   const fs::path& destination) {
    // A fresh name is taken at once; another only when something planted one meanwhile.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const fs::path beside = DiskKit::hiddenSibling(destination, "copy");
        if (copyOpenFile(in, st, source, beside))
            return beside;
        if (errno != EEXIST)
            return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

std::optional<fs::path> ConfinedFolder::locate(std::string_view relative) const {
    auto parts = stagedPathComponents(relative);
    if (!parts)
        return std::nullopt;
    fs::path path = root_;
    for (size_t i = 0; i < parts->size(); ++i) {
        path /= (*parts)[i];
        if (i + 1 < parts->size() && kindOf(path) != EntryKind::directory)
            return std::nullopt;
    }
    return path;
}

EntryKind ConfinedFolder::kind(std::string_view relative) const {
    auto path = locate(relative);
    return path ? kindOf(*path) : EntryKind::none;
}

bool ConfinedFolder::remove(std::string_view relative) const {
    auto path = locate(relative);
    if (!path || *path == root_)
        return false;
    std::error_code error;
    // A link goes as a link; nothing is ever removed through one.
    DiskKit::removeHostTree(*path, error);
    return !error;
}

bool ConfinedFolder::makeDirectories(std::string_view relative) const {
    auto parts = stagedPathComponents(relative);
    if (!parts)
        return false;
    // The root itself is the caller's own folder, made with its parents like any staging folder.
    std::error_code error;
    fs::create_directories(root_, error);
    if (error)
        return false;
    fs::path path = root_;
    for (const auto& part : *parts) {
        path /= part;
        const EntryKind existing = kindOf(path);
        if (existing == EntryKind::directory)
            continue;
        if (existing != EntryKind::none || ::mkdir(path.c_str(), 0755) != 0)
            return false;
    }
    return true;
}

bool ConfinedFolder::copyFile(const StagedTree& tree, std::string_view source,
                              std::string_view destination) const {
    const auto* folder = dynamic_cast<const ConfinedFolder*>(&tree);
    if (!folder) {
        const auto bytes = tree.readFile(source);
        return bytes && writeFile(destination, *bytes);
    }
    const ConfinedFolder& from = *folder;
    auto in = from.locate(source);
    if (!in)
        return false;
    Descriptor input(openInput(*in, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    return copyOpened(input.get(), *in, destination);
}

bool ConfinedFolder::copyHostFile(const fs::path& source, std::string_view destination) const {
    Descriptor input(openInput(source, O_RDONLY | O_CLOEXEC));
    return copyOpened(input.get(), source, destination);
}

bool ConfinedFolder::copyOpened(int input, const fs::path& source, std::string_view destination) const {
    struct stat st {};
    if (input < 0 || ::fstat(input, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    auto out = locate(destination);
    if (!out || *out == root_)
        return false;
    const EntryKind existing = kindOf(*out);
    if (existing == EntryKind::none)
        return copyOpenFile(input, st, source, *out);
    struct stat there {};
    if (::lstat(out->c_str(), &there) == 0 && sameInode(there, st)) {
        // Onto itself: the bytes are there already, with the bits any copy gives.
        return ::fchmod(input, (st.st_mode & 0777) | 0600) == 0;
    }
    if (existing == EntryKind::directory && folderHolds(there, source)) {
        // Removing the folder first would take the source with it: the copy is made beside it,
        // and takes the folder's place once the source has been read whole.
        const auto beside = copyBeside(input, st, source, *out);
        if (!beside)
            return false;
        if (!remove(destination)) {
            ::unlink(beside->c_str());
            return false;
        }
        // The folder is gone: the copy stays under its hidden name rather than be lost too.
        if (DiskKit::HostIO::rename(beside->c_str(), out->c_str()) != 0)
            hostFault("cannot move into place", *out);
        return true;
    }
    if (!remove(destination))
        return false;
    return copyOpenFile(input, st, source, *out);
}

bool ConfinedFolder::move(std::string_view source, std::string_view destination) const {
    auto from = locate(source);
    auto to = locate(destination);
    if (!from || !to || *from == root_ || *to == root_ || kindOf(*from) == EntryKind::none ||
        kindOf(*to) != EntryKind::none)
        return false;
    return DiskKit::HostIO::rename(from->c_str(), to->c_str()) == 0;
}

bool ConfinedFolder::moveFrom(const StagedTree& tree, std::string_view source,
                              std::string_view destination) const {
    const auto* folder = dynamic_cast<const ConfinedFolder*>(&tree);
    if (!folder)
        throw std::system_error(std::make_error_code(std::errc::cross_device_link), "move between trees");
    const ConfinedFolder& from = *folder;
    auto in = from.locate(source);
    auto out = locate(destination);
    if (!in || !out || *in == from.root_ || *out == root_)
        return false;
    try {
        return DiskKit::renameWithoutReplacing(AT_FDCWD, in->string(), AT_FDCWD, out->string());
    } catch (const std::system_error& error) {
        // Nothing to move, or no folder to move it into: refused, as an open is.
        if (error.code() == std::errc::no_such_file_or_directory ||
            error.code() == std::errc::not_a_directory)
            return false;
        throw;
    }
}

bool ConfinedFolder::writeFile(std::string_view relative, DiskKit::ByteView data) const {
    auto path = locate(relative);
    if (!path || *path == root_)
        return false;
    if (kindOf(*path) != EntryKind::none && !remove(relative))
        return false;
    Descriptor out(createFile(*path, 0644));
    if (out.get() < 0)
        return false;
    try {
        writeAll(out.get(), data.data(), data.size(), *path);
    } catch (...) {
        out.close();
        ::unlink(path->c_str());
        throw;
    }
    closeWritten(out, *path);
    return true;
}

std::optional<DiskKit::Bytes> ConfinedFolder::readFile(std::string_view relative) const {
    auto path = locate(relative);
    if (!path || kindOf(*path) != EntryKind::file)
        return std::nullopt;
    return DiskKit::readHostFile(*path);
}

bool ConfinedFolder::copyOut(std::string_view relative, const fs::path& destination) const {
    auto path = locate(relative);
    if (!path || kindOf(*path) != EntryKind::file)
        return false;
    DiskKit::copyHostFile(*path, destination, fs::copy_options::overwrite_existing);
    return true;
}

bool ConfinedFolder::replaceBytes(std::string_view relative, DiskKit::ByteView data) const {
    auto path = locate(relative);
    if (!path || kindOf(*path) != EntryKind::file)
        return false;
    DiskKit::writeHostFileAtomically(*path, data);
    return true;
}

std::vector<ConfinedFolder::Entry> ConfinedFolder::list(std::string_view relative) const {
    std::vector<Entry> entries;
    auto path = locate(relative);
    if (!path)
        return entries;
    // Opened without following a link, so only a real folder is listed; each entry's kind comes
    // from the listing itself, and only an entry it leaves open costs a lookup (of the entry, not
    // what it links to).
    // seam-ok: a listing of names only; no file content passes here
    const int fd = ::open(path->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return entries;
    // seam-ok: names only, as above
    const std::unique_ptr<DIR, int (*)(DIR*)> folder(::fdopendir(fd), ::closedir);
    if (!folder) {
        ::close(fd);
        return entries;
    }
    errno = 0;
    while (const dirent* found = ::readdir(folder.get())) { // seam-ok: names only, as above
        const std::string_view name = found->d_name;
        if (name == "." || name == "..")
            continue;
        EntryKind kind = EntryKind::other;
        switch (found->d_type) {
        case DT_LNK:
            kind = EntryKind::link;
            break;
        case DT_DIR:
            kind = EntryKind::directory;
            break;
        case DT_REG:
            kind = EntryKind::file;
            break;
        case DT_UNKNOWN:
            kind = kindAt(::dirfd(folder.get()), found->d_name);
            break;
        default:
            break;
        }
        entries.push_back({std::string(name), kind});
        errno = 0;
    }
    if (errno != 0)
        return {};
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return fileNameLess(a.name, b.name); });
    return entries;
}

std::string ConfinedFolder::resolveName(std::string_view folder, const std::string& name,
                                        DiskKit::HostNameCache& names) const {
    auto path = locate(folder);
    if (!path)
        return name;
    return DiskKit::HostPathResolver::resolveComponent(name, *path, names).filename().string();
}

} // namespace BuildKit
