#pragma once

#include "Orvane/views/settings/SettingsPaneWidget.hpp"

namespace Orvane {

// The MiSTer core, its network and static IPv4 settings, and the Minimig extras.
class SettingsEmulatorsPane : public SettingsPaneWidget {
    Q_OBJECT
public:
    SettingsEmulatorsPane(SettingsContext context, QWidget* parent = nullptr);
};

} // namespace Orvane
