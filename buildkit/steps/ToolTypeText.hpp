#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace BuildKit {

// Edits of an icon's tool types as lines of text, shared by the steps that tune one program's
// icon (the dock, the CPU meter, the file manager).
namespace ToolTypeText {

enum class EditResult { exportFailed, unchanged, importFailed, rewritten };

// Exports the tool types of a ".info" working file to a text file in `stageDir` (prefix + a new
// UUID + ".txt", removed afterwards), hands its lines to `edit` and, when that changed them,
// imports them back. Lines are Latin-1 text; `edit` returns false to leave the icon alone. Never
// throws.
EditResult edit(const std::filesystem::path& infoURL, const std::filesystem::path& stageDir,
                const std::string& prefix, const std::function<bool(std::vector<std::string>& lines)>& edit);

// Whether a tool type line is of `key`: "KEY=..." or the bare "KEY", any case ("FONT" is not
// "FONTSIZE=8").
bool hasKey(const std::string& line, const std::string& key);

// Puts `line` in place of the tool types of `key`: the first such line is replaced and, with
// `all`, every later one too; without one, `line` is appended (after dropping one empty last line,
// the end of the exported text).
void setLine(std::vector<std::string>& lines, const std::string& key, const std::string& line, bool all);

} // namespace ToolTypeText

} // namespace BuildKit
