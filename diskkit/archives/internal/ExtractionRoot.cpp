#include "diskkit/archives/internal/ExtractionRoot.hpp"

#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "diskkit/device/Precondition.hpp"

namespace VadozIrezEve {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void throwErrno(const std::string& what, const fs::path& path, int err) {
    throw fs::filesystem_error(what, path, std::error_code(err, std::generic_category()));
}

class FdGuard {
public:
    explicit FdGuard(int fd) : fd_(fd) {}
    ~FdGuard() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FdGuard(const FdGuard&) = delete;
    FdGuard& operator=(const FdGuard&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

std::string temporaryName() {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string name = ".orvane-part-";
    for (int i = 0; i < 12; ++i) {
        name += kDigits[rng() % 36];
    }
    return name;
}

fs::path joined(const fs::path& root, const std::vector<std::string>& components, size_t count) {
    fs::path p = root;
    for (size_t i = 0; i < count && i < components.size(); ++i) {
        p /= components[i];
    }
    return p;
}

// Writes `data` to a fresh temporary file in `dirFd`, flushed, and renames it to `name`.
void writeIntoDirectory(int dirFd, const std::string& name, ByteView data, int mode,
                        const fs::path& shownPath) {
    struct stat st {};
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
        throwErrno("a folder is in the way of the file", shownPath, EISDIR);
    }
    std::string tmp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        tmp = temporaryName();
        fd = ::openat(dirFd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            throwErrno("cannot create the file", shownPath, errno);
        }
    }
    if (fd < 0) {
        throwErrno("cannot create the file", shownPath, EEXIST);
    }
    auto fail = [&](const char* what, int err) {
        ::close(fd);
        ::unlinkat(dirFd, tmp.c_str(), 0);
        throwErrno(what, shownPath, err);
    };
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("cannot write the file", errno);
        }
        done += static_cast<size_t>(n);
    }
    if (mode >= 0 && ::fchmod(fd, static_cast<mode_t>(mode & 0777)) != 0) {
        // Permissions are a courtesy; the content matters.
    }
    if (::fsync(fd) != 0) {
        fail("cannot flush the file", errno);
    }
    if (::close(fd) != 0) {
        ::unlinkat(dirFd, tmp.c_str(), 0);
        throwErrno("cannot write the file", shownPath, errno);
    }
    if (::renameat(dirFd, tmp.c_str(), dirFd, name.c_str()) != 0) {
        const int err = errno;
        ::unlinkat(dirFd, tmp.c_str(), 0);
        throwErrno("cannot put the file in place", shownPath, err);
    }
}

} // namespace

ExtractionRoot::ExtractionRoot(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    root_ = fs::weakly_canonical(folder, ec);
    if (ec) {
        root_ = folder;
    }
    rootFd_ = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd_ < 0) {
        throwErrno("cannot open the destination folder", root_, errno);
    }
}

ExtractionRoot::~ExtractionRoot() {
    if (rootFd_ < 0) {
        return;
    }
    // The files themselves were flushed as they were written; what is left are the names
    // created in these folders. Flushing just them spares syncing the whole filesystem.
    for (const auto& folder : changedFolders_) {
        try {
            FdGuard fd(openDirectory(folder, folder.size(), false));
            ::fsync(fd.get());
        } catch (...) {
            // A folder that went away since has nothing left to flush.
        }
    }
    ::close(rootFd_);
}

int ExtractionRoot::openDirectory(const std::vector<std::string>& components, size_t count, bool create) {
    int fd = ::dup(rootFd_);
    if (fd < 0) {
        throwErrno("cannot open the destination folder", root_, errno);
    }
    for (size_t i = 0; i < count; ++i) {
        const std::string& name = components[i];
        VADOZ_PRECONDITION(!name.empty() && name != "." && name != ".." &&
                               name.find('/') == std::string::npos,
                           "extraction path components are plain names");
        if (create && ::mkdirat(fd, name.c_str(), 0777) != 0 && errno != EEXIST) {
            const int err = errno;
            ::close(fd);
            throwErrno("cannot create the folder", joined(root_, components, i + 1), err);
        }
        const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int err = errno;
        ::close(fd);
        if (next < 0) {
            // ELOOP or ENOTDIR: a link or a file stands where a folder must be.
            throwErrno("not a folder", joined(root_, components, i + 1), err);
        }
        fd = next;
    }
    return fd;
}

void ExtractionRoot::makeDirectories(const std::vector<std::string>& components) {
    FdGuard fd(openDirectory(components, components.size(), true));
    noteChanged(components, components.size());
}

void ExtractionRoot::noteChanged(const std::vector<std::string>& components, size_t count) {
    // Creating a folder changes its parent, so every folder on the way counts.
    for (size_t n = 0; n <= count; ++n) {
        changedFolders_.insert(
            std::vector<std::string>(components.begin(), components.begin() + std::ptrdiff_t(n)));
    }
}

void ExtractionRoot::writeFile(const std::vector<std::string>& components, ByteView data, int mode) {
    VADOZ_PRECONDITION(!components.empty(), "a member path has at least one component");
    FdGuard dir(openDirectory(components, components.size() - 1, true));
    noteChanged(components, components.size() - 1);
    writeIntoDirectory(dir.get(), components.back(), data, mode,
                       joined(root_, components, components.size()));
}

bool ExtractionRoot::staysInside(const std::vector<std::string>& linkFolder,
                                 const std::string& target) const {
    if (target.empty() || target.front() == '/') {
        return false;
    }
    std::vector<std::string> stack = linkFolder;
    std::deque<std::string> todo;
    auto pushFront = [&todo](const std::string& text) {
        std::vector<std::string> parts;
        size_t start = 0;
        while (start <= text.size()) {
            const size_t slash = text.find('/', start);
            const size_t end = slash == std::string::npos ? text.size() : slash;
            parts.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        todo.insert(todo.begin(), parts.begin(), parts.end());
    };
    pushFront(target);
    int hops = 0;
    while (!todo.empty()) {
        const std::string c = todo.front();
        todo.pop_front();
        if (c.empty() || c == ".") {
            continue;
        }
        if (c == "..") {
            if (stack.empty()) {
                return false;
            }
            stack.pop_back();
            continue;
        }
        std::string rel;
        for (const auto& s : stack) {
            rel += s + "/";
        }
        rel += c;
        struct stat st {};
        if (::fstatat(rootFd_, rel.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !(S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode))) {
            // Nothing (or a file) is there yet: what follows can only be judged by name, and a
            // ".." after an unknown component could be redirected later, so it is refused.
            for (const auto& rest : todo) {
                if (rest == "..") {
                    return false;
                }
            }
            return true;
        }
        if (S_ISLNK(st.st_mode)) {
            if (++hops > 40) {
                return false;
            }
            std::string buf(4096, '\0');
            const ssize_t n = ::readlinkat(rootFd_, rel.c_str(), buf.data(), buf.size());
            if (n <= 0) {
                return false;
            }
            buf.resize(static_cast<size_t>(n));
            if (buf.front() == '/') {
                return false;
            }
            pushFront(buf);
            continue;
        }
        stack.push_back(c);
    }
    return true;
}

bool ExtractionRoot::makeSymlink(const std::vector<std::string>& components, const std::string& target) {
    VADOZ_PRECONDITION(!components.empty(), "a member path has at least one component");
    FdGuard dir(openDirectory(components, components.size() - 1, true));
    noteChanged(components, components.size() - 1);
    const std::vector<std::string> folder(components.begin(), components.end() - 1);
    if (target.find('\0') != std::string::npos || !staysInside(folder, target)) {
        return false;
    }
    const std::string& name = components.back();
    const fs::path shown = joined(root_, components, components.size());
    struct stat st {};
    if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
        throwErrno("a folder is in the way of the link", shown, EISDIR);
    }
    std::string tmp;
    int rc = -1;
    for (int attempt = 0; attempt < 100 && rc != 0; ++attempt) {
        tmp = temporaryName();
        rc = ::symlinkat(target.c_str(), dir.get(), tmp.c_str());
        if (rc != 0 && errno != EEXIST) {
            throwErrno("cannot create the link", shown, errno);
        }
    }
    if (rc != 0 || ::renameat(dir.get(), tmp.c_str(), dir.get(), name.c_str()) != 0) {
        const int err = errno;
        ::unlinkat(dir.get(), tmp.c_str(), 0);
        throwErrno("cannot create the link", shown, err);
    }
    links_.emplace_back(components, target);
    return true;
}

bool ExtractionRoot::recheckLinks() {
    bool allInside = true;
    for (const auto& [components, target] : links_) {
        std::string rel;
        for (size_t i = 0; i < components.size(); ++i) {
            rel += (i ? "/" : "") + components[i];
        }
        std::string buf(4096, '\0');
        const ssize_t n = ::readlinkat(rootFd_, rel.c_str(), buf.data(), buf.size());
        if (n < 0) {
            continue; // replaced by a file since, or its folder is gone
        }
        buf.resize(static_cast<size_t>(n));
        const std::vector<std::string> folder(components.begin(), components.end() - 1);
        if (!staysInside(folder, buf)) {
            ::unlinkat(rootFd_, rel.c_str(), 0);
            allInside = false;
        }
    }
    return allInside;
}

bool safeComponents(const std::string& name, char separator, std::vector<std::string>& out) {
    out.clear();
    if (name.empty() || name.front() == '/' || name.front() == separator) {
        return false;
    }
    size_t start = 0;
    while (start <= name.size()) {
        const size_t sep = name.find(separator, start);
        const size_t end = sep == std::string::npos ? name.size() : sep;
        std::string piece = name.substr(start, end - start);
        start = end + 1;
        if (piece.empty() || piece == ".") {
            continue;
        }
        if (piece == ".." || piece.find('\0') != std::string::npos || piece.find('/') != std::string::npos) {
            return false;
        }
        out.push_back(std::move(piece));
    }
    return true;
}

void writeFileAtomically(const fs::path& path, ByteView data) {
    fs::path parent = path.parent_path();
    if (parent.empty()) {
        parent = ".";
    }
    const int dirFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        throwErrno("cannot open the folder", parent, errno);
    }
    FdGuard dir(dirFd);
    writeIntoDirectory(dirFd, path.filename().string(), data, -1, path);
    ::fsync(dirFd);
}

} // namespace VadozIrezEve
