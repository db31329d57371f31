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
#include "buildkit/nativecore/NativeBuildEngineError.hpp"
#include "diskkit/device/FileDescriptor.hpp"
#include "diskkit/device/FileReplacement.hpp"
#include "diskkit/device/LockFile.hpp"
#include "diskkit/device/ScratchPaths.hpp"

namespace BuildKit::ImageStaging {

namespace fs = std::filesystem;

namespace {

constexpr const char* kWorkingTag = "building";

// The permission bits of the image at `output`, when there is one to keep.
std::optional<mode_t> earlierImageMode(const fs::path& output) {
    struct stat st {};
    if (::stat(output.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return st.st_mode & 0777;
}

// Where the image of `output` goes; `output` itself when its link leads nowhere (which the claim
// refuses).
fs::path destinationOf(const fs::path& output) {
    try {
        return DiskKit::replacedFile(output);
    } catch (const std::system_error&) {
        return output;
    }
}

[[noreturn]] void cannotWrite(const fs::path& output, const std::string& reason) {
    throw NativeBuildEngineError::buildFailed(
        localized("cannot write %@ in its folder: %@", {output.string(), reason}));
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

std::shared_ptr<OutputHold> holdOutput(const fs::path& output) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(output, ec);
    const fs::path destination = destinationOf(ec ? output : absolute);
    const fs::path lockFile =
        destination.parent_path() / ("." + destination.filename().string() + ".build-lock");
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

fs::path workingPath(const fs::path& output) {
    return DiskKit::hiddenSibling(destinationOf(output), kWorkingTag);
}

std::optional<std::string> folderProblem(const fs::path& output) {
    std::error_code ec;
    const fs::path destination = destinationOf(fs::absolute(output, ec));
    const fs::path folder = destination.parent_path();
    if (ec || !fs::is_directory(folder, ec))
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

Claim claim(const fs::path& working, const fs::path& output) {
    std::error_code ec;
    fs::path destination;
    try {
        destination = DiskKit::replacedFile(output);
    } catch (const std::system_error& error) {
        throw NativeBuildEngineError::buildFailed(
            localized("cannot write %@: %@; a build writes through a link only to an image that is there",
                      {output.string(), error.what()}));
    }
    struct stat existing {};
    if (::stat(destination.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode) &&
        !S_ISDIR(existing.st_mode))
        throw NativeBuildEngineError::buildFailed(localized(
            "cannot write %@: it is a device or special file, not an image file", {output.string()}));
    const fs::path folder = fs::absolute(destination, ec).parent_path();
    if (!folder.empty() && !fs::is_directory(folder, ec)) {
        fs::create_directories(folder, ec);
        if (ec)
            throw NativeBuildEngineError::buildFailed(localized(
                "cannot create the folder %@ for %@: %@", {folder.string(), output.string(), ec.message()}));
    }
    Claim held;
    held.output = holdOutput(output);
    // A killed build's working image is as large as the image and hidden from the user.
    if (!folder.empty())
        removeStaleHiddenWorkFiles(folder, kWorkingTag);
    DiskKit::FileDescriptor fd;
    try {
        fd = DiskKit::createReplacementFile(working, destination);
    } catch (const std::system_error& error) {
        cannotWrite(output, std::strerror(error.code().value()));
    }
    held.lock = lockHiddenWorkFile(fd.get(), working);
    if (!held.lock)
        cannotWrite(output, "its working file was removed");
    held.scratch = std::make_shared<DiskKit::ScratchPath>(working);
    return held;
}

std::optional<std::string> commit(const fs::path& working, const fs::path& output) {
    const fs::path destination = destinationOf(output);
    // The engine may have put a file of its own at the working name since the claim.
    if (const auto keptMode = earlierImageMode(destination))
        ::chmod(working.c_str(), *keptMode);
    // The one flush of the whole image (the engine's own were skipped on the scratch file), and
    // the last moment a disk error can still keep it from replacing the output.
    const DiskKit::FileDescriptor image(DiskKit::HostIO::open(working.c_str(), O_RDONLY | O_CLOEXEC));
    if (image.get() < 0 || DiskKit::HostIO::fsync(image.get()) != 0)
        throw NativeBuildEngineError::buildFailed(localized(
            "cannot flush the finished image %@ to the disk: %@", {output.string(), std::strerror(errno)}));
    if (DiskKit::HostIO::rename(working.c_str(), destination.c_str()) != 0)
        throw NativeBuildEngineError::buildFailed(
            localized("cannot put the finished image at %@: %@", {output.string(), std::strerror(errno)}));
    try {
        DiskKit::syncFolderOf(destination);
    } catch (const std::system_error& error) {
        return std::string(error.what());
    }
    return std::nullopt;
}

fs::path unfinishedName(const fs::path& output, int n) {
    std::string name = output.stem().string() + "-unfinished";
    if (n > 1)
        name += "-" + std::to_string(n);
    return output.parent_path() / (name + output.extension().string());
}

fs::path setAside(const fs::path& working, const fs::path& output) {
    const fs::path destination = destinationOf(output);
    for (int n = 1; n < 1000; ++n) {
        const fs::path candidate = unfinishedName(destination, n);
        try {
            if (DiskKit::renameWithoutReplacing(working, candidate)) {
                // The image has its new name already: a folder the disk then fails to flush is
                // no reason to tell the old one. The build is failing anyway, with its own error.
                try {
                    DiskKit::syncFolderOf(candidate);
                } catch (const std::system_error&) {
                }
                return candidate;
            }
        } catch (const fs::filesystem_error&) {
            return working;
        }
    }
    return working;
}

} // namespace BuildKit::ImageStaging
