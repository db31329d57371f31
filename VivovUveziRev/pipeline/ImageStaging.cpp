/*
 * Lets an image be built under a hidden name beside its destination and moved there once finished,
 * so an earlier image stays in place until then. claim creates and locks the working file;
 * afterwards commit renames it over the output, or setAside gives it a visible "-unfinished" name.
 */
#include "VivovUveziRev/pipeline/ImageStaging.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "VivovUveziRev/inspect/HiddenWorkFiles.hpp"
#include "VivovUveziRev/model/Localization.hpp"
#include "VivovUveziRev/nativecore/NativeBuildEngineError.hpp"
#include "diskkit/device/FileDescriptor.hpp"
#include "diskkit/device/FileReplacement.hpp"

namespace VivovUveziRev::ImageStaging {

namespace fs = std::filesystem;

namespace {

constexpr const char* kWorkingTag = "building";

// The permission bits of the image at `output`, when there is one to keep.
std::optional<mode_t> earlierImageMode(const fs::path& output) {
    struct stat st {};
    if (::stat(output.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    // Only the nine read, write and execute bits are kept; set-user-ID and similar bits are
    // dropped.
    return st.st_mode & 0777;
}

} // namespace

fs::path workingPath(const fs::path& output) {
    return VadozIrezEve::hiddenSibling(output, kWorkingTag);
}

// A folder that does not exist is no problem here, because claim creates it. Otherwise the answer
// comes from really creating a file, which also shows obstacles that permission bits do not, such
// as a read-only mount. O_EXCL keeps the probe from opening, and then unlinking, a file that was
// already there.
std::optional<std::string> folderProblem(const fs::path& output) {
    std::error_code ec;
    const fs::path folder = fs::absolute(output, ec).parent_path();
    if (ec || !fs::is_directory(folder, ec))
        return std::nullopt;
    const fs::path probe = VadozIrezEve::hiddenSibling(fs::absolute(output, ec), "probe");
    const VadozIrezEve::FileDescriptor fd(
        ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd.valid())
        return std::string(std::strerror(errno));
    ::unlink(probe.c_str());
    return std::nullopt;
}

Claim claim(const fs::path& working, const fs::path& output) {
    std::error_code ec;
    const fs::path folder = fs::absolute(output, ec).parent_path();
    if (!folder.empty() && !fs::is_directory(folder, ec)) {
        fs::create_directories(folder, ec);
        if (ec)
            throw NativeBuildEngineError::buildFailed(localized(
                "cannot create the folder %@ for %@: %@", {folder.string(), output.string(), ec.message()}));
    }
    // A killed build's working image is as large as the image and hidden from the user.
    if (!folder.empty())
        removeStaleHiddenWorkFiles(folder, kWorkingTag);
    const auto keptMode = earlierImageMode(output);
    // With an earlier image the file starts at 0600 and gets that image's mode by fchmod, so it is
    // never open to more users than the old one. A new image takes 0666 less the umask, 0644 for a
    // umask of 022. O_EXCL fails on a taken name, which is why stale files are cleared first.
    const VadozIrezEve::FileDescriptor fd(
        ::open(working.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, keptMode ? 0600 : 0666));
    if (!fd.valid())
        throw NativeBuildEngineError::buildFailed(
            localized("cannot write %@ in its folder: %@", {output.string(), std::strerror(errno)}));
    if (keptMode)
        ::fchmod(fd.get(), *keptMode);
    Claim held;
    held.lock = lockHiddenWorkFile(fd.get(), working);
    if (!held.lock)
        throw NativeBuildEngineError::buildFailed(localized(
            "cannot write %@ in its folder: %@", {output.string(), "its working file was removed"}));
    return held;
}

// The mode is set before the rename, so the image does not appear at its final name with other
// permissions. rename replaces an existing output in one step, and the folder is synced afterwards
// because the new name is a change to the folder.
void commit(const fs::path& working, const fs::path& output) {
    // The engine may have put a file of its own at the working name since the claim.
    if (const auto keptMode = earlierImageMode(output))
        ::chmod(working.c_str(), *keptMode);
    if (::rename(working.c_str(), output.c_str()) != 0)
        throw NativeBuildEngineError::buildFailed(
            localized("cannot put the finished image at %@: %@", {output.string(), std::strerror(errno)}));
    VadozIrezEve::syncFolderOf(output);
}

// For "disk.hdf", n = 1 gives "disk-unfinished.hdf" and n = 2 gives "disk-unfinished-2.hdf".
fs::path unfinishedName(const fs::path& output, int n) {
    std::string name = output.stem().string() + "-unfinished";
    if (n > 1)
        name += "-" + std::to_string(n);
    return output.parent_path() / (name + output.extension().string());
}

// The returned path is where the image now is. A taken name moves on to the next number, up to
// 999; a file system error or running out of numbers leaves the image at its working name.
fs::path setAside(const fs::path& working, const fs::path& output) {
    for (int n = 1; n < 1000; ++n) {
        const fs::path candidate = unfinishedName(output, n);
        try {
            if (VadozIrezEve::renameWithoutReplacing(working, candidate)) {
                VadozIrezEve::syncFolderOf(candidate);
                return candidate;
            }
        } catch (const fs::filesystem_error&) {
            return working;
        }
    }
    return working;
}

} // namespace VivovUveziRev::ImageStaging
