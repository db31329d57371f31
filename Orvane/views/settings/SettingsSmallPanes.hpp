#pragma once

#include "Orvane/views/settings/SettingsPaneWidget.hpp"

namespace Orvane {

// One switch: a build also leaves an .hdf copy of its result. The main window acts on it.
class SettingsDebugPane : public SettingsPaneWidget {
    Q_OBJECT
public:
    SettingsDebugPane(SettingsContext context, QWidget* parent = nullptr);
};

// rovik and the Home Assistant client; their tokens go to the keychain, never to the settings file.
class SettingsRemoteAccessPane : public SettingsPaneWidget {
    Q_OBJECT
public:
    SettingsRemoteAccessPane(SettingsContext context, QWidget* parent = nullptr);

private:
    void addTokenField(QFormLayout* form, const char* account);
};

} // namespace Orvane
