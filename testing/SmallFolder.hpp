#pragma once

#include <cstdint>
#include <filesystem>

namespace OrvaneTesting {

// A folder on a tmpfs of its own of `bytes`, unmounted when it goes: a disk that runs out of room.
// Only root can mount one; the constructor throws std::runtime_error with the reason otherwise.
class SmallFolder {
public:
    SmallFolder(std::filesystem::path folder, int64_t bytes);
    ~SmallFolder();
    SmallFolder(const SmallFolder&) = delete;
    SmallFolder& operator=(const SmallFolder&) = delete;
    const std::filesystem::path& path() const { return folder_; }

private:
    std::filesystem::path folder_;
};

} // namespace OrvaneTesting
