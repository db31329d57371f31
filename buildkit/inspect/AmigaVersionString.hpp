#pragma once

#include <optional>
#include <string>

#include "diskkit/device/ByteFields.hpp"

namespace BuildKit::AmigaVersionString {

// The dotted version ("40.10") of the first "$VER:" string in a program, library or device that
// carries one; none when no marker has a version within the 200 bytes of its line.
std::optional<std::string> version(DiskKit::ByteView data);

} // namespace BuildKit::AmigaVersionString
