/*
 * Holds the parts of the menu plan that need only the plan itself: name lookups, the check against
 * the menu's limits, and the cleaning and lettering of names. The planner uses buttonTitle() and
 * systemLetter() while it builds a plan, whereas the lookups and limitProblem() read a finished
 * one. Text is handled through ICU so that neither cleaning nor cutting splits a character.
 */
#include "buildkit/model/BootMenuPlan.hpp"

#include <memory>

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "buildkit/model/Localization.hpp"
#include "buildkit/model/TextTrim.hpp"

namespace BuildKit {

namespace {

// Characters that would end or split a line of the menu's configuration, or that it reads as
// markup: none may reach a SYSTEM line.
bool breaksMenuLine(UChar32 c) {
    if (c == '|' || c == '%' || c == '_' || c == '"')
        return true;
    const int8_t type = u_charType(c);
    return type == U_CONTROL_CHAR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

// The first `count` user-perceived characters of `text`.
icu::UnicodeString firstGraphemes(const icu::UnicodeString& text, int64_t count) {
    UErrorCode status = U_ZERO_ERROR;
    // The root locale keeps the cut the same whatever the language of the host.
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) {
        // Without break rules, cut at code points rather than inside one.
        icu::UnicodeString out;
        int32_t i = 0;
        // moveIndex32() steps over a surrogate pair as one unit, so the cut cannot leave half a
        // pair behind.
        for (int64_t n = 0; n < count && i < text.length(); ++n)
            i = text.moveIndex32(i, 1);
        text.extract(0, i, out);
        return out;
    }
    it->setText(text);
    int32_t end = 0;
    for (int64_t n = 0; n < count; ++n) {
        const int32_t next = it->next();
        // DONE means the text has fewer characters than asked for; `end` still holds the last
        // boundary, so the whole text is returned.
        if (next == icu::BreakIterator::DONE)
            break;
        end = next;
    }
    icu::UnicodeString out;
    text.extract(0, end, out);
    return out;
}

std::string toUtf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace

std::string BootMenuPlan::Entry::storedName() const {
    for (const Member& m : members)
        if (m.isBoot)
            return m.storedName;
    return partitionName;
}

bool BootMenuPlan::Entry::isGroup() const {
    // One differing member is enough. A partition that was merely renamed to avoid a clash has the
    // same stored and runtime name and so does not make a group.
    for (const Member& m : members)
        if (m.storedName != m.runtimeName)
            return true;
    return false;
}

std::string BootMenuPlan::Emu68Profiles::name(const Entry& entry) const {
    if (entry.emu68 == Emu68Line::v10)
        return alternate;
    // Without an rgb2rtg profile such an entry falls back to the card's own, as does an entry with
    // no line set.
    if (entry.emu68 == Emu68Line::rgb2rtg && rgb2rtg)
        return *rgb2rtg;
    return card;
}

std::string BootMenuPlan::cardName(const std::string& name) const {
    const auto it = cardNames.find(name);
    return it == cardNames.end() ? name : it->second;
}

std::optional<std::string> BootMenuPlan::limitProblem() const {
    const auto count = static_cast<int64_t>(entries.size());
    // The limits themselves are allowed: 16 systems pass and 17 do not. Only the first problem
    // found is reported.
    if (count > maxSystems)
        return localized("The boot menu offers %lld systems; Kestrand can hold %lld. Take some off the menu.",
                         {count, maxSystems});
    for (const Entry& entry : entries) {
        const auto members = static_cast<int64_t>(entry.members.size());
        if (members > maxPartitionsPerSystem)
            return localized("\"%@\" has %lld partitions; a system on the boot menu can have %lld.",
                             {entry.title, members, maxPartitionsPerSystem});
    }
    return std::nullopt;
}

std::string BootMenuPlan::buttonTitle(std::string_view text) {
    const icu::UnicodeString source =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    icu::UnicodeString cleaned;
    for (int32_t i = 0; i < source.length();) {
        const UChar32 c = source.char32At(i);
        // CR LF is one line break, and so one space.
        if (c == '\r' && i + 1 < source.length() && source.charAt(i + 1) == '\n') {
            cleaned.append(UChar32(' '));
            i += 2;
            continue;
        }
        cleaned.append(breaksMenuLine(c) ? UChar32(' ') : c);
        i = source.moveIndex32(i, 1);
    }
    // Trimming before the cut keeps leading spaces from using up the 28 characters; trimming again
    // afterwards removes a space the cut may have left at the end. Spaces inside the title stay as
    // they are.
    const std::string once = trimmed(toUtf8(cleaned), TrimSet::spaces);
    const icu::UnicodeString cut = firstGraphemes(
        icu::UnicodeString::fromUTF8(icu::StringPiece(once.data(), static_cast<int32_t>(once.size()))),
        maxTitleCharacters);
    return trimmed(toUtf8(cut), TrimSet::spaces);
}

std::optional<std::string> BootMenuPlan::systemLetter(int64_t index) {
    static constexpr const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    if (index < 0 || index >= systemLetterCount)
        return std::nullopt;
    if (index < 26)
        return std::string(1, alphabet[index]);
    // Two-letter names follow the single ones, hence the - 1: 26 gives "AA", 27 gives "AB", and
    // 701 gives 701 / 26 - 1 = 25 and 701 % 26 = 25, so "ZZ".
    return std::string{alphabet[index / 26 - 1], alphabet[index % 26]};
}

} // namespace BuildKit
