#include "buildkit/inspect/KnownDigests.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

#if defined(__linux__)
#include <sys/vfs.h>
#else
#include <sys/mount.h>
#include <sys/param.h>
#endif

#include "buildkit/inspect/DataFolder.hpp"

namespace BuildKit::KnownDigests {

namespace {

// What a regular file is, as far as its digest goes: the same file (device and inode) with the same
// size and times. Any write moves the change time, so a file edited or replaced since is another.
using FileIdentity = std::tuple<dev_t, ino_t, off_t, long long, long long, long long, long long, std::string>;

FileIdentity identityOf(const struct stat& st, std::string_view kind) {
    return {st.st_dev,          st.st_ino,         st.st_size,         st.st_mtim.tv_sec,
            st.st_mtim.tv_nsec, st.st_ctim.tv_sec, st.st_ctim.tv_nsec, std::string(kind)};
}

// A build reads each install disk's digest in its check before the image, in the extraction plan
// and in the disk-icon step, and the next build reads the same disks again: a digest is taken
// once per unchanged file. A long session browsing folders of disks keeps no more than this.
constexpr size_t kMostKept = 4096;
// A store larger than its entries can be is not read.
constexpr off_t kLargestStore = off_t{1} << 20;

std::mutex lock;
std::map<FileIdentity, std::string> known;
// The store this run has read, and so appends to.
std::filesystem::path loadedStore;

size_t digestLength(std::string_view kind) {
    return kind == "md5" ? 32 : kind == "sha1" ? 40 : 0;
}

bool isLowerHex(std::string_view text) {
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

template <typename Number> bool parseNumber(std::string_view text, Number& out) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc() && end == text.data() + text.size();
}

std::string storeLine(const FileIdentity& id, const std::string& digest) {
    const auto& [dev, ino, size, mSec, mNsec, cSec, cNsec, kind] = id;
    return kind + " " + std::to_string(static_cast<unsigned long long>(dev)) + " " +
           std::to_string(static_cast<unsigned long long>(ino)) + " " + std::to_string(size) + " " +
           std::to_string(mSec) + " " + std::to_string(mNsec) + " " + std::to_string(cSec) + " " +
           std::to_string(cNsec) + " " + digest + "\n";
}

// One line of the store, or nothing for a line that is not one the program writes (a store cut
// short, or edited by hand): such a line is passed over.
std::optional<std::pair<FileIdentity, std::string>> parseLine(std::string_view line) {
    std::vector<std::string_view> fields;
    while (!line.empty() && fields.size() < 10) {
        const size_t space = line.find(' ');
        fields.push_back(line.substr(0, space));
        line = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    }
    if (fields.size() != 9 || !line.empty())
        return std::nullopt;
    const std::string_view kind = fields[0];
    const std::string_view digest = fields[8];
    if (digestLength(kind) == 0 || digest.size() != digestLength(kind) || !isLowerHex(digest))
        return std::nullopt;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    long long times[4] = {};
    if (!parseNumber(fields[1], dev) || !parseNumber(fields[2], ino) || !parseNumber(fields[3], size))
        return std::nullopt;
    for (int i = 0; i < 4; ++i)
        if (!parseNumber(fields[4 + size_t(i)], times[i]))
            return std::nullopt;
    return std::pair{FileIdentity{dev, ino, size, times[0], times[1], times[2], times[3], std::string(kind)},
                     std::string(digest)};
}

// Reads the store into memory once per run (again when a test points the data folder elsewhere).
// It is only a record of digests taken: a store that cannot be read or written costs the reading
// of the files, nothing else, so its calls go past the kit's watched host calls.
void loadStore(const std::filesystem::path& path) {
    loadedStore = path;
    // seam-ok: the record of digests, not a file of the build; failing, it costs a disk's reading
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st {};
    std::string text;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kLargestStore) {
        text.resize(size_t(st.st_size));
        size_t have = 0;
        while (have < text.size()) {
            // seam-ok: the record of digests, as above
            const ssize_t n = ::read(fd, text.data() + have, text.size() - have);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            have += size_t(n);
        }
        text.resize(have);
    }
    ::close(fd);
    std::string_view rest = text;
    size_t lines = 0;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        if (end == std::string_view::npos)
            break; // a line still being written by another run
        if (auto entry = parseLine(rest.substr(0, end)))
            known.insert_or_assign(std::move(entry->first), std::move(entry->second));
        rest.remove_prefix(end + 1);
        ++lines;
    }
    if (lines > kMostKept || st.st_size > kLargestStore) {
        // Runs side by side append the same digests; starting afresh keeps the store small.
        known.clear();
        (void)!::truncate(path.c_str(), 0);
    }
}

void append(const std::filesystem::path& path, const std::string& line) {
    // seam-ok: the record of digests, not a file of the build; failing, it costs a disk's reading
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    // One write of a line: runs appending at once never interleave inside a line.
    (void)!::write(fd, line.data(), line.size()); // seam-ok: the record of digests, as above
    ::close(fd);
}

// File systems whose change times move with every write, to the nanosecond. Elsewhere (FAT's
// two seconds, network and user-space file systems that may keep times of their own) a file can
// change and keep its times, and its digest is taken every time it is asked for.
bool keepsChangeTimes(int fd) {
#if defined(__linux__)
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53:     // ext2, ext3, ext4
    case 0x58465342: // XFS
    case 0x9123683E: // Btrfs
    case 0x01021994: // tmpfs
    case 0xF2F52010: // F2FS
    case 0x2FC12FC1: // ZFS
    case 0x794C7630: // overlay, over one of the above
        return true;
    default:
        return false;
    }
#else
    struct statfs fs {};
    return ::fstatfs(fd, &fs) == 0 && std::strcmp(fs.f_fstypename, "apfs") == 0;
#endif
}

bool before(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

} // namespace

struct timespec readingStarts() {
    struct timespec now {};
#if defined(CLOCK_REALTIME_COARSE)
    // Linux stamps a change with the clock's last tick, which can lie before the finer clock's
    // now: a change after the reading started must stamp a time at or after this one.
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
#else
    ::clock_gettime(CLOCK_REALTIME, &now);
#endif
    return now;
}

std::optional<std::string> find(const struct stat& now, std::string_view kind) {
    const std::lock_guard hold(lock);
    if (const auto path = recordFile(); path != loadedStore)
        loadStore(path);
    if (const auto found = known.find(identityOf(now, kind)); found != known.end())
        return found->second;
    return std::nullopt;
}

void remember(int fd, const struct stat& opened, const struct timespec& started, std::string_view kind,
              const std::string& digest) {
    if (digestLength(kind) != digest.size() || !before(opened.st_ctim, started) || !keepsChangeTimes(fd))
        return;
    const FileIdentity id = identityOf(opened, kind);
    const std::lock_guard hold(lock);
    const auto path = recordFile();
    if (path != loadedStore)
        loadStore(path);
    if (known.size() >= kMostKept) {
        known.clear();
        (void)!::truncate(path.c_str(), 0);
    }
    if (known.insert_or_assign(id, digest).second) {
        std::error_code error;
        std::filesystem::create_directories(path.parent_path(), error);
        append(path, storeLine(id, digest));
    }
}

std::filesystem::path recordFile() {
    return orvaneDataDirectory() / "file-digests";
}

void forgetInMemoryForTest() {
    const std::lock_guard hold(lock);
    known.clear();
    loadedStore.clear();
}

} // namespace BuildKit::KnownDigests
