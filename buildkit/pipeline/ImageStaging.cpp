#include "buildkit/pipeline/ImageStaging.hpp"

#include "diskkit/device/HostIO.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

#include "buildkit/inspect/HiddenWorkFiles.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/nativecore/BuildOwnFiles.hpp"
#include "buildkit/nativecore/NativeBuildEngineError.hpp"
#include "diskkit/device/FileDescriptor.hpp"
#include "diskkit/device/FileReplacement.hpp"
#include "diskkit/device/LockFile.hpp"
#include "diskkit/device/ScratchPaths.hpp"

namespace BuildKit::ImageStaging {

namespace fs = std::filesystem;

namespace {

constexpr const char* kWorkingTag = BuildOwnFiles::workingTag;

// Where the image of `output` goes: the file a link at the output leads to, in its folder as the
// system finds it (no link on the way), so that every name the build uses beside it is the same
// whichever way the output was reached. `problem` receives why a link at the output leads
// nowhere; the output itself is then returned, which the claim refuses.
fs::path resolvedImage(const fs::path& output, std::optional<std::string>* problem = nullptr) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(output, ec);
    fs::path image = ec ? output : absolute;
    try {
        image = DiskKit::replacedFile(image);
    } catch (const std::system_error& error) {
        if (problem)
            *problem = error.what();
    }
    const fs::path folder = fs::weakly_canonical(image.parent_path(), ec);
    return ec ? image.lexically_normal() : folder / image.filename();
}

[[noreturn]] void cannotWrite(const fs::path& output, const std::string& reason) {
    throw NativeBuildEngineError::buildFailed(
        localized("cannot write %@ in its folder: %@", {output.string(), reason}));
}

// The image's folder, open to rename and flush in; one this user may write but not list is
// held as a path, which takes renames but no flush.
DiskKit::FileDescriptor openFolder(const fs::path& folder) {
    DiskKit::FileDescriptor fd(DiskKit::HostIO::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
#ifdef O_PATH
    if (!fd.valid() && errno == EACCES)
        // seam-ok: opens no file's content; only names the folder for the renames made in it
        fd = DiskKit::FileDescriptor(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
#endif
    return fd;
}

} // namespace

// A lock file beside the image, held for as long as the build runs and removed by it before it
// lets go; one that a killed build left is taken over by the next, since the kernel lets go of the
// lock of a process that ends.
class OutputHold {
public:
    OutputHold(DiskKit::LockFile lock, std::optional<std::string> tookOver)
        : lock_(std::move(lock)), tookOver_(std::move(tookOver)) {}
    ~OutputHold() {
        // Removed while still locked: a build waiting on this file finds it gone and makes another.
        lock_.removeName();
    }
    OutputHold(const OutputHold&) = delete;
    OutputHold& operator=(const OutputHold&) = delete;

    std::optional<std::string> takeTookOver() {
        std::lock_guard guard(noteLock_);
        return std::exchange(tookOver_, std::nullopt);
    }

private:
    DiskKit::LockFile lock_;
    std::mutex noteLock_;
    std::optional<std::string> tookOver_;
};

namespace {

std::mutex heldLock;
std::map<std::string, std::weak_ptr<OutputHold>>& heldOutputs() {
    static std::map<std::string, std::weak_ptr<OutputHold>> held;
    return held;
}

// The process named in a held lock file, for the message.
std::string holderOf(const fs::path& lockFile) {
    const DiskKit::FileDescriptor fd(
        DiskKit::HostIO::open(lockFile.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    char text[32] = {};
    const ssize_t n = fd.valid() ? DiskKit::HostIO::pread(fd.get(), text, sizeof text - 1, 0) : 0;
    std::string pid(text, n > 0 ? size_t(n) : 0);
    while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' '))
        pid.pop_back();
    return pid;
}

} // namespace

std::optional<std::string> takeTookOverNote(OutputHold& hold) {
    return hold.takeTookOver();
}

namespace {

// The hold on the image at `image`, the output `output` resolved; messages name `output`.
std::shared_ptr<OutputHold> holdImage(const fs::path& output, const fs::path& image) {
    const fs::path lockFile = BuildOwnFiles::lockFileOf(image);
    std::lock_guard guard(heldLock);
    auto& held = heldOutputs();
    if (auto existing = held[lockFile.string()].lock())
        return existing;
    DiskKit::LockAttempt attempt;
    try {
        // Another user's lock file is judged by the kernel's lock table; one no process holds is
        // what an ended build left, and the folder, not the lock, decides whether it may go.
        attempt = DiskKit::tryTakeOverLock(lockFile);
    } catch (const DiskKit::StaleForeignLock& stale) {
        throw NativeBuildEngineError::buildFailed(localized(
            "cannot write %@: a build of user %@ that has ended left its lock file %@, which this user "
            "may not remove (%@); ask %@ or the administrator to remove it, then build again",
            {output.string(), stale.foreign.ownerName, lockFile.string(), std::strerror(stale.error),
             stale.foreign.ownerName}));
    } catch (const std::system_error& error) {
        cannotWrite(output, std::strerror(error.code().value()));
    }
    if (const auto& other = attempt.heldByOtherUser)
        throw OutputBusy(*other->holder > 0
                             ? localized("another build (of user %@, process %@) is writing %@; try again "
                                         "when it has ended",
                                         {other->ownerName, std::to_string(*other->holder), output.string()})
                             : localized("another build (of user %@) is writing %@; try again when it "
                                         "has ended",
                                         {other->ownerName, output.string()}));
    if (!attempt.lock) {
        // It holds only the process number, for the message of a build that is turned away.
        const std::string holder = holderOf(lockFile);
        throw OutputBusy(
            holder.empty()
                ? localized("another build is writing %@; try again when it has ended", {output.string()})
                : localized("another build is writing %@ (process %@); try again when it has ended",
                            {output.string(), holder}));
    }
    const int fd = attempt.lock->fd();
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) != 0 ||
        DiskKit::HostIO::pwrite(fd, pid.data(), pid.size(), 0) != ssize_t(pid.size())) {
        // Still held by this process, so no other build can have taken it meanwhile; a build that
        // failed must not leave its lock file behind.
        const int error = errno;
        attempt.lock->removeName();
        cannotWrite(output, std::strerror(error));
    }
    auto hold = std::make_shared<OutputHold>(std::move(*attempt.lock), std::move(attempt.tookOver));
    held[lockFile.string()] = hold;
    return hold;
}

// Writes `text` whole into the new file `name` of `folder` and flushes it; false with errno set
// when that fails, the file then removed.
bool writeNewFile(int folder, const std::string& name, const std::string& text, std::optional<mode_t> mode) {
    DiskKit::FileDescriptor fd(DiskKit::HostIO::openat(
        folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd.valid())
        return false;
    bool written = !mode || ::fchmod(fd.get(), *mode) == 0;
    for (size_t done = 0; written && done < text.size();) {
        const ssize_t n = DiskKit::HostIO::write(fd.get(), text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            written = false;
            break;
        }
        done += size_t(n);
    }
    written = written && DiskKit::HostIO::fsync(fd.get()) == 0;
    if (written && !fd.close())
        written = false;
    if (!written) {
        const int error = errno;
        ::unlinkat(folder, name.c_str(), 0);
        errno = error;
    }
    return written;
}

// The permission bits of the regular file `name` in `folder`, when there is one to keep.
std::optional<mode_t> modeOf(int folder, const std::string& name) {
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return st.st_mode & 0777;
}

bool exists(int folder, const std::string& name) {
    struct stat st {};
    return ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// A second, hidden name for the earlier file `name` of `folder`, that a failed build puts back:
// a link where the filesystem takes one (the file keeps its name meanwhile), else the file itself
// moves aside (FAT). False with errno set when neither can be made.
bool keepAside(int folder, const std::string& name, const std::string& aside) {
    if (DiskKit::HostIO::linkat(folder, name.c_str(), folder, aside.c_str(), 0) == 0)
        return true;
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOTSUP && errno != EMLINK)
        return false;
    return DiskKit::HostIO::renameat(folder, name.c_str(), folder, aside.c_str()) == 0;
}

// One companion file on its way in.
struct Moving {
    std::string name;    // beside the image
    std::string working; // written here first
    std::string aside;   // the earlier file's second name, once there is one
    bool hadEarlier = false;
    bool written = false;
    bool moved = false;
};

} // namespace

std::shared_ptr<OutputHold> holdOutput(const fs::path& output) {
    return holdImage(output, resolvedImage(output));
}

std::shared_ptr<Target> target(const fs::path& output, const std::optional<fs::path>& working) {
    auto made = std::make_shared<Target>();
    made->output_ = output;
    made->image_ = resolvedImage(output, &made->linkProblem_);
    const fs::path folder = made->image_.parent_path();
    made->working_ =
        working ? folder / working->filename() : DiskKit::hiddenSibling(made->image_, kWorkingTag);
    made->folder_ = openFolder(folder);
    return made;
}

std::optional<std::string> folderProblem(const fs::path& output) {
    const fs::path destination = resolvedImage(output);
    const fs::path folder = destination.parent_path();
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return std::nullopt;
    const fs::path probe = DiskKit::hiddenSibling(destination, "probe");
    // seam-ok: an empty file made and removed before the build, to ask whether the folder takes one
    const int probeFd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const DiskKit::FileDescriptor fd(probeFd);
    if (!fd.valid())
        return std::string(std::strerror(errno));
    ::unlink(probe.c_str());
    return std::nullopt;
}

Claim claim(std::shared_ptr<Target> target) {
    Target& t = *target;
    const fs::path& output = t.output_;
    if (t.linkProblem_)
        throw NativeBuildEngineError::buildFailed(
            localized("cannot write %@: %@; a build writes through a link only to an image that is there",
                      {output.string(), *t.linkProblem_}));
    struct stat existing {};
    if (::stat(t.image_.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode) && !S_ISDIR(existing.st_mode))
        throw NativeBuildEngineError::buildFailed(localized(
            "cannot write %@: it is a device or special file, not an image file", {output.string()}));
    const fs::path folder = t.image_.parent_path();
    if (!t.folder_.valid()) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec)
            throw NativeBuildEngineError::buildFailed(localized(
                "cannot create the folder %@ for %@: %@", {folder.string(), output.string(), ec.message()}));
        t.folder_ = openFolder(folder);
        if (!t.folder_.valid())
            cannotWrite(output, std::strerror(errno));
    }
    Claim held;
    held.target = target;
    held.output = holdImage(output, t.image_);
    // A killed build's working files: an image as large as the image, hidden from the user, and
    // configurations that never moved in.
    removeStaleHiddenWorkFiles(folder, kWorkingTag);
    DiskKit::FileDescriptor fd;
    try {
        fd = DiskKit::createReplacementFile(t.working_, t.image_);
    } catch (const std::system_error& error) {
        cannotWrite(output, std::strerror(error.code().value()));
    }
    held.lock = lockHiddenWorkFile(fd.get(), t.working_);
    if (!held.lock)
        cannotWrite(output, "its working file was removed");
    held.scratch = std::make_shared<DiskKit::ScratchPath>(t.working_);
    return held;
}

std::optional<std::string> commit(const Claim& claim, const std::vector<CompanionFile>& companions) {
    const Target& t = *claim.target;
    const int folder = t.folder_.get();
    const std::string imageName = t.image_.filename().string();
    const std::string workingName = t.working_.filename().string();
    const fs::path& output = t.output_;
    std::vector<Moving> moving;
    for (const CompanionFile& companion : companions) {
        const fs::path path = BuildOwnFiles::configurationOf(t.image_, companion.extension);
        Moving file;
        file.name = path.filename().string();
        file.working = DiskKit::hiddenSibling(path, kWorkingTag).filename().string();
        moving.push_back(std::move(file));
    }
    // Whatever fails before the image is in place leaves the folder as it was: the companions
    // written are removed and the earlier ones put back. What cannot be put back is named.
    const auto undo = [&] {
        std::string unrestored;
        for (auto it = moving.rbegin(); it != moving.rend(); ++it) {
            if (it->moved && !it->hadEarlier)
                ::unlinkat(folder, it->name.c_str(), 0);
            if (!it->aside.empty()) {
                if (DiskKit::HostIO::renameat(folder, it->aside.c_str(), folder, it->name.c_str()) != 0)
                    unrestored += localized("; the earlier %@ could not be put back and is kept as %@",
                                            {it->name, (t.image_.parent_path() / it->aside).string()});
                else
                    // Still there when it was a second name of the file at its own name.
                    ::unlinkat(folder, it->aside.c_str(), 0);
            }
            if (it->written && !it->moved)
                ::unlinkat(folder, it->working.c_str(), 0);
        }
        return unrestored;
    };
    const auto fail = [&](const std::string& format, const std::string& what) {
        const std::string reason = std::strerror(errno);
        const std::string unrestored = undo();
        throw NativeBuildEngineError::buildFailed(localized(format, {what, reason}) + unrestored);
    };

    // The engine may have put a file of its own at the working name since the claim.
    if (const auto keptMode = modeOf(folder, imageName))
        // A mode that cannot be given leaves the one the claim gave.
        (void)!::fchmodat(folder, workingName.c_str(), *keptMode, 0);
    // The one flush of the whole image (the engine's own were skipped on the scratch file), and
    // the last moment a disk error can still keep it from replacing the output.
    {
        const DiskKit::FileDescriptor image(
            DiskKit::HostIO::openat(folder, workingName.c_str(), O_RDONLY | O_CLOEXEC));
        if (!image.valid() || DiskKit::HostIO::fsync(image.get()) != 0)
            fail("cannot flush the finished image %@ to the disk: %@", output.string());
    }
    for (size_t k = 0; k < companions.size(); ++k) {
        Moving& file = moving[k];
        if (!writeNewFile(folder, file.working, companions[k].text, modeOf(folder, file.name)))
            fail("cannot write %@: %@", (t.image_.parent_path() / file.name).string());
        file.written = true;
    }
    for (Moving& file : moving) {
        const std::string shown = (t.image_.parent_path() / file.name).string();
        file.hadEarlier = exists(folder, file.name);
        if (file.hadEarlier) {
            const std::string aside =
                DiskKit::hiddenSibling(t.image_.parent_path() / file.name, kWorkingTag).filename().string();
            if (!keepAside(folder, file.name, aside))
                fail("cannot replace %@: %@", shown);
            file.aside = aside;
        }
        if (DiskKit::HostIO::renameat(folder, file.working.c_str(), folder, file.name.c_str()) != 0)
            fail("cannot put %@ in place: %@", shown);
        file.moved = true;
    }
    if (DiskKit::HostIO::renameat(folder, workingName.c_str(), folder, imageName.c_str()) != 0)
        fail("cannot put the finished image at %@: %@", output.string());
    // The earlier companions' second names; one that stays is swept with the working files.
    for (const Moving& file : moving)
        if (!file.aside.empty())
            ::unlinkat(folder, file.aside.c_str(), 0);
    try {
        DiskKit::syncFolder(folder, t.image_);
    } catch (const std::system_error& error) {
        return std::string(error.what());
    }
    return std::nullopt;
}

fs::path setAside(const Target& t) {
    const int folder = t.folder_.get();
    if (folder < 0)
        return t.working_;
    const std::string workingName = t.working_.filename().string();
    for (int n = 1; n < 1000; ++n) {
        const fs::path candidate = BuildOwnFiles::unfinishedName(t.image_, n);
        try {
            if (DiskKit::renameWithoutReplacing(folder, workingName, candidate.filename().string())) {
                // The image has its new name already: a folder the disk then fails to flush is
                // no reason to tell the old one. The build is failing anyway, with its own error.
                try {
                    DiskKit::syncFolder(folder, candidate);
                } catch (const std::system_error&) {
                }
                return candidate;
            }
        } catch (const std::system_error&) {
            return t.working_;
        }
    }
    return t.working_;
}

} // namespace BuildKit::ImageStaging
