#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "diskkit/volume/AmigaVolumeOperations.hpp"

namespace DiskKit {

// Thrown when a tree copy's cancellation query answers true; never an AmigaDiskError.
class AmigaVolumeCopyCancelled : public std::runtime_error {
public:
    AmigaVolumeCopyCancelled() : std::runtime_error("copy cancelled") {}
};

// Copies directory trees between any two Amiga volumes, carrying protection, comments, dates
// and soft links, and skipping (with a reason) what the target cannot hold.
struct AmigaVolumeCopy {
    struct Progress {
        int64_t filesDone = 0;
        int64_t bytesDone = 0;
        std::string currentPath;
    };

    struct Skipped {
        std::string path;
        std::string reason;
        bool operator==(const Skipped&) const = default;
    };

    struct Report {
        int64_t files = 0;
        int64_t directories = 0;
        int64_t bytes = 0;
        std::vector<Skipped> skipped;
        int64_t commentsDropped = 0;
        int64_t softLinks = 0;
    };

    // Deepest directory nesting a copy follows; deeper trees are refused as damaged.
    static constexpr int maxTreeDepth = 256;

    using ProgressCallback = std::function<void(const Progress&)>;
    using CancellationQuery = std::function<bool()>;

    // Copies the contents of `sourcePath` into `targetPath` (created when not empty).
    static Report copyTree(AmigaVolumeOperations& source, const std::string& sourcePath,
                           AmigaVolumeOperations& target, const std::string& targetPath,
                           const ProgressCallback& progress = {}, const CancellationQuery& shouldCancel = {});

    // totalBytes − freeBytes of the volume, or 0 when that is not positive.
    static int64_t usedBytes(AmigaVolumeOperations& volume);
};

} // namespace DiskKit
