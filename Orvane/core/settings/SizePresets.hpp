#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace Orvane {

class UserDefaults;
class ConfigSettingTarget;

// Fixed image sizes for common card capacities, in the order the build screen offers them.
enum class SizePreset { tiny4, minimal8, recommended32, large64, huge128, max256, custom };

struct SizePresetInfo {
    SizePreset preset;
    const char* label;                        // English; also the translation key
    std::optional<int64_t> imageGB;           // nothing for `custom`: the size stays
    std::optional<int64_t> firstPartitionMiB; // nothing for `custom`
    const char* reductionKey;                 // user-defaults key of the size reduction; none for tiny4
    int64_t defaultReductionMB;
};

const std::array<SizePresetInfo, 7>& sizePresets();
const SizePresetInfo& sizePresetInfo(SizePreset preset);

// "tiny4", "minimal8", "recommended32", "large64", "huge128", "max256", "custom": a preset's identity.
const char* sizePresetIdentifier(SizePreset preset);
// The preset whose identifier is exactly `text` (case and blanks count); nothing otherwise.
std::optional<SizePreset> sizePresetFromIdentifier(std::string_view text);

// The label in the user's language (the English text when there is no translation).
QString sizePresetLabel(SizePreset preset);

// The size reduction a preset applies: the whole number stored under its key (used as stored,
// 0 and negative included), else the preset's default; 0 for tiny4 without looking.
int64_t sizeReductionMB(SizePreset preset, const UserDefaults& defaults);

// Applies a preset to the view model's configuration: for a sized preset the image size, the first
// partition's size (and its legacy mirror) and the transfer-target default; for every preset the
// size reduction read now, so a change in the settings takes effect with the next choice. Every
// change is written back through the target and followed by its partition normalising.
void applySizePreset(ConfigSettingTarget& target, SizePreset preset, const UserDefaults& defaults);

// What the profile file panels offer: JSON files only, one at a time, "Orvane.json" proposed.
struct ProfilePanelSettings {
    static constexpr const char* proposedFileName = "Orvane.json";
    static constexpr const char* nameFilter = "JSON (*.json)";
    static constexpr const char* allowedSuffix = "json";
    static constexpr bool allowsMultipleSelection = false;
};

} // namespace Orvane
