#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "buildkit/model/JsonCoding.hpp"

namespace BuildKit {

enum class UnicamMode { integer, smooth };
template <> struct EnumTable<UnicamMode> {
    static constexpr std::array<EnumCase<UnicamMode>, 2> cases{{
        {UnicamMode::integer, "integer"},
        {UnicamMode::smooth, "smooth"},
    }};
};

enum class UnicamAdapterType { standard, c790 };
template <> struct EnumTable<UnicamAdapterType> {
    static constexpr std::array<EnumCase<UnicamAdapterType>, 2> cases{{
        {UnicamAdapterType::standard, "standard"},
        {UnicamAdapterType::c790, "c790"},
    }};
};

// The Raspberry Pi camera-interface capture of a PiStorm. The member defaults are those of a new
// build configuration.
struct UnicamSettings {
    bool enabled = false;
    UnicamMode mode = UnicamMode::smooth;
    UnicamAdapterType adapterType = UnicamAdapterType::standard;
    bool autostart = true;
    int64_t scaling = 2;
    int64_t brightness = 50;
    int64_t contrast = 50;
    int64_t sizeW = 320;
    int64_t sizeH = 256;
    int64_t offsetX = 0;
    int64_t offsetY = 0;

    // The "setvar" lines of the boot include; none while capture is off.
    std::vector<std::string> configLines() const;

    bool operator==(const UnicamSettings&) const = default;
    static UnicamSettings decode(const JsonValue& value);
    Json encode() const;
};

} // namespace BuildKit
