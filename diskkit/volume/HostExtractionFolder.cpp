/*
 * Makes the folders and files of an extraction relative to open directory descriptors, falling
 * back to whole paths deep in the tree. The target folder is opened by path, and each subfolder
 * comes from its parent's folder(), which also passes down the depth and whether the directory was
 * just made. Names are checked before they are used, and failures leave as filesystem_error with
 * the full path.
 */
#include "diskkit/volume/HostExtractionFolder.hpp"

#include "diskkit/device/HostIO.hpp"
#include "diskkit/volume/HostExtraction.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace DiskKit {

namespace fs = std::filesystem;

namespace {

// Folders held open at once along one extraction path; deeper folders (damaged or hostile
// volumes nest up to a thousand) are worked on by path, so an extraction never runs out of
// descriptors.
constexpr int kMaxOpenDepth = 64;

// O_DIRECTORY makes the open fail on a file, O_NOFOLLOW on a link put there after the folder was
// made.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

[[noreturn]] void fail(const char* what, const fs::path& path, int code) {
    throw fs::filesystem_error(what, path, std::error_code(code, std::generic_category()));
}

[[noreturn]] void refuseLink(const fs::path& path) {
    throw fs::filesystem_error("refusing to follow a symbolic link inside the extraction folder", path,
                               std::make_error_code(std::errc::too_many_symbolic_link_levels));
}

} // namespace

// madeNow_ stays false even if the folder had to be created, so names in the target are looked up
// on the host.
HostExtractionFolder::HostExtractionFolder(const fs::path& path)
    : path_(path), key_(path.lexically_normal().string()) {
    makeHostFolder(path);
    fd_ = HostIO::open(path.c_str(), kFolderFlags);
    if (fd_ < 0) {
        if (errno == ELOOP)
            refuseLink(path);
        fail("cannot open host folder", path, errno);
    }
}

HostExtractionFolder::HostExtractionFolder(int fd, fs::path path, int depth, bool madeNow)
    : fd_(fd), path_(std::move(path)), key_(path_.lexically_normal().string()), depth_(depth),
      madeNow_(madeNow) {}

HostExtractionFolder::HostExtractionFolder(HostExtractionFolder&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)), key_(std::move(other.key_)), depth_(other.depth_),
      madeNow_(other.madeNow_) {
    // Leaves the source without a descriptor, so its destructor does not close the one taken over.
    other.fd_ = -1;
}

HostExtractionFolder::~HostExtractionFolder() {
    if (fd_ >= 0)
        ::close(fd_);
}

// Joining an absolute name to a path drops the folder in front of it, and openat ignores its
// descriptor for one, so this must run before either.
void HostExtractionFolder::checkName(const std::string& name) const {
    if (!isPlainComponent(name))
        fail("refusing a host name outside the extraction folder", path_ / name, EINVAL);
}

std::vector<std::string> HostExtractionFolder::presentNames() const {
    std::vector<std::string> names;
    std::error_code error;
    fs::directory_iterator it(path_, error);
    if (error)
        return names;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error)
            break;
        names.push_back(it->path().filename().string());
    }
    return names;
}

std::unique_ptr<ExtractionFolder> HostExtractionFolder::folder(const std::string& name) const {
    checkName(name);
    // The full path serves error messages and listing; the calls below use the bare name.
    fs::path target = path_ / name;
    // Past the folders held open, paths are worked on whole, so an entry whose host path is
    // longer than the host takes (PATH_MAX) fails there, and is skipped, where a tree in memory
    // has no such limit.
    if (fd_ < 0 || depth_ + 1 >= kMaxOpenDepth) {
        // The target has depth 0, so a folder at depth 63 is the last one opened and its
        // subfolders get -1, as do theirs. Reporting madeNow as false has their names listed.
        makeHostFolder(target);
        return std::unique_ptr<ExtractionFolder>(
            new HostExtractionFolder(-1, std::move(target), depth_ + 1, false));
    }
    bool made = true;
    if (::mkdirat(fd_, name.c_str(), 0777) != 0) {
        // Something with that name is there already; whether it is a folder is settled by the open
        // below.
        if (errno != EEXIST)
            fail("cannot create host folder", target, errno);
        made = false;
    }
    const int fd = HostIO::openat(fd_, name.c_str(), kFolderFlags);
    if (fd < 0) {
        const int saved = errno;
        struct stat info {};
        // Systems differ in the error for a link opened with O_DIRECTORY and O_NOFOLLOW: some give
        // ELOOP, others ENOTDIR, as for a file. Looking at the entry itself tells the two apart,
        // and errno was saved because fstatat may change it.
        if (saved == ELOOP ||
            (::fstatat(fd_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)))
            refuseLink(target);
        fail("cannot create host folder", target, saved);
    }
    return std::unique_ptr<ExtractionFolder>(
        new HostExtractionFolder(fd, std::move(target), depth_ + 1, made));
}

void HostExtractionFolder::writeFile(
    const std::string& name, ByteView data,
    const std::optional<std::chrono::system_clock::time_point>& modified) const {
    checkName(name);
    if (fd_ < 0) {
        writeHostFile(path_ / name, data, modified);
        return;
    }
    const int fd =
        HostIO::openat(fd_, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        fail("cannot create host file", path_ / name, errno);
    // The descriptor is closed by this call whether or not it succeeds.
    if (const int code = writeAndCloseHostFile(fd, data, modified); code != 0)
        fail("cannot write host file", path_ / name, code);
}

} // namespace DiskKit
