#pragma once

#include <cstdint>
#include <string>

namespace DiskKit {

// A byte count as a desktop file browser shows file sizes: decimal units (1 kB = 1000 bytes),
// "Zero KB", "1 byte", "512 bytes", "12 KB", "1.2 MB", "4.29 GB".
std::string byteCountText(int64_t bytes);

// Sizes of disks and their parts (partitions, their contents, the images that hold them) are read
// in 1024-byte units and labelled so: KiB, MiB, GiB. Every window shows them through the three
// texts below, with one rounding rule: the digits not shown are cut, never rounded up, so a size
// is never shown larger than it is, and one just below a limit never reads as the limit.

// 1,610,612,736 bytes are "1.5 GiB", 1,850,000,000 bytes "1.72 GiB"; one decimal for MiB, two
// from GiB on, trailing zeros left out.
std::string binaryByteCountText(int64_t bytes);
// A whole number of MiB: "512 MiB", or in GiB where that is exact to a tenth ("2 GiB", "1.5 GiB").
std::string mebibyteCountText(int64_t mib);
// Bytes as whole MiB, cut: "511 MiB"; a count above 0 but under 1 MiB is "less than 1 MiB".
std::string wholeMebibyteText(int64_t bytes);
// The size of a whole image or card is the one exception: it is given in GB of 10^9 bytes, as the
// image's Total field takes it and as cards are sold; cut to a tenth, from whole MB: 1,960 MB are
// "1.9 GB", 15,500 MB "15.5 GB", 8,000 MB "8 GB".
std::string gigabyteCountText(int64_t megabytes);

} // namespace DiskKit
