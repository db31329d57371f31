#pragma once

#include <cstdint>
#include <string>

namespace FleetKit {

// A file's size in the remote file browser: "1023 B", "1 KB", "4 MB" (whole units, rounded down).
std::string fileSizeText(int64_t bytes);

} // namespace FleetKit
