#pragma once

#include "Orvane/views/buildscreen/SectionView.hpp"

class QCheckBox;
class QSpinBox;

namespace Orvane {

// The PiStorm card's FAT32 partitions: the EMU68BOOT size (set in Settings; shown as the layout
// uses it, with a note while a small image holds it below that) and the EXCHANGE partition at the
// end of the card, switched on and sized here.
class BootPartitionPanel : public SectionView {
    Q_OBJECT
public:
    explicit BootPartitionPanel(BuildScreenContext& context, QWidget* parent = nullptr);
    void refresh() override;

private:
    QLabel* fatSize_;
    SymbolNote* fatClampNote_;
    QCheckBox* exchange_;
    QWidget* exchangeSizeRow_;
    QSpinBox* exchangeSize_;
};

} // namespace Orvane
