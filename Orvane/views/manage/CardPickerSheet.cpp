#include "Orvane/views/manage/CardPickerSheet.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

#include "Orvane/core/browser/BackgroundWork.hpp"
#include "Orvane/views/buildscreen/SectionView.hpp"
#include "Orvane/views/buildscreen/ViewText.hpp"
#include "Orvane/views/manage/ManageTexts.hpp"
#include "Orvane/views/manage/ManageWidgets.hpp"

namespace Orvane {

CardPickerSheet::CardPickerSheet(ListDisks listDisks, std::function<void(const Disk&)> open,
                                 std::function<void()> cancel, QWidget* parent)
    : QDialog(parent), open_(std::move(open)), cancel_(std::move(cancel)) {
    setObjectName("cardPickerSheet");
    setWindowTitle(uiText("Open a card"));
    setWindowModality(Qt::WindowModal);
    setMinimumWidth(380);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    auto* headline = new QLabel(uiText("Open a card"), this);
    QFont bold = scaledFont(headline->font(), 1.1);
    bold.setBold(true);
    headline->setFont(bold);
    layout->addWidget(headline);
    layout->addWidget(captionLabel(
        uiText("The card is unmounted while it is open here; you may be asked for your password once."), this,
        "cardPickerNote", 0.95));

    looking_ = new QWidget(this);
    looking_->setObjectName("lookingForCards");
    auto* looking = new QHBoxLayout(looking_);
    looking->setContentsMargins(0, 0, 0, 0);
    looking->setSpacing(8);
    looking->addWidget(busySpinner(looking_, 48, 8, "cardPickerSpinner"));
    looking->addWidget(new QLabel(uiText("Looking for cards…"), looking_));
    looking->addStretch(1);
    layout->addWidget(looking_);
    none_ = captionLabel(uiText("No SD/CF card found."), this, "noCardFound", 1.0);
    none_->hide();
    layout->addWidget(none_);
    list_ = column(nullptr, 6);
    layout->addLayout(list_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancelButton = new QPushButton(uiText("Cancel"), this);
    cancelButton->setObjectName("cardPickerCancel");
    connect(cancelButton, &QPushButton::clicked, this, &CardPickerSheet::reject);
    buttons->addWidget(cancelButton);
    layout->addLayout(buttons);

    QPointer<CardPickerSheet> guard(this);
    BackgroundWork::start([guard, listDisks = std::move(listDisks)] {
        std::vector<Disk> disks;
        try {
            if (listDisks)
                disks = listDisks();
        } catch (...) {
            disks.clear(); // shown as no card
        }
        onMainThread([guard, disks = std::move(disks)]() mutable {
            if (guard)
                guard->showDisks(std::move(disks));
        });
    });
}

void CardPickerSheet::showDisks(std::vector<Disk> disks) {
    looking_->hide();
    none_->setVisible(disks.empty());
    for (const Disk& disk : disks) {
        auto* button = new QPushButton(ManageTexts::cardTitle(disk), this);
        button->setObjectName("cardButton");
        button->setProperty("diskID", QString::fromStdString(disk.id));
        connect(button, &QPushButton::clicked, this, [this, disk] {
            // A card was chosen: closing the sheet now is no cancel.
            cancel_ = nullptr;
            if (open_)
                open_(disk);
        });
        list_->addWidget(button);
        buttons_.push_back(button);
    }
    disks_ = std::move(disks);
    adjustSize();
}

void CardPickerSheet::reject() {
    if (auto cancel = std::exchange(cancel_, nullptr))
        cancel();
    QDialog::reject();
}

} // namespace Orvane
