#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "buildkit/model/JsonCoding.hpp"

namespace BuildKit {

// An optional fix the build applies to an imported AmigaOS system.
enum class SystemAdjustment { pistormGraphics, roadshowFull };
template <> struct EnumTable<SystemAdjustment> {
    static constexpr std::array<EnumCase<SystemAdjustment>, 2> cases{{
        {SystemAdjustment::pistormGraphics, "pistormGraphics"},
        {SystemAdjustment::roadshowFull, "roadshowFull"},
    }};
};
inline bool isOnByDefault(SystemAdjustment) {
    return true;
}

// The Emu68 release line a system was set up for.
enum class Emu68Line { v10, v11, rgb2rtg };
template <> struct EnumTable<Emu68Line> {
    static constexpr std::array<EnumCase<Emu68Line>, 3> cases{{
        {Emu68Line::v10, "1.0"},
        {Emu68Line::v11, "1.1"},
        {Emu68Line::rgb2rtg, "RGB2RTG"},
    }};
};

// What is known of the AmigaOS system on an imported partition. Stored inside a partition's image
// source, and so in profiles. The Kickstart compatibility check adds its operations to this
// namespace.
namespace KickstartCompatibility {

// Libraries a system needs on disk under a Kickstart of version 46 or later.
const std::vector<std::string>& diskLibrariesFromV46();

struct SystemFacts {
    std::optional<int64_t> osVersion;
    std::vector<std::string> missingDiskLibraries;
    bool startsWorkbench = true;
    std::optional<std::vector<SystemAdjustment>> adjustments;
    std::optional<Emu68Line> emu68;

    // The missing libraries the system really needs: without "workbench.library" when it never
    // starts Workbench.
    std::vector<std::string> neededMissing() const;

    bool operator==(const SystemFacts&) const = default;
    static SystemFacts decode(const JsonValue& value);
    Json encode() const;
};

} // namespace KickstartCompatibility

} // namespace BuildKit
