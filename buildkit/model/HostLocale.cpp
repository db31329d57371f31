/*
 * Works out the host's languages and region, either from an installed provider or from environment
 * variables. `currentHostLocale` picks the source, and `hostLocaleFromEnvironment` reduces each
 * variable to a checked language and region before building tags from them. The provider is shared
 * state guarded by a mutex, so it can be replaced while other threads ask for the locale.
 */
#include "buildkit/model/HostLocale.hpp"

#include <cstdlib>
#include <mutex>

namespace BuildKit {

namespace {

std::mutex providerMutex;
std::function<HostLocale()> installedProvider;

// Tests ASCII ranges directly, so the result does not depend on the C locale. An empty text
// passes, which is why the callers check the length as well.
bool allLetters(const std::string& s) {
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
    return true;
}

bool allDigits(const std::string& s) {
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

struct ParsedLocale {
    std::string language;
    std::optional<std::string> region;
};

// "de_AT.UTF-8@euro", "de-AT", "de" -> language and region; nothing for "C", "POSIX" or junk.
std::optional<ParsedLocale> parseLocaleName(std::string text) {
    if (const auto at = text.find('@'); at != std::string::npos)
        text.resize(at);
    if (const auto dot = text.find('.'); dot != std::string::npos)
        text.resize(dot);
    std::string language = text;
    std::string region;
    // Splits at the first separator only. "de-Latn-AT" leaves "Latn-AT" as the region, which fits
    // neither accepted form, so the whole name is rejected; "de_" leaves an empty region and
    // counts as plain "de".
    if (const auto sep = text.find_first_of("_-"); sep != std::string::npos) {
        language = text.substr(0, sep);
        region = text.substr(sep + 1);
    }
    if (language.size() < 2 || language.size() > 3 || !allLetters(language))
        return std::nullopt;
    ParsedLocale parsed{lower(language), std::nullopt};
    if (!region.empty()) {
        if (region.size() == 2 && allLetters(region))
            parsed.region = upper(region);
        else if (region.size() == 3 && allDigits(region))
            parsed.region = region;
        else
            return std::nullopt;
    }
    return parsed;
}

std::string tagOf(const ParsedLocale& p) {
    return p.region ? p.language + "-" + *p.region : p.language;
}

} // namespace

HostLocale hostLocaleFromEnvironment(const std::function<const char*(const char*)>& getenv) {
    HostLocale result;
    auto read = [&](const char* name) -> std::string {
        const char* v = getenv(name);
        return v ? std::string(v) : std::string();
    };
    std::optional<ParsedLocale> current;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const std::string value = read(name);
        if (value.empty())
            continue;
        // The first variable that is set decides, even when it does not parse: with LC_ALL="C" and
        // LANG="de_AT", `current` stays empty and LANG is not consulted.
        current = parseLocaleName(value);
        break;
    }
    const std::string languageList = read("LANGUAGE");
    if (!languageList.empty()) {
        size_t start = 0;
        // "<=" lets the loop see an empty last entry, which the parser rejects. "de_AT:en" gives
        // the pieces at 0-5 and 6-8, hence "de-AT" and "en"; `start` then becomes 9 and the loop
        // ends.
        while (start <= languageList.size()) {
            const size_t end = std::min(languageList.find(':', start), languageList.size());
            if (auto p = parseLocaleName(languageList.substr(start, end - start)))
                result.preferredLanguages.push_back(tagOf(*p));
            start = end + 1;
        }
    }
    if (result.preferredLanguages.empty() && current)
        result.preferredLanguages.push_back(tagOf(*current));
    // The region never comes from LANGUAGE: with LANGUAGE="fr" and LANG="de_AT.UTF-8" the result
    // is the language "fr" and the region "AT".
    if (current && current->region)
        result.region = current->region;
    return result;
}

HostLocale currentHostLocale() {
    std::function<HostLocale()> provider;
    {
        // Copies the provider under the lock but calls it after release, so a provider may itself
        // call `setHostLocaleProvider` without deadlock.
        std::lock_guard lock(providerMutex);
        provider = installedProvider;
    }
    if (provider)
        return provider();
    return hostLocaleFromEnvironment([](const char* name) { return std::getenv(name); });
}

void setHostLocaleProvider(std::function<HostLocale()> provider) {
    std::lock_guard lock(providerMutex);
    installedProvider = std::move(provider);
}

} // namespace BuildKit
