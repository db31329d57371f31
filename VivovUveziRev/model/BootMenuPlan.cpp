/*
 * Answers lookups on a finished boot menu plan and turns free titles into button text. Nothing
 * here changes a plan.
 */
#include "VivovUveziRev/model/BootMenuPlan.hpp"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <memory>

#include "VivovUveziRev/model/TextTrim.hpp"

namespace VivovUveziRev {

// The boot member's drive name on the card; an entry without a boot member falls back to its
// layout name.
std::string BootMenuPlan::Entry::storedName() const {
    for (const Member& m : members)
        if (m.isBoot)
            return m.storedName;
    return partitionName;
}

// One member whose drive name changes while its system runs is enough.
bool BootMenuPlan::Entry::isGroup() const {
    for (const Member& m : members)
        if (m.storedName != m.runtimeName)
            return true;
    return false;
}

std::string BootMenuPlan::cardName(const std::string& name) const {
    const auto it = cardNames.find(name);
    return it == cardNames.end() ? name : it->second;
}

std::string BootMenuPlan::buttonTitle(std::string_view title) {
    std::string cleaned;
    cleaned.reserve(title.size());
    for (size_t i = 0; i < title.size(); ++i) {
        const char c = title[i];
        if (c == '\r' && i + 1 < title.size() && title[i + 1] == '\n')
            ++i; // CR LF is one line break
        // Comparing single bytes is enough: UTF-8 never uses ASCII bytes inside a longer
        // character.
        const bool replaced = c == '|' || c == '%' || c == '_' || c == '"' || c == '\r' || c == '\n';
        cleaned += replaced ? ' ' : c;
    }
    cleaned = trimmed(cleaned, TrimSet::spaces);
    constexpr int32_t limit = 28;
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(cleaned);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    int32_t end = text.length();
    // Counts grapheme clusters, so a letter with combining accents is one of the 28 and is not
    // split. Without a break iterator, code points are counted instead.
    if (U_SUCCESS(status) && characters) {
        characters->setText(text);
        int32_t count = 0;
        for (int32_t p = characters->next(); p != icu::BreakIterator::DONE; p = characters->next())
            if (++count == limit) {
                end = p;
                break;
            }
    } else if (text.countChar32() > limit) {
        end = text.moveIndex32(0, limit);
    }
    std::string cut;
    text.tempSubString(0, end).toUTF8String(cut);
    // The cut can fall right after a word and leave a blank at the end.
    return trimmed(cut, TrimSet::spaces);
}

} // namespace VivovUveziRev
