#include "Orvane/core/browser/OpenedFileStamp.hpp"

#include <sys/stat.h>

namespace Orvane {

std::optional<OpenedFileStamp> OpenedFileStamp::ofPath(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return OpenedFileStamp{{static_cast<int64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)},
                           static_cast<int64_t>(st.st_size),
                           static_cast<int64_t>(st.st_ctim.tv_sec),
                           static_cast<int64_t>(st.st_ctim.tv_nsec)};
}

namespace {

// Whether the open file still has a name: moved or renamed, not deleted. One with a second hard
// link elsewhere counts as moved too, as it is still there to open.
bool stillNamed(int opened) {
    struct stat st {};
    return opened >= 0 && ::fstat(opened, &st) == 0 && st.st_nlink > 0;
}

} // namespace

std::optional<BrowserError::FileChange> changeSince(const OpenedFileStamp& stamp,
                                                    const std::filesystem::path& path, int opened) {
    using Change = BrowserError::FileChange;
    const auto now = OpenedFileStamp::ofPath(path);
    if (!now)
        return stillNamed(opened) ? Change::moved : Change::deleted;
    if (now->file != stamp.file)
        return stillNamed(opened) ? Change::movedAndReplaced : Change::replaced;
    if (*now != stamp)
        return Change::changed;
    return std::nullopt;
}

} // namespace Orvane
