#pragma once

#include "Orvane/views/buildscreen/SectionView.hpp"

namespace Orvane {

class NetworkStackPicker;
class ScreenModePicker;

// What the simple screen offers of display and network: the Workbench screen mode and the TCP/IP
// stack. Every other display and network value keeps what it holds.
class SimpleConfigurationSection : public SectionView {
    Q_OBJECT
public:
    explicit SimpleConfigurationSection(BuildScreenContext& context, QWidget* parent = nullptr);
    void refresh() override;

private:
    ScreenModePicker* screenMode_;
    NetworkStackPicker* network_;
};

} // namespace Orvane
