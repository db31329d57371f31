#pragma once

#include "buildkit/model/HardwareCatalogues.hpp"

namespace BuildKit {

class FullBuildContext;

// The CPU a UAE or Amiberry system ends up with. ScummVM needs a 68060 library, so selecting it
// upgrades any CPU but the 68040, which keeps its own.
EmulatorCPU effectiveEmulatorCPU(EmulatorCPU configured, bool upgrade);

// The same for a build: its `emulatorCPU` (unset or unknown counts as the 68020), upgraded when the
// scummvm package is selected. The CPU-library step and the package steps must agree on it.
EmulatorCPU effectiveEmulatorCPU(const FullBuildContext& context);

} // namespace BuildKit
