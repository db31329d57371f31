#pragma once

#include <istream>

#include "diskkit/device/ByteFields.hpp"

namespace DiskKit {

// Everything left in a binary stream, read in large pieces (sized up front when the stream
// can seek); a read error leaves the stream's badbit set for the caller to report.
Bytes readStreamBytes(std::istream& in);

} // namespace DiskKit
