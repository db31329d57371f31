/*
 * Words the translated sentence that tells the user why the stored value differs from the text
 * typed, chosen by comparing the parsed number with the stored one.
 */
#include "Orvane/core/partitions/TypedValueNote.hpp"

#include <QCoreApplication>

namespace Orvane::TypedValueNote {

namespace {

QString noteText(const char* text) {
    return QCoreApplication::translate("TypedValueNote", text);
}

} // namespace

std::optional<QString> note(std::optional<int64_t> typed, int64_t stored, const QString& typedText,
                            const QString& storedText, const QString& unit) {
    // All texts go into one arg() call, which fills the markers in a single pass, so a “%2” inside
    // the typed text stays as typed.
    if (!typed)
        return noteText("“%1” is not a whole number; %2 %3 is kept.")
            .arg(typedText.trimmed(), storedText, unit);
    if (*typed > stored)
        return noteText("%1 %3 is above the limit; %2 %3 is used.")
            .arg(typedText.trimmed(), storedText, unit);
    if (*typed < stored)
        return noteText("%1 %3 is below the smallest size; %2 %3 is used.")
            .arg(typedText.trimmed(), storedText, unit);
    return std::nullopt;
}

} // namespace Orvane::TypedValueNote
