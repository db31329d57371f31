#pragma once

#include <string>
#include <string_view>

namespace AmigaPkg {

// Text rules shared by the version order, the planners and the receipt database. Texts are UTF-8;
// ill-formed bytes are read as U+FFFD rather than refused, since receipts come from volumes.

// The Unicode lower-case mapping of the whole text (no locale tailoring).
std::string lowercased(std::string_view text);

// Canonical composition (NFC).
std::string nfc(std::string_view text);

// The standard string order: canonically equivalent texts are equal, others ordered by the code
// points of their NFC forms. Answers <0, 0 or >0.
int compareStandard(std::string_view a, std::string_view b);

// True when the texts are equal after Unicode case folding (and NFC).
bool equalIgnoringCase(std::string_view a, std::string_view b);

} // namespace AmigaPkg

namespace AmigaPkg {

// The key under which texts that differ only in letter case meet: the lower-case mapping, then NFC.
std::string caseFoldedKey(std::string_view text);

} // namespace AmigaPkg
