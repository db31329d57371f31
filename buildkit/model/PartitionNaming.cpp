/*
 * Builds device names such as "SDH0" from a prefix kept per platform in the settings store.
 * Storing and reading a prefix both go through the same cleaning, so a value that got into the
 * store by another route still comes out as a usable stem. An absent setting is read as empty
 * text, which the cleaning turns into the platform's built-in prefix.
 */
#include "buildkit/model/PartitionNaming.hpp"

#include <vector>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "buildkit/model/TextTrim.hpp"

namespace BuildKit::PartitionNamingDefaults {

namespace {

// Combining marks count as letters, so an accent stored as its own code point stays with its
// letter.
bool isLetterOrNumber(UChar32 c) {
    const int32_t mask = U_GET_GC_MASK(c);
    return (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

bool isNumber(UChar32 c) {
    return (U_GET_GC_MASK(c) & U_GC_N_MASK) != 0;
}

} // namespace

std::string userDefaultsKey(TargetPlatform platform) {
    return "emu68.partitionPrefix." + rawString(platform);
}

std::string builtInPrefix(TargetPlatform platform) {
    return platform == TargetPlatform::pistorm ? "SDH" : "DH";
}

std::string sanitizePrefix(std::string_view text, TargetPlatform fallbackPlatform) {
    const std::string trimmedText = trimmed(text, TrimSet::spacesAndNewlines);
    icu::UnicodeString upper = icu::UnicodeString::fromUTF8(trimmedText);
    // The root locale makes "i" become "I" whatever language the user runs.
    upper.toUpper(icu::Locale::getRoot());
    std::vector<UChar32> kept;
    for (int32_t i = 0; i < upper.length();) {
        const UChar32 c = upper.char32At(i);
        if (isLetterOrNumber(c))
            kept.push_back(c);
        // Steps over two units for a surrogate pair, so no character is split.
        i += U16_LENGTH(c);
    }
    // The index is appended later: "sdh0" is kept as "SDH", or index 0 would give "SDH00". Digits
    // inside stay ("d1h2" gives "D1H").
    while (!kept.empty() && isNumber(kept.back()))
        kept.pop_back();
    if (kept.empty())
        return builtInPrefix(fallbackPlatform);
    icu::UnicodeString cleaned;
    for (UChar32 c : kept)
        cleaned.append(c);
    std::string out;
    cleaned.toUTF8String(out);
    return out;
}

std::string prefix(TargetPlatform platform, const SettingsStore& userDefaults) {
    return sanitizePrefix(userDefaults.stringValue(userDefaultsKey(platform)).value_or(""), platform);
}

void storePrefix(std::string_view text, TargetPlatform platform, SettingsStore& userDefaults) {
    userDefaults.setStringValue(userDefaultsKey(platform), sanitizePrefix(text, platform));
}

void resetPrefix(TargetPlatform platform, SettingsStore& userDefaults) {
    userDefaults.removeValue(userDefaultsKey(platform));
}

std::string deviceName(TargetPlatform platform, int64_t index, const SettingsStore& userDefaults) {
    return prefix(platform, userDefaults) + std::to_string(index < 0 ? 0 : index);
}

} // namespace BuildKit::PartitionNamingDefaults
