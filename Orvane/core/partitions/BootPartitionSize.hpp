#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "buildkit/model/BuildConfiguration.hpp"

namespace Orvane {

// The PiStorm boot partition as the partition editor shows it: the size the layout gives it now,
// which a small image holds below the size kept in Settings, and a note while it does.
namespace BootPartitionSize {

// The size in MiB the layout and the build use.
int64_t shownMiB(const BuildKit::BuildConfiguration& configuration);
// While the image holds the boot partition below the kept size: why, and that the kept size
// comes back; none otherwise.
std::optional<std::string> clampNote(const BuildKit::BuildConfiguration& configuration);

} // namespace BootPartitionSize

} // namespace Orvane
