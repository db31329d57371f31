/*
 * Turns the floppy entries of the user defaults into typed drive settings, replacing unknown or
 * out-of-range values with usable ones where a rule exists. registerDefaults() supplies the
 * starting values and belongs before the first read; driveSettings() then gathers what the other
 * readers return.
 */
#include "Orvane/core/settings/FloppyOptions.hpp"

#include <algorithm>

#include "Orvane/core/settings/UserDefaults.hpp"

namespace Orvane {

// These texts are what the defaults store, so changing one makes saved choices unreadable.
QString rawValue(FloppyDeviceKind kind) {
    switch (kind) {
    case FloppyDeviceKind::autoDetect:
        return "auto";
    case FloppyDeviceKind::greaseweazle:
        return "greaseweazle";
    case FloppyDeviceKind::drawbridge:
        return "drawbridge";
    }
    return "auto";
}

std::optional<FloppyDeviceKind> floppyDeviceKind(const QString& raw) {
    // Searching through rawValue() keeps the spellings in one place. The match is exact:
    // "Drawbridge" finds nothing.
    for (const FloppyDeviceKind kind : allFloppyDeviceKinds) {
        if (rawValue(kind) == raw)
            return kind;
    }
    return std::nullopt;
}

namespace FloppyOptions {

void registerDefaults(UserDefaults& defaults) {
    defaults.registerDefaults({
        {deviceKindKey, "auto"},
        {"emu68.floppy.busType", 2},
        {"emu68.floppy.driveUnit", 0},
        {"emu68.floppy.revolutions", 3},
        {"emu68.floppy.trackRetries", 2},
        {"emu68.floppy.verifyWrites", true},
        {"emu68.floppy.motorSpinUpMs", 750},
        {"emu68.floppy.settleMs", 15},
        {"emu68.floppy.defaultDensity", "dd"},
    });
}

FloppyDeviceKind deviceKind(const UserDefaults& defaults) {
    // A missing or unknown entry falls back to automatic detection.
    return floppyDeviceKind(defaults.stringForKey(deviceKindKey).value_or(QString()))
        .value_or(FloppyDeviceKind::autoDetect);
}

GreaseweazleConfig greaseweazleConfig(const UserDefaults& defaults) {
    GreaseweazleConfig config;
    const int64_t bus = defaults.integerForKey("emu68.floppy.busType");
    // 1 gives ibmPC, 0 or less gives invalid, and anything above 1 gives shugart, including the
    // registered 2.
    config.busType = bus == 1   ? GreaseweazleConfig::BusType::ibmPC
                     : bus <= 0 ? GreaseweazleConfig::BusType::invalid
                                : GreaseweazleConfig::BusType::shugart;
    config.driveUnit = defaults.integerForKey("emu68.floppy.driveUnit");
    // At least one revolution is kept, so 0 becomes 1; the counts and delays below may be 0, and
    // -3 becomes 0.
    config.revolutions = std::max<int64_t>(1, defaults.integerForKey("emu68.floppy.revolutions"));
    config.trackRetries = std::max<int64_t>(0, defaults.integerForKey("emu68.floppy.trackRetries"));
    config.motorSpinUpMs = std::max<int64_t>(0, defaults.integerForKey("emu68.floppy.motorSpinUpMs"));
    config.settleMs = std::max<int64_t>(0, defaults.integerForKey("emu68.floppy.settleMs"));
    config.verifyWrites = defaults.boolForKey("emu68.floppy.verifyWrites");
    return config;
}

DrawBridgeConfig drawBridgeConfig(const UserDefaults& defaults) {
    DrawBridgeConfig config;
    // These keys are shared with greaseweazleConfig(), so a change affects both devices.
    config.trackRetries = std::max<int64_t>(0, defaults.integerForKey("emu68.floppy.trackRetries"));
    config.settleMs = std::max<int64_t>(0, defaults.integerForKey("emu68.floppy.settleMs"));
    config.verifyWrites = defaults.boolForKey("emu68.floppy.verifyWrites");
    return config;
}

bool readsHighDensity(const UserDefaults& defaults) {
    // Only exactly "hd" counts; a missing entry or "HD" gives false.
    return defaults.stringForKey("emu68.floppy.defaultDensity") == QString("hd");
}

FloppyDriveSettings driveSettings(const UserDefaults& defaults) {
    return {deviceKind(defaults), greaseweazleConfig(defaults), drawBridgeConfig(defaults),
            readsHighDensity(defaults)};
}

} // namespace FloppyOptions

} // namespace Orvane
