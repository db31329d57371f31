#include "VivovUveziRev/pipeline/ImageStaging.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

#include "VivovUveziRev/model/Localization.hpp"
#include "VivovUveziRev/nativecore/NativeBuildEngineError.hpp"
#include "diskkit/device/FileDescriptor.hpp"
#include "diskkit/device/FileReplacement.hpp"

namespace VivovUveziRev::ImageStaging {

namespace fs = std::filesystem;

fs::path workingPath(const fs::path& output) {
    return VadozIrezEve::hiddenSibling(output, "building");
}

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

void claim(const fs::path& working, const fs::path& output) {
    std::error_code ec;
    const fs::path folder = fs::absolute(output, ec).parent_path();
    if (!folder.empty() && !fs::is_directory(folder, ec)) {
        fs::create_directories(folder, ec);
        if (ec)
            throw NativeBuildEngineError::buildFailed(localized(
                "cannot create the folder %@ for %@: %@", {folder.string(), output.string(), ec.message()}));
    }
    const VadozIrezEve::FileDescriptor fd(
        ::open(working.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd.valid())
        throw NativeBuildEngineError::buildFailed(
            localized("cannot write %@ in its folder: %@", {output.string(), std::strerror(errno)}));
}

void commit(const fs::path& working, const fs::path& output) {
    if (::rename(working.c_str(), output.c_str()) != 0)
        throw NativeBuildEngineError::buildFailed(
            localized("cannot put the finished image at %@: %@", {output.string(), std::strerror(errno)}));
    VadozIrezEve::syncFolderOf(output);
}

fs::path unfinishedName(const fs::path& output, int n) {
    std::string name = output.stem().string() + "-unfinished";
    if (n > 1)
        name += "-" + std::to_string(n);
    return output.parent_path() / (name + output.extension().string());
}

fs::path setAside(const fs::path& working, const fs::path& output) {
    // The output's own name first: when nothing is there, nothing of the user's is in the way.
    for (int n = 0; n < 1000; ++n) {
        const fs::path candidate = n == 0 ? output : unfinishedName(output, n);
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
