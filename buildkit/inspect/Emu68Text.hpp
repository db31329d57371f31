#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace BuildKit::Emu68Text {

// Pieces between line breaks (LF, CR, VT, FF, NEL, LS, PS; CR LF counts once), empty ones
// dropped: how records and config.txt are read when only their non-empty lines matter.
std::vector<std::string_view> nonEmptyLines(std::string_view text);

// Spaces and tabs removed at both ends.
std::string_view trimBlanks(std::string_view text);

bool startsWith(std::string_view text, std::string_view prefix);
bool endsWith(std::string_view text, std::string_view suffix);
// ASCII lower case: the boot partition's names and config keys are ASCII.
std::string lowerASCII(std::string_view text);

} // namespace BuildKit::Emu68Text
