#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "diskkit/volume/CopySource.hpp"

namespace DiskKit {

// How much of a tree copy's source has been handed to the volume so far.
struct CopySourceProgress {
    int64_t files = 0;
    int64_t bytes = 0;
};

// `source` as it is, and after each file the copy reads from it, the files and bytes read so far
// go to `onProgress` (on the copy's thread). While a large file is read, so do the files read
// before it and the bytes read so far, its own among them: the figure moves within a file.
// The items it lists are counted alike; the read-ahead of the source it wraps is kept.
std::unique_ptr<CopySourceItem> countingCopySource(std::unique_ptr<CopySourceItem> source,
                                                   std::function<void(const CopySourceProgress&)> onProgress);

} // namespace DiskKit
