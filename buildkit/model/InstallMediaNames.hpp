#pragma once

#include <string_view>

#include "buildkit/model/BuildChoices.hpp"

namespace BuildKit {

// The AmigaOS release that an install medium's file name reveals. The detector's other
// operations (from a validation result) are added to this namespace beside the catalogue.
namespace AmigaOSVersionDetector {

// Lower-cases the name and takes the first row of the release table whose text occurs anywhere
// in it (so "1323" contains "323"); `unknown` when none does.
AmigaOSVersion version(std::string_view fileName);
inline AmigaOSVersion detectFromFilename(std::string_view fileName) {
    return version(fileName);
}

} // namespace AmigaOSVersionDetector

} // namespace BuildKit
