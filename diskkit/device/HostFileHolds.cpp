/*
 * Keeps one process-wide list of the holds on host files, guarded by a single mutex. Taking a hold
 * appends a record and returns a shared pointer to a token, whose destruction erases that record.
 * A record carries either a file identity or just a name, and this decides how the queries match
 * it. Queries by path work on a copy of the list, because they ask the file system about the names
 * in it.
 */
#include "diskkit/device/HostFileHolds.hpp"

#include <sys/stat.h>

#include <list>
#include <mutex>
#include <system_error>

namespace DiskKit::HostFileHolds {

namespace fs = std::filesystem;

namespace {

struct Record {
    std::optional<HostFileIdentity> file; // none for a held name
    fs::path path; // the held file's resolved path (may be empty), or the held name, absolute
    HostFileHolder holder;
};

// Never destroyed: a hold kept by a static object may still go at exit.
std::mutex& mutex() {
    static auto* m = new std::mutex;
    return *m;
}

std::list<Record>& records() {
    static auto* all = new std::list<Record>;
    return *all;
}

// Takes its record out when the last copy of the hold goes.
class Token {
public:
    explicit Token(std::list<Record>::iterator record) : record_(record) {}
    ~Token() {
        std::lock_guard guard(mutex());
        records().erase(record_);
    }
    Token(const Token&) = delete;
    Token& operator=(const Token&) = delete;

private:
    // Stays valid while other holds come and go, since a std::list does not move its elements; a
    // vector's iterator would not.
    std::list<Record>::iterator record_;
};

Hold add(Record record) {
    std::list<Record>::iterator added;
    {
        std::lock_guard guard(mutex());
        auto& all = records();
        all.push_back(std::move(record));
        added = std::prev(all.end());
    }
    // The shared pointer remembers that it owns a Token, so the destructor runs even though
    // callers see only a pointer to void.
    return std::make_shared<Token>(added);
}

// Looked at outside the lock: the questions below go to the file system.
std::vector<Record> snapshot() {
    std::lock_guard guard(mutex());
    return {records().begin(), records().end()};
}

HostFileIdentity statIdentity(const struct stat& st) {
    return {static_cast<int64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

std::optional<HostFileIdentity> followedIdentity(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return statIdentity(st);
}

fs::path absoluteNormal(const fs::path& path) {
    std::error_code ec;
    const fs::path absolute = path.is_absolute() ? path : fs::absolute(path, ec);
    fs::path normal = (ec ? path : absolute).lexically_normal();
    // A trailing slash survives normalising as an empty last part: "/a/b/" is cut to "/a/b" so
    // that both spellings compare equal. The root has no relative part and stays "/".
    if (!normal.has_filename() && normal.has_relative_path())
        normal = normal.parent_path();
    return normal;
}

// The path with links resolved as far as it exists.
fs::path resolved(const fs::path& path) {
    const fs::path normal = absoluteNormal(path);
    std::error_code ec;
    // If "/link" leads to "/data" and "new.img" does not exist, "/link/new.img" still becomes
    // "/data/new.img".
    const fs::path canonical = fs::weakly_canonical(normal, ec);
    return ec ? normal : canonical;
}

// The place of the entry itself: its folder resolved, a link at its name not followed.
fs::path placeOf(const fs::path& path) {
    const fs::path normal = absoluteNormal(path);
    if (!normal.has_relative_path())
        return normal;
    return resolved(normal.parent_path()) / normal.filename();
}

// Compares whole path parts, so "/a/bc" is not below "/a/b". A path is not below itself either, as
// nothing of `child` is then left over.
bool isBelow(const fs::path& child, const fs::path& folder) {
    auto c = child.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++c)
        if (c == child.end() || *c != *f)
            return false;
    return c != child.end();
}

} // namespace

Hold hold(const HostFileIdentity& file, HostFileHolder holder, const fs::path& where) {
    return add({file, where, std::move(holder)});
}

Hold hold(const fs::path& path, HostFileHolder holder) {
    const auto file = followedIdentity(path);
    if (!file)
        return nullptr;
    return add({file, resolved(path), std::move(holder)});
}

Hold holdName(const fs::path& path, HostFileHolder holder) {
    // Links are left unresolved, so each query follows them as they stand at that moment. The path
    // is made absolute because a later change of the working folder would alter what a relative
    // one means.
    return add({std::nullopt, absoluteNormal(path), std::move(holder)});
}

std::vector<HostFileHolder> holdersOf(const HostFileIdentity& file) {
    // HostFileLocks.cpp calls this with its own mutex held, so the order is that mutex first, then
    // this one. Records of names have no identity and do not match here.
    std::lock_guard guard(mutex());
    std::vector<HostFileHolder> found;
    for (const Record& record : records())
        if (record.file == file)
            found.push_back(record.holder);
    return found;
}

std::vector<HostFileHolder> holdersOf(const fs::path& path) {
    const auto asked = followedIdentity(path);
    std::optional<fs::path> place;
    std::vector<HostFileHolder> found;
    for (const Record& record : snapshot()) {
        bool same = false;
        if (record.file) {
            same = asked && *record.file == *asked;
        } else {
            const auto now = followedIdentity(record.path);
            // When both exist, identity alone decides, whatever the paths look like. Paths are
            // compared only while at least one side is missing, as with an image not yet built.
            if (now && asked) {
                same = *now == *asked;
            } else {
                if (!place)
                    place = resolved(path);
                same = resolved(record.path) == *place;
            }
        }
        if (same)
            found.push_back(record.holder);
    }
    return found;
}

std::vector<HostFileHolder> holdersAtOrBelow(const fs::path& path) {
    struct stat st {};
    // lstat gives a link its own inode, so asking about a link does not report the holders of the
    // file it leads to.
    const bool exists = ::lstat(path.c_str(), &st) == 0;
    const bool folder = exists && S_ISDIR(st.st_mode);
    const std::optional<HostFileIdentity> asked = exists ? std::optional(statIdentity(st)) : std::nullopt;
    std::optional<fs::path> place;
    const auto placeNow = [&]() -> const fs::path& {
        // Worked out at most once, and only when a record needs it. For anything but a folder the
        // last name stays unresolved, so a link is placed where it lies.
        if (!place)
            place = folder ? resolved(path) : placeOf(path);
        return *place;
    };
    std::vector<HostFileHolder> found;
    for (const Record& record : snapshot()) {
        bool held = false;
        if (record.file) {
            // A file held without a path can be matched by identity only, so it is not found
            // through the folder above it.
            held = (asked && *record.file == *asked) ||
                   (folder && !record.path.empty() && isBelow(record.path, placeNow()));
        } else {
            const auto now = followedIdentity(record.path);
            if (asked && now && *now == *asked) {
                held = true;
            } else {
                const fs::path target = resolved(record.path);
                // For a folder, a held name such as "/out/new.img" counts under "/out" even before
                // the file exists. Otherwise the places are compared only if one side is missing,
                // since two existing files were already told apart by identity.
                held = folder ? isBelow(target, placeNow()) : (!now || !asked) && target == placeNow();
            }
        }
        if (held)
            found.push_back(record.holder);
    }
    return found;
}

} // namespace DiskKit::HostFileHolds
