#pragma once

#include "Orvane/views/settings/SettingsPaneWidget.hpp"

namespace Orvane {

// The floppy controller, drive, default density, read reliability, write verification and timing.
class SettingsFloppyPane : public SettingsPaneWidget {
    Q_OBJECT
public:
    SettingsFloppyPane(SettingsContext context, QWidget* parent = nullptr);
};

} // namespace Orvane
