#pragma once

#include <filesystem>
#include <string>

namespace VivovUveziRev {

// A folder in the system's temporary directory named by its owner's prefix and a new UUID
// ("orvane-ffs-scan-…"). Not created here; removed with its contents when the owner ends, on
// success and on failure alike (removal errors are ignored).
class TemporaryFolder {
public:
    explicit TemporaryFolder(const std::string& prefix);
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace VivovUveziRev
