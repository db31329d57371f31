#pragma once

#include "Orvane/views/settings/SettingsPaneWidget.hpp"

class QComboBox;

namespace Orvane {

// Clock synchronisation, the boot manager, the PFS3 handler, notifications, update checks, the
// blank-image mode, file previews and the assets folder.
class SettingsBuildPane : public SettingsPaneWidget {
    Q_OBJECT
public:
    SettingsBuildPane(SettingsContext context, QWidget* parent = nullptr);

private:
    // "Custom…" picked in the time-server menu; view state only, never stored.
    bool customServerChosen_ = false;
};

} // namespace Orvane
