/*
 * Holds the table that describes the settings panes, and the reset actions for groups of their
 * settings. Lookups return references into that one static table, so they stay valid while the
 * program runs. The resets take their values from the bindings' own fallbacks, so a reset and an
 * absent key give the same setting.
 */
#include "Orvane/core/settings/SettingsPanes.hpp"

#include <algorithm>

namespace Orvane {

const std::array<SettingsPaneInfo, 9>& settingsPanes() {
    static const std::array<SettingsPaneInfo, 9> panes{{
        {SettingsPane::build, "build", "Build", "hammer"},
        {SettingsPane::classic, "classic", "Classic", "desktopcomputer"},
        {SettingsPane::mister, "mister", "Emulators", "cpu"},
        {SettingsPane::floppy, "floppy", "Floppy", "opticaldiscdrive"},
        {SettingsPane::pistorm, "pistorm", "PiStorm", "internaldrive"},
        {SettingsPane::storage, "storage", "Storage", "sdcard"},
        {SettingsPane::packages, "packages", "Packages", "shippingbox"},
        {SettingsPane::remoteAccess, "remoteAccess", "Remote Access", "antenna.radiowaves.left.and.right"},
        {SettingsPane::debug, "debug", "Debug", "ladybug"},
    }};
    return panes;
}

const SettingsPaneInfo& settingsPaneInfo(SettingsPane pane) {
    const auto& panes = settingsPanes();
    // The result is dereferenced without a test for the end, so each SettingsPane value must have
    // a row in the table. A new pane needs its row, and the array size raised, together with the
    // enumerator.
    return *std::find_if(panes.begin(), panes.end(), [pane](const auto& info) { return info.pane == pane; });
}

void ClassicPaneSettings::resetController(UserDefaults& defaults) {
    resetSettings(defaults, {{classicMaxTransfer.key, classicMaxTransfer.fallback},
                             {classicMask.key, classicMask.fallback}});
}

void ClassicPaneSettings::resetA314(UserDefaults& defaults) {
    resetSettings(defaults, {{a314ClockportAddress.key, a314ClockportAddress.fallback},
                             {a314Interrupt.key, a314Interrupt.fallback}});
}

void FloppyPaneSettings::resetTiming(UserDefaults& defaults) {
    resetSettings(defaults, {{motorSpinUpMs.key, motorSpinUpMs.fallback}, {settleMs.key, settleMs.fallback}});
}

} // namespace Orvane
