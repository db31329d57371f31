/*
 * Mounts a writable tmpfs of limited size over a folder. A failed mount throws from the
 * constructor, so the destructor runs only for a folder that was mounted.
 */
#include "testing/SmallFolder.hpp"

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace OrvaneTesting {

SmallFolder::SmallFolder(std::filesystem::path folder, int64_t bytes) : folder_(std::move(folder)) {
    std::filesystem::create_directories(folder_);
    // A plain byte count, which tmpfs rounds up to whole pages.
    const std::string options = "size=" + std::to_string(bytes);
    if (::mount("orvane-small", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
        throw std::runtime_error("cannot mount a tmpfs at " + folder_.string() + ": " + std::strerror(errno));
}

SmallFolder::~SmallFolder() {
    ::umount2(folder_.c_str(), MNT_DETACH);
}

} // namespace OrvaneTesting
