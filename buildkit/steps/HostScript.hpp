#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace BuildKit {

// Writes a script's text to a host file before it is copied onto a volume: Latin-1 when every
// character has a Latin-1 form (what the Amiga reads), else UTF-8; line ends made LF; mode 0755 so
// that the copy gets the script protection bit. Throws when the file cannot be written.
void writeHostScript(const std::string& text, const std::filesystem::path& file);

// The text with CR LF pairs, then lone CRs, made LF (a script saved on a PC or an old Mac).
std::string withLFLineEnds(std::string_view text);

// A script's lines as the editing steps see them: split at line feeds; `joinScriptLines` joins
// them with line feeds and ends a non-empty result with one.
std::string joinScriptLines(const std::vector<std::string>& lines);
std::vector<std::string> splitScriptLines(const std::string& text);

// One argument of an AmigaDOS command line in double quotes, with the escapes AmigaDOS reads inside
// them ("*" as "**", a double quote as "*\""), so the program gets the text exactly as given.
// Callers refuse line breaks first: no escape keeps them on the line.
std::string amigaDOSQuoted(std::string_view text);

} // namespace BuildKit
