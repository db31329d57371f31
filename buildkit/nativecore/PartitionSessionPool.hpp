#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "diskkit/volume/AmigaVolumeOperations.hpp"

namespace BuildKit {

// The open volumes of the image being built, one per partition name for the whole build, so
// that what one step writes is seen by the next without reopening the disk. Each volume holds
// its own block device on the image. Used by one build task at a time; no locking.
class PartitionSessionPool {
public:
    explicit PartitionSessionPool(std::filesystem::path imageURL) : imageURL_(std::move(imageURL)) {}

    // The volume of the partition named exactly `name` (case-sensitive), opened on first use.
    // A failure to open is thrown and caches nothing, so a later request tries again.
    DiskKit::AmigaVolumeOperations& session(const std::string& name);

    // Serves `volume` for the partition `name` from now on, in place of the one the pool opened or
    // would open; lets a caller wrap a volume to watch what the build does with it.
    void adopt(const std::string& name, DiskKit::AmigaVolumePtr volume) {
        sessions_[name] = std::move(volume);
    }

    // Flushes every open volume; the first failure stops the walk and is thrown. Sessions stay
    // open either way.
    void flushAll();
    // Closes every open volume without flushing; what was not flushed is not written.
    void releaseAll() { sessions_.clear(); }

    const std::filesystem::path& imageURL() const { return imageURL_; }
    const std::map<std::string, DiskKit::AmigaVolumePtr>& sessions() const { return sessions_; }

private:
    std::filesystem::path imageURL_;
    std::map<std::string, DiskKit::AmigaVolumePtr> sessions_;
};

} // namespace BuildKit
