#include "buildkit/inspect/HiddenWorkFiles.hpp"

#include <cerrno>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <regex>
#include <system_error>

#include "diskkit/device/LockFile.hpp"

namespace BuildKit {

namespace {

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The process that named the file, when the name is one of ours with `tag`.
std::optional<pid_t> writerOf(const std::string& name, std::string_view tag) {
    const std::regex pattern("\\..+\\." + std::string(tag) + "-([0-9]{1,9})-[0-9]+-[0-9]+");
    std::smatch match;
    if (!std::regex_match(name, match, pattern))
        return std::nullopt;
    return pid_t(std::stol(match[1].str()));
}

// A file whose writer still runs may have been put in place by a rename after its lock was taken
// (a build's disk builder writes its own hidden file and moves it over the working image), so the
// lock alone cannot tell that it is in use.
bool processRuns(pid_t pid) {
    return pid > 0 && (::kill(pid, 0) == 0 || errno != ESRCH);
}

} // namespace

bool isHiddenWorkFileName(const std::string& name, std::string_view tag) {
    return writerOf(name, tag).has_value();
}

std::shared_ptr<DiskKit::HostFileLockHold> lockHiddenWorkFile(int fd, const std::filesystem::path& path) {
    auto hold = DiskKit::HostFileLockHold::adopt(fd, false, path.string());
    // A sweep that looked in between our create and our lock may have taken the file for stale.
    struct stat held {
    }, named{};
    if (::fstat(fd, &held) != 0 || held.st_nlink == 0 || ::lstat(path.c_str(), &named) != 0 ||
        !sameFile(held, named))
        return nullptr;
    return hold;
}

void removeStaleHiddenWorkFiles(const std::filesystem::path& folder, std::string_view tag) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::filesystem::path path = entry.path();
        const auto writer = writerOf(path.filename().string(), tag);
        if (!writer || processRuns(*writer))
            continue;
        struct stat named {};
        if (::lstat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode) || named.st_uid != ::geteuid())
            continue;
        std::optional<DiskKit::LockFile> lock;
        try {
            lock = DiskKit::LockFile::tryTake(path, DiskKit::LockFile::Open::existingOnly);
        } catch (const std::system_error&) {
            continue;
        }
        // Held by a running writer: not ours to touch.
        if (!lock)
            continue;
        struct stat held {};
        if (::fstat(lock->fd(), &held) == 0 && sameFile(held, named))
            lock->removeName();
    }
}

} // namespace BuildKit
