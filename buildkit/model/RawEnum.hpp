#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace BuildKit {

// Choice lists of the configuration are stored as their raw text (in profiles, the user defaults
// and the build settings). Each enumeration lists its cases once, in declaration order, in a
// specialisation of `EnumTable`; raw values, look-ups and `allCases` all come from that one table.
template <class E> struct EnumCase {
    E value;
    std::string_view raw;
};

template <class E> struct EnumTable; // specialised next to each enumeration

template <class E> constexpr const auto& allCases() {
    return EnumTable<E>::cases;
}

template <class E> constexpr std::string_view rawValue(E value) {
    for (const auto& c : EnumTable<E>::cases)
        if (c.value == value)
            return c.raw;
    return {};
}

template <class E> std::string rawString(E value) {
    return std::string(rawValue(value));
}

// Exact match: letter case counts and nothing is trimmed.
template <class E> constexpr std::optional<E> fromRawValue(std::string_view text) {
    for (const auto& c : EnumTable<E>::cases)
        if (c.raw == text)
            return c.value;
    return std::nullopt;
}

// The raw value that differs from `text` only in ASCII letter case, for the message that refuses
// a choice typed by hand ("PiStorm" for "pistorm"); none when no case does.
template <class E> constexpr std::optional<std::string_view> rawValueInOtherCase(std::string_view text) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    for (const auto& c : EnumTable<E>::cases) {
        if (c.raw.size() != text.size())
            continue;
        bool same = true;
        for (size_t i = 0; same && i < text.size(); ++i)
            same = lower(c.raw[i]) == lower(text[i]);
        if (same)
            return c.raw;
    }
    return std::nullopt;
}

template <class E> constexpr size_t caseCount() {
    return EnumTable<E>::cases.size();
}

} // namespace BuildKit
