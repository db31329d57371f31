#pragma once

#include <cstdint>

#include "VivovUveziRev/model/AmigaPartition.hpp"

namespace VivovUveziRev::BlankPartitionSources {

// The smallest partition in MiB that holds an image source's content (at least 256).
int64_t minimumMiB(const PartitionImageSource& source, AmigaFileSystem fileSystem);

// A partition size in MiB for `bytes` of content with room to spare (at least 256).
int64_t estimatedAutoSizeMiB(AmigaFileSystem fileSystem, int64_t bytes);

} // namespace VivovUveziRev::BlankPartitionSources
