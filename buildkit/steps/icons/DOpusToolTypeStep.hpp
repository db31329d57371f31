#pragma once

#include <filesystem>

namespace BuildKit {

// Switches on every "(FORCEOPENXAD)" in the tool types of a ".info" working file (also inside a
// longer value); true when the icon was rewritten. The "dopus-tooltype" row runs it on Directory
// Opus's icon when a build installs that program.
bool enableForceOpenXAD(const std::filesystem::path& infoURL, const std::filesystem::path& stageDir);

} // namespace BuildKit
