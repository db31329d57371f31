/*
 * Shows the boot partition's size as the layout uses it, and lets the user switch the exchange
 * partition on and size it. Edits go from the controls' signals to ExchangePartition along with
 * the view model; refresh goes the other way and copies the model's state into the controls. The
 * exchange size is edited in ExchangeSizeBox, which counts in MiB but reads typed text as whole
 * GiB.
 */
#include "Orvane/views/buildscreen/BootPartitionPanel.hpp"

#include <QCheckBox>
#include <QFrame>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

#include "Orvane/core/partitions/BootPartitionSize.hpp"
#include "Orvane/core/partitions/ExchangePartition.hpp"
#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "Orvane/views/buildscreen/ViewText.hpp"

namespace Orvane {

namespace {

constexpr int bootPanelLabelColumn = 120;

// The stored size held within the stepper's range, for display only.
int shownExchangeMiB(const MainViewModel& vm) {
    return int(std::clamp<int64_t>(ExchangePartition::sizeMiB(vm), ExchangePartition::smallestMiB,
                                   ExchangePartition::largestMiB));
}

// A stepper over the size in MiB that shows whole GiB: a stored 1500 MiB steps to 2524, not 2048.
class ExchangeSizeBox : public QSpinBox {
public:
    using QSpinBox::QSpinBox;

protected:
    QString textFromValue(int value) const override { return ExchangePartition::sizeText(value); }
    // A typed "16 GiB" becomes 16 * 1024 = 16384 MiB and is then held within the range. Text that
    // is no size gives -1, which is clamped up to the minimum.
    int valueFromText(const QString& text) const override {
        return int(std::clamp<int64_t>(typedGB(text) * 1024, minimum(), maximum()));
    }
    QValidator::State validate(QString& text, int&) const override {
        const int64_t gb = typedGB(text);
        // Invalid refuses the keystroke; a whole number outside the range is Intermediate, so
        // typing can go on.
        if (gb < 0)
            return QValidator::Invalid;
        return gb * 1024 >= minimum() && gb * 1024 <= maximum() ? QValidator::Acceptable
                                                                : QValidator::Intermediate;
    }

private:
    // Whole GiB typed with or without the unit ("GB" taken as well); -1 for anything else.
    static int64_t typedGB(QString text) {
        text = text.trimmed();
        if (text.endsWith("GiB"))
            text.chop(3);
        else if (text.endsWith("GB"))
            text.chop(2);
        // Trims again for the space between the number and its unit.
        text = text.trimmed();
        // Three digits at most: 999 * 1024 = 1022976 still fits an int, the type of the box's
        // value.
        if (text.isEmpty() || text.size() > 3)
            return -1;
        // isDigit also accepts digits of other scripts, so the ASCII limit is tested as well.
        // Signs and decimal points fail here: "1.5" gives -1.
        for (const QChar c : text)
            if (!c.isDigit() || c.unicode() > 0x7f)
                return -1;
        return text.toLongLong();
    }
};

} // namespace

BootPartitionPanel::BootPartitionPanel(BuildScreenContext& context, QWidget* parent)
    : SectionView(context, parent) {
    setObjectName("bootPartitionPanel");
    auto* layout = column(this, 8);
    layout->addWidget(cardTitle(uiText("FAT32 — EMU68BOOT"), this));
    fatSize_ = new QLabel(this);
    fatSize_->setObjectName("bootPartitionSize");
    layout->addWidget(labelledRow(uiText("Size"), bootPanelLabelColumn, fatSize_, this));
    fatClampNote_ = new SymbolNote("info.circle", QString(), this, "bootPartitionClampNote");
    fatClampNote_->setColour(warningColour());
    layout->addWidget(fatClampNote_);
    layout->addWidget(captionLabel(uiText("1 GiB unless changed in Settings → PiStorm."), this));
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);
    exchange_ = new QCheckBox(uiText("Exchange partition (EXCHANGE)"), this);
    exchange_->setObjectName("exchangePartitionEnabled");
    connect(exchange_, &QCheckBox::toggled, this,
            [this](bool on) { ExchangePartition::setEnabled(vm(), on); });
    layout->addWidget(exchange_);
    exchangeSize_ = new ExchangeSizeBox(this);
    exchangeSize_->setObjectName("exchangePartitionSize");
    // Set before valueChanged is connected: a new range can move the box's initial value, and that
    // must not be stored as the user's choice.
    exchangeSize_->setRange(int(ExchangePartition::smallestMiB), int(ExchangePartition::largestMiB));
    exchangeSize_->setSingleStep(int(ExchangePartition::stepMiB));
    // Without tracking, valueChanged waits for Enter or the loss of focus, so typing 16 does not
    // report 1 on the way.
    exchangeSize_->setKeyboardTracking(false);
    connect(exchangeSize_, &QSpinBox::valueChanged, this, [this](int mib) {
        // Only a change the user made is stored: a stored size outside the range is shown held
        // within it, never written back.
        if (mib != shownExchangeMiB(vm()))
            ExchangePartition::setSizeMiB(vm(), mib);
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
    // The size the layout uses, not the kept one: a small image holds it below what Settings keep.
    const auto& configuration = vm().configuration();
    setLabelText(fatSize_, QString::number(BootPartitionSize::shownMiB(configuration)) + " MiB");
    const auto note = BootPartitionSize::clampNote(configuration);
    fatClampNote_->setText(note ? shownText(*note) : QString());
    setShown(fatClampNote_, note.has_value());
    setChecked(exchange_, options.exchangePartitionEnabled);
    setShown(exchangeSizeRow_, options.exchangePartitionEnabled);
    const int shown = shownExchangeMiB(vm());
    // Setting an equal value would still rewrite the box's text and lose a number half typed, so
    // it is skipped. Signals are blocked because a refresh is not a change by the user.
    if (exchangeSize_->value() != shown) {
        const QSignalBlocker block(exchangeSize_);
        exchangeSize_->setValue(shown);
    }
}

} // namespace Orvane
