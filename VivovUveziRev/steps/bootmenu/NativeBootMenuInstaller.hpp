#pragma once

#include <memory>

#include "VivovUveziRev/nativecore/BootMenuInstaller.hpp"

namespace VivovUveziRev {

// The boot menu the engines install when no other installer is registered: the HDMI files, the
// Emu68 install set, the Kickstart slots and the menu partition as this library builds them.
std::shared_ptr<BootMenuInstaller> makeNativeBootMenuInstaller();

} // namespace VivovUveziRev
