#pragma once

#include "Orvane/views/settings/SettingsPaneWidget.hpp"

namespace Orvane {

// What PiStorm builds put on the card besides the system: the network at boot, the hardware the
// Amiga has, the EMU68BOOT and exchange partitions, the RGB2RTG download and where the Emu68 boot
// files come from. Other messages of the program send the user here.
class SettingsPiStormPane : public SettingsPaneWidget {
    Q_OBJECT
public:
    SettingsPiStormPane(SettingsContext context, QWidget* parent = nullptr);
};

} // namespace Orvane
