/*
 * Turns a card-size choice into changes of the build configuration. One table holds the sizes and
 * settings keys; lookups index it by enum value, and identifiers are matched back by walking it.
 * Applying a choice edits a copy of the target's configuration, hands it back and lets the target
 * normalise, in stages, because later stages build on what normalising left behind. The size
 * reduction comes from the user's defaults at that moment, with the table's figure as the
 * fallback.
 */
#include "Orvane/core/settings/SizePresets.hpp"

#include <QCoreApplication>

#include <cmath>

#include "Orvane/core/settings/ConfigSettings.hpp"
#include "Orvane/core/settings/UserDefaults.hpp"

namespace Orvane {

const std::array<SizePresetInfo, 7>& sizePresets() {
    // Rows must stand in enum order, because sizePresetInfo uses the enum value as the index:
    // large64 has the value 3, so it is the fourth row.
    static const std::array<SizePresetInfo, 7> presets{{
        {SizePreset::tiny4, "4 GB", 4, 2048, nullptr, 0},
        {SizePreset::minimal8, "8 GB", 8, 2048, "sizeReduction8GB", 300},
        {SizePreset::recommended32, "32 GB (Recommended)", 32, 2048, "sizeReduction32GB", 1000},
        {SizePreset::large64, "64 GB", 64, 4096, "sizeReduction64GB", 1000},
        {SizePreset::huge128, "128 GB", 128, 4096, "sizeReduction128GB", 1000},
        {SizePreset::max256, "256 GB", 256, 4096, "sizeReduction256GB", 1500},
        {SizePreset::custom, "Custom", std::nullopt, std::nullopt, "defaultSizeReductionMB", 1000},
    }};
    return presets;
}

const SizePresetInfo& sizePresetInfo(SizePreset preset) {
    return sizePresets()[static_cast<size_t>(preset)];
}

const char* sizePresetIdentifier(SizePreset preset) {
    // Indexed by enum value as well, so a new preset needs its entry at the same position as its
    // table row.
    static constexpr std::array<const char*, 7> identifiers{"tiny4",   "minimal8", "recommended32", "large64",
                                                            "huge128", "max256",   "custom"};
    return identifiers[static_cast<size_t>(preset)];
}

std::optional<SizePreset> sizePresetFromIdentifier(std::string_view text) {
    for (const auto& info : sizePresets())
        if (text == sizePresetIdentifier(info.preset))
            return info.preset;
    return std::nullopt;
}

QString sizePresetLabel(SizePreset preset) {
    return QCoreApplication::translate("SizePreset", sizePresetInfo(preset).label);
}

int64_t sizeReductionMB(SizePreset preset, const UserDefaults& defaults) {
    const SizePresetInfo& info = sizePresetInfo(preset);
    if (!info.reductionKey)
        return 0;
    // The raw value is read instead of integerForKey, which gives 0 for an absent key and parses
    // text; here an absent key or text must lead to the default.
    const auto stored = defaults.objectForKey(info.reductionKey);
    if (!stored)
        return info.defaultReductionMB;
    switch (stored->typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Long:
        return stored->toLongLong();
    case QMetaType::Double: {
        // Only a whole number converts without loss.
        const double d = stored->toDouble();
        // 1000.0 gives 1000, while 1000.5 falls back to the default. The bound of 9.0e18 lies
        // below 2^63, so the cast stays in range.
        if (std::isfinite(d) && std::trunc(d) == d && std::abs(d) < 9.0e18)
            return static_cast<int64_t>(d);
        return info.defaultReductionMB;
    }
    default:
        return info.defaultReductionMB;
    }
}

void applySizePreset(ConfigSettingTarget& target, SizePreset preset, const UserDefaults& defaults) {
    using BuildKit::BuildConfiguration;
    // Each edit starts from the target's current configuration, so what an earlier normalising
    // changed is kept.
    auto commit = [&target](auto edit) {
        BuildConfiguration c = target.configuration();
        edit(c);
        target.setConfiguration(c);
    };
    const SizePresetInfo& info = sizePresetInfo(preset);
    if (info.imageGB && info.firstPartitionMiB) {
        const int64_t firstMiB = *info.firstPartitionMiB;
        commit([&](BuildConfiguration& c) { c.partitions.totalImageGB = *info.imageGB; });
        target.normalizePartitionInputs();
        if (!target.configuration().partitions.amigaPartitions.empty()) {
            // Only the first row is sized here; the normalising decides what the others become.
            commit([&](BuildConfiguration& c) { c.partitions.amigaPartitions.front().sizeMiB = firstMiB; });
            target.normalizePartitionInputs();
            applyTransferTargetDefault(target, defaults);
            commit([](BuildConfiguration& c) { c.syncLegacyPartitionMirrors(); });
        }
        // Comes after the mirror sync, so the preset's size replaces what that left here; it also
        // runs when there are no partition rows.
        commit([&](BuildConfiguration& c) { c.partitions.dh0PartitionMiB = firstMiB; });
    }
    // Done for custom and tiny4 too: tiny4 writes 0 over an earlier reduction.
    const int64_t reduction = sizeReductionMB(preset, defaults);
    commit([&](BuildConfiguration& c) { c.partitions.sizeReductionMB = reduction; });
    target.normalizePartitionInputs();
    target.normalizePartitionInputs();
}

} // namespace Orvane
