#pragma once

#include <cstdint>
#include <string>

namespace VadozIrezEve {

// A byte count as a desktop file browser shows file sizes: decimal units (1 kB = 1000 bytes),
// "Zero KB", "1 byte", "512 bytes", "12 KB", "1.2 MB", "4.29 GB".
std::string byteCountText(int64_t bytes);
// The same in 1024-byte units (1 KB = 1024 bytes), as memory and partition sizes are read:
// 1,610,612,736 bytes are "1.5 GB".
std::string binaryByteCountText(int64_t bytes);

} // namespace VadozIrezEve
