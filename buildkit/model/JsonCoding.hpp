#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "amigapkg/json/StrictJson.hpp"
#include "buildkit/model/RawEnum.hpp"

namespace BuildKit {

// The one strict decoding vocabulary of the configuration model: every section reads its members
// through these helpers and the strict reader, never through nlohmann's lenient conversions.
using Json = nlohmann::json;
using AmigaPkg::JsonDecodeError;
using AmigaPkg::JsonValue;

// A choice is its raw value exactly, letter case included; one written in another case is refused
// with the value it was meant to be, since profiles are also written by hand.
template <class E> E decodeEnum(const JsonValue& value) {
    const std::string text = value.string();
    if (const auto exact = fromRawValue<E>(text))
        return *exact;
    if (const auto meant = rawValueInOtherCase<E>(text))
        value.fail("unknown value \"" + text + "\"; letter case counts: did you mean \"" +
                   std::string(*meant) + "\"?");
    value.fail("unknown value \"" + text + "\"");
}

template <class E> Json encodeEnum(E value) {
    return Json(rawString(value));
}

// File locations travel as absolute "file:" URLs. Reading accepts "file:///p", "file://localhost/p"
// and "file:/p", percent-decoded; another scheme, a relative path or a path that decodes to a NUL
// byte is an error.
std::string fileURLText(const std::filesystem::path& path);
std::filesystem::path decodeFileURL(const JsonValue& value);

// An optional file URL member: absent or null reads as none; written only when present.
std::optional<std::filesystem::path> decodeOptionalFileURL(const JsonValue& object, std::string_view key);
void encodeOptionalFileURL(Json& object, std::string_view key,
                           const std::optional<std::filesystem::path>& url);

std::vector<std::string> decodeStringList(const JsonValue& value);
std::set<std::string> decodeStringSet(const JsonValue& value); // repeats collapse
Json encodeStringSet(const std::set<std::string>& values);

} // namespace BuildKit
