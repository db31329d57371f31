#pragma once

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace AmigaPkg {

// Every document we read (profiles, the package index, caches, settings) comes from outside, so it
// is decoded without nlohmann's lenient conversions: `get<int64_t>()` would take `true` and cut 2.5,
// `get<uint32_t>()` would wrap -1. The error text names the member, so a user can find it.
class JsonDecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct JsonLimits {
    size_t maxBytes = 8 * 1024 * 1024;
    // Containers nested inside each other; the top-level object or array counts as 1.
    int maxDepth = 64;
};

// Parses UTF-8 JSON text. Invalid UTF-8, trailing data, a text above `maxBytes` or nesting deeper
// than `maxDepth` fail before any work that grows with the input (depth is checked while parsing).
nlohmann::json parseJson(std::string_view text, const JsonLimits& limits = {});

// Throws JsonDecodeError when `text` nests containers deeper than `maxDepth` (strings are skipped).
// `parseJson` runs it first; callers that must tell an over-deep document apart from any other
// unparseable one call it themselves.
void checkJsonDepth(std::string_view text, int maxDepth);

// Reads a regular file of at most `limits.maxBytes` and parses it. A folder, FIFO or device is
// refused unopened (a FIFO would block for ever).
nlohmann::json readJsonFile(const std::filesystem::path& path, const JsonLimits& limits = {});

// A read-only view of one value of a parsed document and where it sits ("configuration.partitions[2]"),
// so every failure names the member it is about.
class JsonValue {
public:
    explicit JsonValue(const nlohmann::json& value, std::string path = "");

    const nlohmann::json& raw() const { return *value_; }
    const std::string& path() const { return path_; }
    bool isNull() const { return value_->is_null(); }
    bool isObject() const { return value_->is_object(); }

    // Objects. `member` requires the key (a null value is handed on, and fails in the typed read);
    // `optional` answers nothing for an absent or null member.
    void requireObject() const;
    bool contains(std::string_view key) const;
    JsonValue member(std::string_view key) const;
    std::optional<JsonValue> optional(std::string_view key) const;
    std::vector<std::pair<std::string, JsonValue>> members() const;

    // Arrays.
    std::vector<JsonValue> array() const;

    // Scalars: the exact JSON type, never a conversion.
    std::string string() const;
    bool boolean() const;
    int64_t int64() const;
    uint64_t uint64() const;
    double number() const;

    // A whole number in the range of T (an integral-valued 2.0 passes, 2.5 or 1e30 do not).
    template <std::integral T> T integer() const {
        if constexpr (std::is_signed_v<T>) {
            const int64_t v = int64();
            if (v < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
                v > static_cast<int64_t>(std::numeric_limits<T>::max()))
                fail("number " + std::to_string(v) + " is out of range");
            return static_cast<T>(v);
        } else {
            const uint64_t v = uint64();
            if (v > static_cast<uint64_t>(std::numeric_limits<T>::max()))
                fail("number " + std::to_string(v) + " is out of range");
            return static_cast<T>(v);
        }
    }

    // A string that must be one of the raw values a type knows; `fromRaw` answers nothing for an
    // unknown one.
    template <class F>
    auto rawValue(F&& fromRaw) const -> typename std::invoke_result_t<F, const std::string&>::value_type {
        const std::string text = string();
        auto decoded = fromRaw(text);
        if (!decoded)
            fail("unknown value \"" + text + "\"");
        return *decoded;
    }

    [[noreturn]] void fail(const std::string& why) const;

private:
    std::string childPath(std::string_view key) const;
    const char* typeName() const;

    const nlohmann::json* value_;
    std::string path_;
};

} // namespace AmigaPkg
