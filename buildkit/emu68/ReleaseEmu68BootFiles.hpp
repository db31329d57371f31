#pragma once

#include <memory>

#include "buildkit/nativecore/Emu68BootFiles.hpp"

namespace BuildKit {

// The Emu68 boot files of a real build: release look-ups, the download cache, the generated
// configuration. The engines use it whenever nothing else is registered.
std::shared_ptr<Emu68BootFiles> makeReleaseEmu68BootFiles();

} // namespace BuildKit
