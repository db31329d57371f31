#pragma once

#include "Orvane/core/buildscreen/HardwareDisplayChoices.hpp"
#include "Orvane/views/buildscreen/ChoiceBox.hpp"

namespace Orvane {

class MainViewModel;

// The screen-mode picker of the display section, the simple section and the guided build: the
// modes the hardware offers; a pick stores the mode and marks it as the user's choice. A stored
// mode the hardware does not offer shows no selection and stays until the user picks one.
class ScreenModePicker : public ChoiceBox {
    Q_OBJECT
public:
    ScreenModePicker(MainViewModel& vm, QWidget* parent = nullptr,
                     const char* objectName = "screenModePicker");
    void refresh();

private:
    MainViewModel& vm_;
    HardwareDisplayChoices choices_;
    QStringList titles_;
};

// The TCP/IP stack: none, the Roadshow demo or the full Roadshow. A pick is the user's choice,
// which a simple-mode build keeps.
class NetworkStackPicker : public ChoiceBox {
    Q_OBJECT
public:
    NetworkStackPicker(MainViewModel& vm, QWidget* parent = nullptr,
                       const char* objectName = "networkStackPicker");
    void refresh();

private:
    MainViewModel& vm_;
};

} // namespace Orvane
