#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace BuildKit {

// The host's language preferences and region, as the locale defaults and the message catalogue
// need them: language tags in the form "de-AT" (most preferred first) and a region code ("AT").
struct HostLocale {
    std::vector<std::string> preferredLanguages;
    std::optional<std::string> region;
    bool operator==(const HostLocale&) const = default;
};

// Reads LANGUAGE (a ":"-separated list), then the first set of LC_ALL, LC_MESSAGES and LANG.
// "de_AT.UTF-8" gives the language "de-AT" and the region "AT". Anything that is not a plain
// language (2-3 letters) with an optional region (2 letters or 3 digits) is ignored, so a
// variable of any content cannot reach a file name or a table look-up.
HostLocale hostLocaleFromEnvironment(const std::function<const char*(const char*)>& getenv);

// The host locale in use: the installed provider's answer, else the process environment.
HostLocale currentHostLocale();

// Replaces where the host locale comes from (tests inject one); an empty function restores the
// environment.
void setHostLocaleProvider(std::function<HostLocale()> provider);

} // namespace BuildKit
