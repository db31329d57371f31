#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace BuildKit {

// One interpolated value of a message. Its kind decides the placeholder that stands for it in the
// look-up key: "%@" for a text, "%lld" for a 64-bit number, "%d" for a 32-bit one.
class MessageArg {
public:
    MessageArg(std::string_view text) : value_(std::string(text)) {}
    MessageArg(const std::string& text) : value_(text) {}
    MessageArg(const char* text) : value_(std::string(text)) {}
    MessageArg(int number) : value_(static_cast<int32_t>(number)) {}
    MessageArg(long number) : value_(static_cast<int64_t>(number)) {}
    MessageArg(long long number) : value_(static_cast<int64_t>(number)) {}

    std::string_view placeholder() const;
    std::string formatted() const;

private:
    std::variant<std::string, int32_t, int64_t> value_;
};

// A string table for one language: English keys (with placeholders) to translations.
class LocalizationCatalog {
public:
    LocalizationCatalog() = default;
    explicit LocalizationCatalog(const std::map<std::string, std::string>& table)
        : table_(table.begin(), table.end()) {}

    // The first catalogue among the preferred languages ("de-AT" tries "de-AT.json", then
    // "de.json") in `folder`; empty when none exists or the file is malformed, so every message
    // stays English.
    static LocalizationCatalog load(const std::filesystem::path& folder,
                                    const std::vector<std::string>& preferredLanguages);

    // The translation of `key`, or nothing. A translation whose placeholders differ from the key's
    // (kind or order) is not used: it could not be filled safely.
    const std::string* lookup(std::string_view key) const;

private:
    std::map<std::string, std::string, std::less<>> table_;
};

// Every message of the build library that reaches a person goes through here. `key` is the
// English text with placeholders; the values fill them in order. Numbers are plain decimal
// digits (no grouping), whatever the user's region. Never fails.
std::string localized(std::string_view key, std::initializer_list<MessageArg> args = {});

// The catalogue in use is made once, from the "strings" folder of the resources and the host's
// languages. Tests (and only tests) replace it; nullptr goes back to the lazily loaded one.
void setLocalizationCatalog(std::shared_ptr<const LocalizationCatalog> catalog);

// Fills the placeholders of a template with `args`; shared by the catalogue checks.
std::string fillPlaceholders(std::string_view text, std::initializer_list<MessageArg> args);

// The placeholder sequence of a template ("%@", "%lld", "%d"), or nothing when it holds a "%"
// sequence that is none of them (and not "%%").
std::optional<std::vector<std::string>> placeholderSequence(std::string_view text);

} // namespace BuildKit
