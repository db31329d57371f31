/*
 * Composes the automatic name of a built image, recognises such names, and finds the newest
 * release among install media names. `baseName` gathers words from the configuration, joins them
 * with "_" and hands the result to `sanitize`. `looksLikeAutomaticName` matches that shape with a
 * pattern of its own, so a change to the words or their order has to be made in both places.
 */
#include "buildkit/model/ImageNaming.hpp"

#include <ctime>
#include <memory>

#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "buildkit/model/BuildConfiguration.hpp"
#include "buildkit/model/InstallMediaNames.hpp"

namespace BuildKit::ImageNaming {

namespace {

// The cards that are not named by processor, and the plain 68030, all share the default "68030". A
// new accelerator with another processor needs its own case, or its images are labelled 68030. An
// empty result means the name gets no processor word.
std::string processorWord(ClassicAccelerator accelerator) {
    switch (accelerator) {
    case ClassicAccelerator::none:
        return {};
    case ClassicAccelerator::mc68040:
        return "68040";
    case ClassicAccelerator::mc68060:
        return "68060";
    case ClassicAccelerator::mc68080:
        return "68080";
    default:
        return "68030";
    }
}

std::string dateWord(std::chrono::system_clock::time_point date) {
    const std::time_t t = std::chrono::system_clock::to_time_t(date);
    std::tm local{};
    localtime_r(&t, &local);
    // Six digits and the terminating NUL take 7 of the 16 bytes: 1 February 2025 becomes "010225".
    char buffer[16];
    std::strftime(buffer, sizeof buffer, "%d%m%y", &local);
    return buffer;
}

} // namespace

// Words without information are left out instead of being filled in. A `uae` emulator build with
// an unknown version, RTG on, a size of 0 and the date 1 February 2025 gives "uae", "rtg" and
// "010225", hence "uae_rtg_010225".
std::string baseName(const BuildConfiguration& c, AmigaOSVersion version,
                     std::chrono::system_clock::time_point date) {
    std::vector<std::string> words;
    switch (c.hardware.targetPlatform) {
    case TargetPlatform::pistorm:
        words.push_back("pistorm");
        break;
    case TargetPlatform::classic:
        words.push_back("classic");
        words.push_back(rawString(c.hardware.classicMachine));
        break;
    case TargetPlatform::emulator:
        words.push_back(rawString(c.hardware.emulatorProfile));
        break;
    }
    if (version != AmigaOSVersion::unknown)
        words.push_back(rawString(version));
    if (c.hardware.targetPlatform == TargetPlatform::classic) {
        if (const std::string cpu = processorWord(c.hardware.classicAccelerator); !cpu.empty())
            words.push_back(cpu);
        if (c.hardware.classicRTGCard != ClassicRTGCard::none)
            words.push_back("rtg");
    } else if (c.hardware.targetPlatform == TargetPlatform::emulator && c.hardware.emulatorEnableRTG) {
        words.push_back("rtg");
    }
    if (c.partitions.totalImageGB > 0)
        words.push_back(std::to_string(c.partitions.totalImageGB) + "gb");
    words.push_back(dateWord(date));
    std::string joined;
    for (size_t i = 0; i < words.size(); ++i) {
        if (i > 0)
            joined.push_back('_');
        joined += words[i];
    }
    return sanitize(joined);
}

std::string sanitize(std::string_view text) {
    icu::UnicodeString lower =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // The root locale keeps the result the same on every host; under Turkish rules, for example,
    // "I" would become a dotless letter.
    lower.toLower(icu::Locale::getRoot());
    icu::UnicodeString out;
    for (int32_t i = 0; i < lower.length();) {
        const UChar32 c = lower.char32At(i);
        // Steps over a whole code point, which takes two UTF-16 units outside the basic plane.
        // Letters of any script survive, so the result is not limited to ASCII; "CyberVision64/3D"
        // becomes "cybervision64-3d".
        i += U16_LENGTH(c);
        const int32_t mask = U_GET_GC_MASK(c);
        if ((mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0 || c == '.' || c == '_')
            out.append(c);
        else if (c == ' ' || c == '/' || c == '+')
            out.append(static_cast<UChar32>('-'));
    }
    std::string result;
    out.toUTF8String(result);
    return result;
}

bool looksLikeAutomaticName(std::string_view fileName) {
    // Compiled once, on the first call. The pattern also allows one more number after the date, so
    // "classic_a1200_8gb_151226_2.img" matches, but it takes lower-case names only. If compilation
    // fails, every name is reported as not automatic.
    static const std::unique_ptr<icu::RegexPattern> pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError;
        std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(
            icu::UnicodeString::fromUTF8(
                R"(^(pistorm|classic|mister|uae|amiberry)_[a-z0-9._]*?(_\d+gb)?_\d{6}(_\d+)?\.(img|hdf)$)"),
            0, parseError, status));
        return U_SUCCESS(status) ? std::move(compiled) : nullptr;
    }();
    if (!pattern)
        return false;
    UErrorCode status = U_ZERO_ERROR;
    // The matcher refers to this string without copying it, so it must be a named variable that
    // outlives the matcher.
    const icu::UnicodeString input = icu::UnicodeString::fromUTF8(
        icu::StringPiece(fileName.data(), static_cast<int32_t>(fileName.size())));
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(input, status));
    if (U_FAILURE(status))
        return false;
    const bool matched = matcher->matches(status);
    return U_SUCCESS(status) && matched;
}

AmigaOSVersion osVersion(const std::vector<std::string>& mediaNames) {
    std::optional<size_t> latest;
    for (const std::string& name : mediaNames) {
        const AmigaOSVersion v = AmigaOSVersionDetector::detectFromFilename(name);
        if (v == AmigaOSVersion::unknown)
            continue;
        // Compares enumerator positions, so `AmigaOSVersion` must list its releases from oldest to
        // newest for "latest" to hold.
        const auto index = static_cast<size_t>(v);
        if (!latest || index > *latest)
            latest = index;
    }
    return latest ? static_cast<AmigaOSVersion>(*latest) : AmigaOSVersion::unknown;
}

} // namespace BuildKit::ImageNaming
