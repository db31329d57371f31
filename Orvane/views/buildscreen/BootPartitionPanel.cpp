#include "Orvane/views/buildscreen/BootPartitionPanel.hpp"

#include <QCheckBox>
#include <QFrame>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "Orvane/views/buildscreen/ViewText.hpp"

namespace Orvane {

using VivovUveziRev::BuildConfiguration;

namespace {

constexpr int bootPanelLabelColumn = 120;
constexpr int64_t mibPerExchangeGB = 1024;

} // namespace

BootPartitionPanel::BootPartitionPanel(BuildScreenContext& context, QWidget* parent)
    : SectionView(context, parent) {
    setObjectName("bootPartitionPanel");
    auto* layout = column(this, 8);
    layout->addWidget(cardTitle(uiText("FAT32 — EMU68BOOT"), this));
    fatSize_ = new QLabel(this);
    fatSize_->setObjectName("bootPartitionSize");
    layout->addWidget(labelledRow(uiText("Size"), bootPanelLabelColumn, fatSize_, this));
    layout->addWidget(captionLabel(uiText("1 GiB unless changed in Settings → PiStorm."), this));
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);
    exchange_ = new QCheckBox(uiText("Exchange partition (EXCHANGE)"), this);
    exchange_->setObjectName("exchangePartitionEnabled");
    connect(exchange_, &QCheckBox::toggled, this, [this](bool on) {
        if (on == vm().sectionOptions().exchangePartitionEnabled)
            return;
        vm().editConfiguration([on](BuildConfiguration& c) { c.options.exchangePartitionEnabled = on; });
    });
    layout->addWidget(exchange_);
    // Whole GB of 1024 MiB, 1 ... 64.
    exchangeSize_ = new QSpinBox(this);
    exchangeSize_->setObjectName("exchangePartitionSize");
    exchangeSize_->setRange(1, 64);
    exchangeSize_->setSuffix(" GB");
    exchangeSize_->setKeyboardTracking(false);
    connect(exchangeSize_, &QSpinBox::valueChanged, this, [this](int gb) {
        const int64_t shown =
            std::clamp<int64_t>(vm().sectionOptions().exchangePartitionMiB / mibPerExchangeGB, 1, 64);
        if (gb == shown)
            return;
        const int64_t mib = std::max<int64_t>(int64_t(gb) * mibPerExchangeGB, mibPerExchangeGB);
        vm().editConfiguration([mib](BuildConfiguration& c) { c.options.exchangePartitionMiB = mib; });
    });
    exchangeSizeRow_ =
        labelledRow(uiText("Size"), bootPanelLabelColumn, exchangeSize_, this, "exchangeSizeRow");
    layout->addWidget(exchangeSizeRow_);
    layout->addWidget(
        captionLabel(uiText("FAT32 at the end of the card, readable by the Amiga and by a PC."), this));
    follow();
}

void BootPartitionPanel::refresh() {
    const auto& options = vm().sectionOptions();
    setLabelText(fatSize_, QString::number(vm().sectionPartitions().fatPartitionMiB) + " MiB");
    setChecked(exchange_, options.exchangePartitionEnabled);
    setShown(exchangeSizeRow_, options.exchangePartitionEnabled);
    // The stored size is shown whole GB down, never written back from here.
    const int gb = int(std::clamp<int64_t>(options.exchangePartitionMiB / mibPerExchangeGB, 1, 64));
    if (exchangeSize_->value() != gb) {
        const QSignalBlocker block(exchangeSize_);
        exchangeSize_->setValue(gb);
    }
}

} // namespace Orvane
