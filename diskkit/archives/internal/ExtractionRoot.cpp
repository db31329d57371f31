/*
 * Creates files, folders and symbolic links below one destination folder, reaching each place from
 * the open descriptor rootFd_ one component at a time without following links. Member names first
 * become host names in hostComponents; openDirectory then opens or creates the parent, and the
 * content goes straight to a new file or to a temporary one renamed into place. noteChanged
 * collects the folders that finish later flushes. A link is created only if staysInside accepts
 * its target, and recheckLinks judges the links again once all members are written, so callers run
 * it before finish. writeFileAtomically offers the same temporary-and-rename step for a single
 * path.
 */
#include "diskkit/archives/internal/ExtractionRoot.hpp"

#include "diskkit/device/HostFileDate.hpp"
#include "diskkit/device/HostIO.hpp"

#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "diskkit/device/Precondition.hpp"

namespace DiskKit {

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
    // The random name only makes a clash unlikely; callers rely on exclusive creation and try
    // another name on EEXIST. Each thread has its own generator, so no lock is needed.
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

// Appends to one open temporary file; restart() empties it again.
class DescriptorSink : public StreamingFileSink {
public:
    DescriptorSink(int fd, const fs::path& shownPath) : fd_(fd), shownPath_(shownPath) {}
    void write(ByteView data) override {
        size_t done = 0;
        while (done < data.size()) {
            const ssize_t n = DiskKit::HostIO::write(fd_, data.data() + done, data.size() - done);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                throwErrno("cannot write the file", shownPath_, errno);
            }
            done += static_cast<size_t>(n);
        }
    }
    void restart() override {
        // Both calls are needed: truncating does not move the file offset, so without the seek the
        // next write would leave a run of zero bytes at the start.
        if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0) {
            throwErrno("cannot write the file", shownPath_, errno);
        }
    }

private:
    int fd_;
    const fs::path& shownPath_;
};

// When a written file reaches the disk: before it is put in place, or later (by the one flush at
// the end of a batched extraction, or whenever the system likes).
enum class FileFlush { now, later };

// Writes what `produce` gives to a fresh temporary file in `dirFd` and returns its name. On
// failure nothing is left behind.
std::string writeTemporary(int dirFd, const std::string& name,
                           const std::function<void(StreamingFileSink&)>& produce, int mode,
                           const ExtractionRoot::Date& modified, const fs::path& shownPath, FileFlush flush) {
    // Looks before anything is written, because a rename cannot replace a folder with a file. A
    // link to a folder counts as a link here and does not stop the write.
    struct stat st {};
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
        throwErrno("a folder is in the way of the file", shownPath, EISDIR);
    }
    std::string tmp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        tmp = temporaryName();
        fd = DiskKit::HostIO::openat(dirFd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                     0666);
        if (fd < 0 && errno != EEXIST) {
            throwErrno("cannot create the file", shownPath, errno);
        }
    }
    if (fd < 0) {
        throwErrno("cannot create the file", shownPath, EEXIST);
    }
    try {
        DescriptorSink sink(fd, shownPath);
        produce(sink);
        // A mode of -1 leaves the creation mode, 0666 less the umask. Bits above 0777 are dropped,
        // so 04755 sets 0755.
        if (mode >= 0 && ::fchmod(fd, static_cast<mode_t>(mode & 0777)) != 0) {
            // Permissions are a courtesy; the content matters.
        }
        if (const int err = setHostFileDate(fd, modified))
            throwErrno("cannot write the file", shownPath, err);
        // Flushing before the rename keeps a crash from leaving the final name on content that
        // never reached the disk.
        if (flush == FileFlush::now && ::fsync(fd) != 0) {
            throwErrno("cannot flush the file", shownPath, errno);
        }
    } catch (...) {
        ::close(fd);
        ::unlinkat(dirFd, tmp.c_str(), 0);
        throw;
    }
    if (::close(fd) != 0) {
        ::unlinkat(dirFd, tmp.c_str(), 0);
        throwErrno("cannot write the file", shownPath, errno);
    }
    return tmp;
}

// Renames the temporary file over `name`: a file or link there is replaced, never written
// through.
void putInPlace(int dirFd, const std::string& tmp, const std::string& name, const fs::path& shownPath) {
    if (::renameat(dirFd, tmp.c_str(), dirFd, name.c_str()) != 0) {
        const int err = errno;
        ::unlinkat(dirFd, tmp.c_str(), 0);
        throwErrno("cannot put the file in place", shownPath, err);
    }
}

// writeTemporary runs to completion as an argument before putInPlace starts, so if it throws,
// whatever stood under the name is unchanged. Both names lie in the same folder, which keeps the
// rename within one filesystem.
void writeIntoDirectory(int dirFd, const std::string& name,
                        const std::function<void(StreamingFileSink&)>& produce, int mode,
                        const ExtractionRoot::Date& modified, const fs::path& shownPath, bool flush = true) {
    putInPlace(dirFd,
               writeTemporary(dirFd, name, produce, mode, modified, shownPath,
                              flush ? FileFlush::now : FileFlush::later),
               name, shownPath);
}

} // namespace

ExtractionRoot::ExtractionRoot(const fs::path& folder, Durability durability) : durability_(durability) {
    std::error_code ec;
    // A failure here is not reported at once; it shows when the folder cannot be opened below.
    // Links in the destination path itself are resolved, and only what lies below it is held to
    // the no-link rule.
    fs::create_directories(folder, ec);
    root_ = fs::weakly_canonical(folder, ec);
    if (ec) {
        root_ = folder;
    }
    rootFd_ = DiskKit::HostIO::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd_ < 0) {
        throwErrno("cannot open the destination folder", root_, errno);
    }
}

// Only closes the descriptor. Nothing is flushed here, so a caller that needs the results on the
// disk has to call finish.
ExtractionRoot::~ExtractionRoot() {
    if (rootFd_ < 0) {
        return;
    }
    ::close(rootFd_);
}

int ExtractionRoot::openDirectory(const std::vector<std::string>& components, size_t count, bool create) {
    // The duplicate gives the caller a descriptor of its own to close even when count is 0, and
    // rootFd_ stays open.
    int fd = ::dup(rootFd_);
    if (fd < 0) {
        throwErrno("cannot open the destination folder", root_, errno);
    }
    for (size_t i = 0; i < count; ++i) {
        const std::string& name = components[i];
        DISKKIT_PRECONDITION(!name.empty() && name != "." && name != ".." &&
                                 name.find('/') == std::string::npos,
                             "extraction path components are plain names");
        if (create && ::mkdirat(fd, name.c_str(), 0777) != 0 && errno != EEXIST) {
            const int err = errno;
            ::close(fd);
            throwErrno("cannot create the folder", joined(root_, components, i + 1), err);
        }
        // O_NOFOLLOW guards only the last component of a path, which is why the walk opens one
        // name per step. For {a, b} it opens a below the root, then b below a, closing each parent
        // on the way. mkdirat's EEXIST may mean a folder, file or link, and this open tells them
        // apart.
        const int next =
            DiskKit::HostIO::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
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

// Builds two paths side by side: hostFolder from the names already chosen and sourcePath from the
// member's own. If a was given the host name a2, member a/b asks for b with folder "/a2" and
// source "a/b".
std::vector<std::string> ExtractionRoot::hostComponents(const std::vector<std::string>& components) {
    std::vector<std::string> host;
    std::string hostFolder, sourcePath;
    host.reserve(components.size());
    for (const auto& name : components) {
        sourcePath += (sourcePath.empty() ? "" : "/") + name;
        host.push_back(names_.choose(hostFolder, name, sourcePath));
        hostFolder += "/" + host.back();
    }
    return host;
}

void ExtractionRoot::makeDirectories(const std::vector<std::string>& memberPath) {
    const std::vector<std::string> components = hostComponents(memberPath);
    FdGuard fd(openDirectory(components, components.size(), true));
    noteChanged(components, components.size());
}

void ExtractionRoot::noteChanged(const std::vector<std::string>& components, size_t count) {
    if (durability_ == Durability::scratch) {
        return; // no folder is flushed at the end
    }
    // Creating a folder changes its parent, so every folder on the way counts.
    for (size_t n = 0; n <= count; ++n) {
        changedFolders_.insert(
            std::vector<std::string>(components.begin(), components.begin() + std::ptrdiff_t(n)));
    }
}

void ExtractionRoot::writeFile(const std::vector<std::string>& components, ByteView data, int mode,
                               const Date& modified) {
    writeFile(
        components, [&](StreamingFileSink& sink) { sink.write(data); }, mode, modified);
}

void ExtractionRoot::writeFile(const std::vector<std::string>& memberPath,
                               const std::function<void(StreamingFileSink&)>& produce, int mode,
                               const Date& modified) {
    DISKKIT_PRECONDITION(!memberPath.empty(), "a member path has at least one component");
    const std::vector<std::string> components = hostComponents(memberPath);
    FdGuard dir(openDirectory(components, components.size() - 1, true));
    noteChanged(components, components.size() - 1);
    const fs::path shown = joined(root_, components, components.size());
    // writeNew returns false only when the name is taken, and it does so before calling produce.
    // The callback therefore runs at most once even when the rename path takes over. With eachFile
    // the direct attempt is skipped, because the content must be flushed before it gets its final
    // name.
    if (durability_ != Durability::eachFile &&
        writeNew(dir.get(), components.back(), produce, mode, modified, shown)) {
        wroteFiles_ = true;
        return;
    }
    // Something holds the name (a file of an earlier extraction, a link, an earlier member of the
    // same name): the new file takes its place by a rename, so nothing there is written through.
    writeIntoDirectory(dir.get(), components.back(), produce, mode, modified, shown,
                       durability_ == Durability::eachFile);
    wroteFiles_ = true;
}

bool ExtractionRoot::writeNew(int dirFd, const std::string& name,
                              const std::function<void(StreamingFileSink&)>& produce, int mode,
                              const Date& modified, const fs::path& shownPath) {
    // O_EXCL makes creation fail with EEXIST on anything already there, even a dangling link. The
    // file is not flushed here; that is left to finish.
    const int fd = DiskKit::HostIO::openat(dirFd, name.c_str(),
                                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EEXIST)
            return false;
        throwErrno("cannot create the file", shownPath, errno);
    }
    // A file that cannot be finished goes again: none is left half-written under its name.
    const auto removeIt = [&] { ::unlinkat(dirFd, name.c_str(), 0); };
    try {
        DescriptorSink sink(fd, shownPath);
        produce(sink);
        if (mode >= 0 && ::fchmod(fd, static_cast<mode_t>(mode & 0777)) != 0) {
            // Permissions are a courtesy; the content matters.
        }
        if (const int err = setHostFileDate(fd, modified))
            throwErrno("cannot write the file", shownPath, err);
    } catch (...) {
        ::close(fd);
        removeIt();
        throw;
    }
    if (::close(fd) != 0) {
        const int err = errno;
        removeIt();
        throwErrno("cannot write the file", shownPath, err);
    }
    return true;
}

// The work depends on the mode. Batched extraction makes one syncfs call if anything was written
// or created. With eachFile the recorded folders are flushed one by one, each leaving the set only
// after its flush succeeded. With scratch the set is empty, so the loop does nothing.
void ExtractionRoot::finish() {
    if (durability_ == Durability::batched) {
        // One wait for the disk for the whole extraction, files and names together, instead of
        // one per file.
        if (wroteFiles_ || !changedFolders_.empty()) {
            if (DiskKit::HostIO::syncfs(rootFd_) != 0)
                throwErrno("cannot flush the extracted files", root_, errno);
        }
        changedFolders_.clear();
        return;
    }
    // The files themselves are flushed; what is left are the names created in these folders.
    // Flushing just them spares syncing the whole filesystem. A folder that cannot be flushed
    // fails the extraction: its names may not be on the disk.
    for (auto folder = changedFolders_.begin(); folder != changedFolders_.end();
         folder = changedFolders_.erase(folder)) {
        FdGuard fd(openDirectory(*folder, folder->size(), false));
        // EINVAL is let through because some filesystems do not support fsync on a folder.
        if (::fsync(fd.get()) != 0 && errno != EINVAL)
            throwErrno("cannot flush the folder", joined(root_, *folder, folder->size()), errno);
    }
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
            // Bounds the walk when links point at each other: a link to itself is refused at its
            // 41st visit.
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
    // An empty stack is fine here: a link in folder a with target ".." leads to the destination
    // folder itself.
    return true;
}

bool ExtractionRoot::makeSymlink(const std::vector<std::string>& memberPath, const std::string& target) {
    DISKKIT_PRECONDITION(!memberPath.empty(), "a member path has at least one component");
    const std::vector<std::string> components = hostComponents(memberPath);
    // The parent folders are created and noted before the target is judged, so a refused link can
    // still leave them behind.
    FdGuard dir(openDirectory(components, components.size() - 1, true));
    noteChanged(components, components.size() - 1);
    const std::vector<std::string> folder(components.begin(), components.end() - 1);
    // symlinkat takes a C string and would stop at a zero byte, creating a link with a shorter
    // target than the one judged.
    if (target.find('\0') != std::string::npos || !staysInside(folder, target)) {
        return false;
    }
    const std::string& name = components.back();
    const fs::path shown = joined(root_, components, components.size());
    struct stat st {};
    if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
        throwErrno("a folder is in the way of the link", shown, EISDIR);
    }
    // symlinkat cannot replace an existing name, so the link is made under a temporary name and
    // renamed over a file or link already there.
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

// A target accepted while part of it did not exist was judged by name only, and later members may
// have filled that gap. Each link is therefore read back from the disk and walked again. One that
// now leads outside is removed, and the loop goes on so that the remaining links are checked too.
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

// Splits a member name into plain components: "a//./b/" gives {a, b}. A true result can still
// leave out empty, as for ".", and after false it may hold the pieces before the bad one, so
// callers test both. A "/" inside a piece is refused when another separator is used, since the
// host would take it as a further folder level.
bool safeComponents(const std::string& name, char separator, std::vector<std::string>& out) {
    out.clear();
    if (name.empty() || name.front() == '/' || name.front() == separator) {
        return false;
    }
    size_t start = 0;
    // With <= an empty tail is visited as well: for "a/" the last round starts at 2, finds an
    // empty piece and skips it.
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
    writeFileAtomically(path, [&](StreamingFileSink& sink) { sink.write(data); });
}

// A bare file name has no parent path, so "." is opened instead. Readers see the old file or the
// complete new one. With flush set, the content is flushed before the rename and the folder after
// it, so the new name reaches the disk too.
void writeFileAtomically(const fs::path& path, const std::function<void(StreamingFileSink&)>& produce,
                         bool flush) {
    fs::path parent = path.parent_path();
    if (parent.empty()) {
        parent = ".";
    }
    const int dirFd = DiskKit::HostIO::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        throwErrno("cannot open the folder", parent, errno);
    }
    FdGuard dir(dirFd);
    writeIntoDirectory(dirFd, path.filename().string(), produce, -1, std::nullopt, path, flush);
    if (flush && ::fsync(dirFd) != 0 && errno != EINVAL)
        throwErrno("cannot flush the folder", parent, errno);
}

} // namespace DiskKit
