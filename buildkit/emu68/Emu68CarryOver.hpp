#pragma once

#include <optional>
#include <string>

#include "buildkit/model/HardwareCatalogues.hpp"

namespace BuildKit::Emu68Update {

// The new release's config.txt with the card's HDMI lines, USB OTG mode and capture overlay
// (from the 1.0 command line) carried over.
std::string regenerateConfig(const std::string& templateText, const std::string& oldConfig,
                             const std::string& oldCmdline);

// A generated 1.1 config.txt that lacks the board's SD/board overlays gets them before its
// initramfs line; nothing when no change is due.
std::optional<std::string> addSDOverlays(const std::string& config, PiStormBoard board);

} // namespace BuildKit::Emu68Update
