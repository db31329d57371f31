#pragma once

#include <filesystem>
#include <system_error>

namespace diskwright {

// A command that writes into a host destination it created removes it again when it fails, so a
// failed run leaves nothing half-made behind; a destination that was there before is left alone.
class CreatedHostDestination {
public:
    explicit CreatedHostDestination(const std::filesystem::path& path) : path_(path) {
        std::error_code ec;
        existed_ = std::filesystem::exists(std::filesystem::symlink_status(path, ec));
    }
    void removeIfCreated() const {
        std::error_code ec;
        if (!existed_)
            std::filesystem::remove_all(path_, ec);
    }

private:
    std::filesystem::path path_;
    bool existed_ = true;
};

} // namespace diskwright
