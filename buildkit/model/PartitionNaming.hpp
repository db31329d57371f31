#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "buildkit/model/HardwareCatalogues.hpp"
#include "buildkit/model/SettingsStore.hpp"

namespace BuildKit {

// The AmigaDOS device-name prefix of each platform ("SDH" + index on PiStorm, "DH" elsewhere), or
// the one the user stored, always cleaned into a usable stem.
namespace PartitionNamingDefaults {

std::string userDefaultsKey(TargetPlatform platform);
std::string builtInPrefix(TargetPlatform platform);
// Trim, upper-case (root locale), keep letters and numbers only, drop trailing numbers; the
// built-in prefix of `fallbackPlatform` when nothing is left.
std::string sanitizePrefix(std::string_view text, TargetPlatform fallbackPlatform);
std::string prefix(TargetPlatform platform, const SettingsStore& userDefaults);
void storePrefix(std::string_view text, TargetPlatform platform, SettingsStore& userDefaults);
void resetPrefix(TargetPlatform platform, SettingsStore& userDefaults);
// The prefix followed by the index in decimal; a negative index counts as 0.
std::string deviceName(TargetPlatform platform, int64_t index, const SettingsStore& userDefaults);

} // namespace PartitionNamingDefaults

} // namespace BuildKit
