#pragma once

#include <cstdint>

#include "diskkit/device/BlockDevice.hpp"

namespace OrvaneTesting {

// Reads the volume's raw blocks itself (no volume code), walks the tree from the root and
// checks that every block in use is allocated in the on-disk bitmap and every other block
// is free. Also checks the root's bitmap-valid flag, every bitmap checksum and the hard link
// chains (each link once on its object's chain, nothing else on it). Failures are
// GoogleTest failures of the calling test.
void expectBitmapConsistent(DiskKit::BlockDevice& device, int64_t partStart, int64_t blockSize,
                            int64_t totalBlocks, int64_t reserved, int64_t rootBlock, bool ofs);

} // namespace OrvaneTesting
