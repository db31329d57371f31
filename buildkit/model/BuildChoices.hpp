#pragma once

#include <optional>
#include <string>

#include "buildkit/model/RawEnum.hpp"

namespace BuildKit {

// What kind of build runs.
enum class BuildMode { buildBootable, buildBlank, flashExisting };
template <> struct EnumTable<BuildMode> {
    static constexpr std::array<EnumCase<BuildMode>, 3> cases{{
        {BuildMode::buildBootable, "buildBootable"},
        {BuildMode::buildBlank, "buildBlank"},
        {BuildMode::flashExisting, "flashExisting"},
    }};
};
std::string displayName(BuildMode mode); // localised

// Where the Emu68 boot files of a PiStorm card come from. (`auto` is a C++ keyword.)
enum class Emu68BootMode { auto_, assets, download };
template <> struct EnumTable<Emu68BootMode> {
    static constexpr std::array<EnumCase<Emu68BootMode>, 3> cases{{
        {Emu68BootMode::auto_, "auto"},
        {Emu68BootMode::assets, "assets"},
        {Emu68BootMode::download, "download"},
    }};
};
std::string title(Emu68BootMode mode); // the raw value with a capital first letter

enum class IconSet { standard, glowicons };
template <> struct EnumTable<IconSet> {
    static constexpr std::array<EnumCase<IconSet>, 2> cases{{
        {IconSet::standard, "standard"},
        {IconSet::glowicons, "glowicons"},
    }};
};
std::string title(IconSet set);

// An AmigaOS release as the library knows it (chosen or detected). Never stored in a configuration.
enum class AmigaOSVersion { v31, v314, v32, v321, v322, v3221, v323, v39, unknown };
template <> struct EnumTable<AmigaOSVersion> {
    static constexpr std::array<EnumCase<AmigaOSVersion>, 9> cases{{
        {AmigaOSVersion::v31, "3.1"},
        {AmigaOSVersion::v314, "3.1.4"},
        {AmigaOSVersion::v32, "3.2"},
        {AmigaOSVersion::v321, "3.2.1"},
        {AmigaOSVersion::v322, "3.2.2"},
        {AmigaOSVersion::v3221, "3.2.2.1"},
        {AmigaOSVersion::v323, "3.2.3"},
        {AmigaOSVersion::v39, "3.9"},
        {AmigaOSVersion::unknown, "unknown"},
    }};
};
std::string displayName(AmigaOSVersion version); // "AmigaOS 3.2"; the localised "Unknown"

// The release the user names for the install media, or detection.
enum class InstallMediaVersionChoice { auto_, v31, v32, v3221, v323, v39 };
template <> struct EnumTable<InstallMediaVersionChoice> {
    static constexpr std::array<EnumCase<InstallMediaVersionChoice>, 6> cases{{
        {InstallMediaVersionChoice::auto_, "auto"},
        {InstallMediaVersionChoice::v31, "3.1"},
        {InstallMediaVersionChoice::v32, "3.2"},
        {InstallMediaVersionChoice::v3221, "3.2.2.1"},
        {InstallMediaVersionChoice::v323, "3.2.3"},
        {InstallMediaVersionChoice::v39, "3.9"},
    }};
};
std::string title(InstallMediaVersionChoice choice);
std::optional<AmigaOSVersion> amigaOSVersion(InstallMediaVersionChoice choice); // nothing for auto

} // namespace BuildKit
