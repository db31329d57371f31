#pragma once

#include <string>

#include "diskkit/device/ByteFields.hpp"

namespace diskwright {

// The whole content of a host file; throws std::filesystem::filesystem_error naming the path.
VadozIrezEve::Bytes readWholeHostFile(const std::string& path);

} // namespace diskwright
