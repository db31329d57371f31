#pragma once

#include <memory>

#include "buildkit/nativecore/BootMenuInstaller.hpp"

namespace BuildKit {

// The boot menu the engines install when no other installer is registered: the HDMI files, the
// Emu68 install set, the Kickstart slots and the menu partition as this library builds them.
std::shared_ptr<BootMenuInstaller> makeNativeBootMenuInstaller();

} // namespace BuildKit
