#pragma once

#include "Orvane/views/settings/SettingsPaneWidget.hpp"

namespace Orvane {

// How images fit cards and are written to them: the size reductions the size presets apply, the
// card writer's options, and the device-name prefix of each platform's partitions.
class SettingsStoragePane : public SettingsPaneWidget {
    Q_OBJECT
public:
    SettingsStoragePane(SettingsContext context, QWidget* parent = nullptr);

private:
    void addPrefixRows(QVBoxLayout* section);
};

} // namespace Orvane
