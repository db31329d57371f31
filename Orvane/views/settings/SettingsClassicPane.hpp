#pragma once

#include "Orvane/views/settings/SettingsPaneWidget.hpp"

namespace Orvane {

// Network at boot, the Vampire/Apollo extras, the controller values and the A314 services of
// Classic builds.
class SettingsClassicPane : public SettingsPaneWidget {
    Q_OBJECT
public:
    SettingsClassicPane(SettingsContext context, QWidget* parent = nullptr);
};

} // namespace Orvane
