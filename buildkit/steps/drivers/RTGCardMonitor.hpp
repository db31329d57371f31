#pragma once

#include <string>
#include <vector>

namespace BuildKit {

class FullBuildContext;

// The generic Picasso96 monitor files, in the order a card without a monitor of its own takes them.
const std::vector<std::string>& genericMonitorNames();

// Installs a generic Picasso96 monitor (and its icon, when there is one) as Devs/Monitors/NAME on
// the boot partition, for a card whose driver package brings none. It is taken from the monitor
// cache the Picasso96 step left, else from the unpacked Picasso96 archive, else from the image's
// own Devs/Monitors. Nothing found anywhere is a warning; a failed write into the image is thrown.
void installP96Monitor(const std::string& name, FullBuildContext& context);

} // namespace BuildKit
