#include "Orvane/views/manage/BootMenuBar.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "Orvane/core/manage/ManageSoftwareModel.hpp"
#include "Orvane/views/buildscreen/SectionView.hpp"
#include "Orvane/views/buildscreen/Symbols.hpp"
#include "Orvane/views/buildscreen/ViewText.hpp"
#include "Orvane/views/manage/ManageTexts.hpp"
#include "Orvane/views/manage/ManageWidgets.hpp"

namespace Orvane {

BootMenuBar::BootMenuBar(ManageSoftwareModel& model, const BuildKit::BootMenuCardState& state,
                         QWidget* parent)
    : QWidget(parent), model_(model), state_(state) {
    setObjectName("bootMenuBar");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(8);
    icon_ = new QLabel(this);
    icon_->setObjectName("bootMenuSymbol");
    row->addWidget(icon_, 0, Qt::AlignTop);
    auto* texts = column(nullptr, 2);
    texts->addWidget(
        ManageWidgets::semiboldLabel(uiText("Boot menu — Kickstart choice"), this, "bootMenuTitle"));
    text_ = captionLabel({}, this, "bootMenuText");
    texts->addWidget(text_);
    row->addLayout(texts, 1);
    repair_ = new QPushButton(uiText("Repair…"), this);
    repair_->setObjectName("bootMenuRepair");
    connect(repair_, &QPushButton::clicked, this, [this] {
        confirmation_ =
            ManageWidgets::confirm(this, "bootMenuRepairConfirmation", uiText("Repair the Kickstart choice?"),
                                   ManageTexts::bootMenuRepairMessage(state_), uiText("Repair"),
                                   "confirmRepair", false, [this] { model_.repairBootMenu(); });
    });
    row->addWidget(repair_, 0, Qt::AlignVCenter);
    refresh();
}

void BootMenuBar::setState(const BuildKit::BootMenuCardState& state) {
    state_ = state;
    refresh();
}

void BootMenuBar::refresh() {
    const bool healthy = state_.isHealthy();
    const std::string symbol = healthy ? "list.bullet.rectangle" : "exclamationmark.triangle";
    icon_->setProperty("symbol", QString::fromStdString(symbol));
    icon_->setPixmap(healthy ? symbolIcon(symbol).pixmap(18, 18) : tintedSymbol(symbol, warningColour(), 18));
    setLabelText(text_, ManageTexts::bootMenuText(state_));
    if (healthy) {
        text_->setForegroundRole(QPalette::PlaceholderText);
    } else {
        text_->setForegroundRole(QPalette::WindowText);
        setTextColour(text_, warningColour());
    }
    setShown(repair_, state_.isRepairable());
    repair_->setEnabled(!model_.isBusy());
}

} // namespace Orvane
