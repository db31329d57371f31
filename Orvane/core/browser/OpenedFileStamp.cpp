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

std::optional<BrowserError::FileChange> changeSince(const OpenedFileStamp& stamp,
                                                    const std::filesystem::path& path) {
    const auto now = OpenedFileStamp::ofPath(path);
    if (!now)
        return BrowserError::FileChange::deleted;
    if (now->file != stamp.file)
        return BrowserError::FileChange::replaced;
    if (*now != stamp)
        return BrowserError::FileChange::changed;
    return std::nullopt;
}

} // namespace Orvane
