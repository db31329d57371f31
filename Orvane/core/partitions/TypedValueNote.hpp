#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace Orvane {

// What a size field says beside itself after the user typed into it, when the value stored is not
// what was typed: a number held within the field's limits, or text that is no number at all.
namespace TypedValueNote {

// `typed` is none when the text was no whole number. None when the typed number was stored as it
// was. `typedText` is the text as typed, the numbers come formatted as the field shows them.
std::optional<QString> note(std::optional<int64_t> typed, int64_t stored, const QString& typedText,
                            const QString& storedText, const QString& unit);

} // namespace TypedValueNote

} // namespace Orvane
