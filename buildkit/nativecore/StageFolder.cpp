#include "buildkit/nativecore/StageFolder.hpp"

#include "diskkit/device/HostTreeRemoval.hpp"

#include <cerrno>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "buildkit/model/Localization.hpp"
#include "buildkit/model/MemoryTemporaryDirectory.hpp"
#include "buildkit/model/Uuid.hpp"

namespace BuildKit {

namespace fs = std::filesystem;

namespace {

constexpr const char* kStageLockSuffix = ".lock";

fs::path stageLockFileOf(const fs::path& folder) {
    return folder.parent_path() / (folder.filename().string() + kStageLockSuffix);
}

} // namespace

StageFolder::StageFolder(const fs::path& temporary, const std::string& prefix)
    : path_(temporary / (prefix + Uuid::random().text())) {
    fs::create_directories(temporary);
    try {
        lock_ = DiskKit::LockFile::tryTake(stageLockFileOf(path_), DiskKit::LockFile::Open::createIfMissing);
    } catch (const std::system_error& error) {
        throw fs::filesystem_error("cannot create the staging folder's lock file", stageLockFileOf(path_),
                                   error.code());
    }
    // A fresh name that someone else locks already is no name to build in.
    if (!lock_)
        throw fs::filesystem_error("cannot lock the staging folder", path_,
                                   std::make_error_code(std::errc::resource_unavailable_try_again));
    if (::mkdir(path_.c_str(), 0700) != 0) {
        const int error = errno;
        lock_->removeName();
        throw fs::filesystem_error("cannot create the staging folder", path_,
                                   std::error_code(error, std::generic_category()));
    }
    // Private whatever the umask: it holds the user's files and key files.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::replace);
    scratch_.emplace(path_);
}

StageFolder::StageFolder(const std::string& purpose)
    : StageFolder(fs::temp_directory_path(), kBuildFolderPrefix + purpose) {}

StageFolder::~StageFolder() {
    remove();
}

void StageFolder::remove() const {
    std::error_code ignored;
    DiskKit::removeHostTree(path_, ignored);
    // Only once the folder is gone: a sweep never finds the folder without its lock. What could
    // not be removed keeps its lock file, which this process lets go of as it ends the build, and
    // the next build's sweep removes the folder with it.
    std::error_code gone;
    if (lock_ && fs::symlink_status(path_, gone).type() == fs::file_type::not_found)
        lock_->removeName();
}

std::vector<fs::path> sweepEndedStageFolders(const fs::path& temporary, const std::string& prefix) {
    std::vector<fs::path> removed;
    std::error_code ec;
    for (fs::directory_iterator it(temporary, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path folder = it->path();
        const std::string name = folder.filename().string();
        if (!name.starts_with(prefix) || name.ends_with(kStageLockSuffix))
            continue;
        struct stat st {};
        if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        const fs::path lockFile = stageLockFileOf(folder);
        struct stat lockStat {};
        if (::lstat(lockFile.c_str(), &lockStat) != 0 || !S_ISREG(lockStat.st_mode) ||
            lockStat.st_uid != ::geteuid())
            continue;
        std::optional<DiskKit::LockFile> lock;
        try {
            lock = DiskKit::LockFile::tryTake(lockFile, DiskKit::LockFile::Open::existingOnly);
        } catch (const std::system_error&) {
            continue;
        }
        // Held: its build still runs.
        if (!lock)
            continue;
        std::error_code removeError;
        DiskKit::removeHostTree(folder, removeError);
        if (removeError)
            continue;
        lock->removeName();
        removed.push_back(folder);
    }
    return removed;
}

void sweepEndedBuildFolders(const std::function<void(const std::string&)>& log) {
    // A build that died left its folders (up to a copy of the whole transfer folder) in the
    // temporary directory, and the system's files in memory, where nothing else would ever
    // remove them.
    for (const fs::path& temporary : buildTemporaryDirectories())
        for (const fs::path& ended : sweepEndedStageFolders(temporary, kBuildFolderPrefix))
            if (log)
                log(localized("Removed the staging folder %@ that an ended build left", {ended.string()}));
}

} // namespace BuildKit
