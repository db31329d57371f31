#pragma once

#include "Orvane/views/buildscreen/SectionView.hpp"

class QCheckBox;

namespace Orvane {

class SegmentedControl;
class SymbolNote;

// The "Emulator" block of the platform section: the emulator profile (MiSTer, UAE, Amiberry), the
// emulated CPU of the UAE family, the RTG switch (one field for every profile, labelled by the
// profile and the MiSTer core) and what to set on the emulator side. While a build runs the
// profile and the CPU cannot be changed; the RTG switch can.
class EmulatorSettingsBlock : public SectionView {
    Q_OBJECT
public:
    explicit EmulatorSettingsBlock(BuildScreenContext& context, QWidget* parent = nullptr);
    void refresh() override;

private:
    SegmentedControl* profile_;
    QWidget* cpuRow_;
    SegmentedControl* cpu_;
    QLabel* cpuNote_;
    QCheckBox* rtg_;
    QLabel* rtgNote_;
    SymbolNote* networking_;
};

} // namespace Orvane
