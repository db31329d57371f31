#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace VivovUveziRev {

class FullBuildContext;

// The package archive staged for a step that owns it: the first regular file of the package
// staging folder, in name order, whose lower-cased name begins with `prefix` and ends ".lha".
std::optional<std::filesystem::path> stagedArchiveNamed(const FullBuildContext& context,
                                                        const std::string& prefix);

// Gives an icon the type (2 drawer, 3 tool) and no fixed position, so that Workbench places it.
// Throws when the file is no icon.
void retypeIcon(const std::filesystem::path& icon, uint8_t type);

} // namespace VivovUveziRev
