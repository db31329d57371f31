#pragma once

#include <filesystem>
#include <string>

namespace BuildKit {

// A path in the system's temporary directory named by its owner's prefix and a new UUID, for a
// file or folder that lives no longer than one call of its owner. Not created here; removed with
// its contents when the owner ends, on success and on failure alike (removal errors are ignored).
// A folder a build works in for longer is a StageFolder, which the next build sweeps if this one
// dies.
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

} // namespace BuildKit
