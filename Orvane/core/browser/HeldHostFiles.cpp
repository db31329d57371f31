/*
 * Keeps one process-wide list of host files in use, guarded by one mutex. A hold adds an entry and
 * returns a token whose end removes it again. A check compares a path with the entries, by device
 * and inode for the file itself and by resolved path for a folder above it.
 */
#include "Orvane/core/browser/HeldHostFiles.hpp"

#include <sys/stat.h>

#include <list>
#include <mutex>
#include <optional>

#include "Orvane/core/model/BrowserSourceDescriptor.hpp"

namespace Orvane::HeldHostFiles {

namespace fs = std::filesystem;

namespace {

struct Held {
    dev_t dev;
    ino_t ino;
    fs::path canonical; // where it was when it was opened, links resolved
    std::string name;
    std::string where;
};

std::mutex& lock() {
    static std::mutex m;
    return m;
}

std::list<Held>& heldFiles() {
    static std::list<Held> list;
    return list;
}

// Compares whole components, so "/a/bc" is not below "/a/b", and a folder does not count as below
// itself.
bool isBelow(const fs::path& child, const fs::path& folder) {
    auto c = child.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++c)
        if (c == child.end() || *c != *f)
            return false;
    return c != child.end();
}

} // namespace

std::shared_ptr<void> hold(const fs::path& file, const std::string& where) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0)
        return nullptr;
    std::error_code ec;
    fs::path canonical = fs::weakly_canonical(file, ec);
    std::lock_guard guard(lock());
    auto& list = heldFiles();
    list.push_back({st.st_dev, st.st_ino, std::move(canonical), file.filename().string(), where});
    // List iterators stay valid while other entries come and go, so each token erases its own
    // entry even when one file is held twice.
    const auto it = std::prev(list.end());
    // The pointer inside is null even when the hold succeeded; the deleter still runs once the
    // last copy goes.
    return std::shared_ptr<void>(nullptr, [it](void*) {
        std::lock_guard guard(lock());
        heldFiles().erase(it);
    });
}

void requireNotHeld(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return; // nothing there yet: nothing held is touched
    std::optional<fs::path> folder;
    if (S_ISDIR(st.st_mode)) {
        std::error_code ec;
        folder = fs::weakly_canonical(path, ec);
    }
    std::lock_guard guard(lock());
    for (const Held& held : heldFiles()) {
        const bool same = held.dev == st.st_dev && held.ino == st.st_ino;
        if (same || (folder && isBelow(held.canonical, *folder)))
            throw BrowserError::sourceOpenElsewhere(held.name, held.where);
    }
}

} // namespace Orvane::HeldHostFiles
