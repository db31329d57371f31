#pragma once

#include <QStringList>

#include "Orvane/core/buildscreen/HardwareDisplayChoices.hpp"
#include "Orvane/views/buildscreen/SectionView.hpp"

class QCheckBox;
class QSlider;

namespace Orvane {

class ChoiceBox;
class FilePickerRow;
class NetworkStackPicker;
class ScreenModePicker;
class SegmentedControl;
class SymbolNote;
class WholeNumberField;
class WiFiRows;

// The "Display" card: custom or preset screen mode, Workbench depth, backdrop, icon set and the
// user's own Picasso96 archive. Values the hardware does not offer are shown as no selection and
// left as stored until the user picks.
class DisplayCard : public SectionView {
    Q_OBJECT
public:
    explicit DisplayCard(BuildScreenContext& context, QWidget* parent = nullptr);
    void refresh() override;

private:
    QCheckBox* custom_;
    QWidget* customRows_;
    WholeNumberField* width_;
    WholeNumberField* height_;
    WholeNumberField* framerate_;
    QCheckBox* interlace_;
    QWidget* presetRow_;
    ScreenModePicker* preset_;
    ChoiceBox* depth_;
    HardwareDisplayChoices depthChoices_;
    QStringList depthTitles_;
    QCheckBox* backdrop_;
    ChoiceBox* iconSet_;
    FilePickerRow* picasso96_;
};

// The "FrameThrower" card: video capture through the PiStorm's camera input.
class FrameThrowerCard : public SectionView {
    Q_OBJECT
public:
    explicit FrameThrowerCard(BuildScreenContext& context, QWidget* parent = nullptr);
    void refresh() override;

private:
    QCheckBox* enable_;
    QWidget* details_;
    SegmentedControl* adapter_;
    SegmentedControl* mode_;
    QCheckBox* autostart_;
    ChoiceBox* scaling_;
    WholeNumberField* sizeW_;
    WholeNumberField* sizeH_;
    QSlider* brightness_;
    QLabel* brightnessValue_;
    QSlider* contrast_;
    QLabel* contrastValue_;
};

// The "PiStorm Board" card (which board the card is built for, with its note) and the "USB" card
// (the Pi 4 / CM4 USB stack, started at boot or by hand).
class PiStormBoardCard : public SectionView {
    Q_OBJECT
public:
    explicit PiStormBoardCard(BuildScreenContext& context, QWidget* parent = nullptr);
    void refresh() override;

private:
    ChoiceBox* board_;
    SymbolNote* note_;
};

class PiStormUSBCard : public SectionView {
    Q_OBJECT
public:
    explicit PiStormUSBCard(BuildScreenContext& context, QWidget* parent = nullptr);
    void refresh() override;

private:
    QCheckBox* enable_;
    QCheckBox* atBoot_;
    QLabel* startText_;
};

// The "Network" card: the TCP/IP stack, its note, the user's own Roadshow archive and, for the
// PiStorm, the Wi-Fi rows.
class NetworkCard : public SectionView {
    Q_OBJECT
public:
    explicit NetworkCard(BuildScreenContext& context, QWidget* parent = nullptr);
    void refresh() override;

private:
    NetworkStackPicker* stack_;
    QLabel* note_;
    FilePickerRow* roadshow_;
};

// How the built system looks and what it talks to: the display, capture, PiStorm board, USB and
// network cards, each shown by the interface mode and the target platform.
class DisplayAndNetworkSection : public SectionView {
    Q_OBJECT
public:
    explicit DisplayAndNetworkSection(BuildScreenContext& context, QWidget* parent = nullptr);
    void refresh() override;

private:
    QWidget* display_;
    QWidget* frameThrower_;
    QWidget* board_;
    QWidget* usb_;
    QWidget* network_;
};

} // namespace Orvane
