#pragma once

#include <filesystem>
#include <string_view>

namespace VadozIrezEve {

// The pieces of writing a file under a hidden name beside its target and putting it in place
// only once it is complete.

// A fresh hidden name in the folder of `target`: ".NAME.TAG-PID-COUNT-RANDOM".
std::filesystem::path hiddenSibling(const std::filesystem::path& target, std::string_view tag);

// Makes the renames and creations in the folder holding `file` last through a power cut. Best
// effort: a folder that cannot be opened is left as it is.
void syncFolderOf(const std::filesystem::path& file);

// Renames `from` to `to` only when nothing is at `to` (not even a dangling link). Answers false
// when something is there; throws std::filesystem::filesystem_error for any other failure.
bool renameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

} // namespace VadozIrezEve
