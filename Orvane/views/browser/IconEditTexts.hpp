#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "diskkit/formats/IconMetadata.hpp"

// The parsing and the rules of the icon editors (Get Info and the tool types sheet), apart from
// their widgets.
namespace Orvane {

// Blanks and tabs (and the other horizontal spaces) off both ends; line breaks stay.
QString trimHorizontal(const QString& text);
// One tool type a line: every line break (LF, CR, VT, FF, NEL, U+2028, U+2029) ends a line of its
// own, each line is trimmed, blank lines are dropped, the order stays.
std::vector<std::string> splitToolTypes(const QString& text);
// The stack size typed: a decimal number up to 4294967295 with an optional "+" ("-000" is 0);
// none for an empty field and anything else, which keeps the stored size.
std::optional<uint32_t> parseStackText(const QString& text);
// "Tool", "Drawer"...; empty for an icon without a known type.
QString iconTypeText(const DiskKit::IconMetadata& icon);

// The protection the Get Info editor writes: the draft when there is an entry value to change and
// it differs; none otherwise.
std::optional<uint32_t> protectionToApply(std::optional<uint32_t> entryProtection,
                                          std::optional<uint32_t> draftProtection);
// Whether Apply may be pressed: nothing is being saved and the protection or the comment changed.
bool canApplyInfo(std::optional<uint32_t> entryProtection, std::optional<uint32_t> draftProtection,
                  const QString& draftComment, const QString& savedComment, bool isSaving);

} // namespace Orvane
