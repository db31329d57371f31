#pragma once

#include "Orvane/views/buildscreen/SectionView.hpp"

namespace Orvane {

class ChoiceBox;
class EmulatorSettingsBlock;
class FilePickerRow;
class SegmentedControl;

// What the image is built for: the target platform with its description and, for a classic
// Amiga, the machine, accelerator, RTG card and network card (the "Hardware" tiles) and the USB
// card with its driver; for the emulators, the emulator block. A change of the platform, the
// machine or the RTG card keeps the screen mode valid for the new hardware. While a build runs
// only the target cannot be changed.
class PlatformAndHardwareSection : public SectionView {
    Q_OBJECT
public:
    explicit PlatformAndHardwareSection(BuildScreenContext& context, QWidget* parent = nullptr);
    void refresh() override;

private:
    SegmentedControl* platform_;
    QLabel* description_;
    QWidget* hardware_;
    ChoiceBox* machine_;
    ChoiceBox* accelerator_;
    ChoiceBox* rtgCard_;
    ChoiceBox* networkCard_;
    QLabel* vampireNote_;
    QWidget* usb_;
    ChoiceBox* usbCard_;
    QWidget* usbStackNote_;
    FilePickerRow* usbDriver_;
    QWidget* usbManualNote_;
    EmulatorSettingsBlock* emulator_;
};

} // namespace Orvane
