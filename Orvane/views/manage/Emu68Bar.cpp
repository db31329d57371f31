#include "Orvane/views/manage/Emu68Bar.hpp"

#include <QActionGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "Orvane/core/manage/ManageSoftwareModel.hpp"
#include "Orvane/views/buildscreen/SectionView.hpp"
#include "Orvane/views/buildscreen/Symbols.hpp"
#include "Orvane/views/buildscreen/ViewText.hpp"
#include "Orvane/views/manage/ManageTexts.hpp"
#include "Orvane/views/manage/ManageWidgets.hpp"

namespace Orvane {

using BuildKit::Emu68Channel;
using BuildKit::PiStormBoard;

Emu68Bar::Emu68Bar(ManageSoftwareModel& model, const ManageEmu68Status& status, QWidget* parent)
    : QWidget(parent), model_(model), status_(status),
      board_(status.installation.board.value_or(PiStormBoard::pistorm32lite)) {
    setObjectName("emu68Bar");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(8);
    auto* icon = new QLabel(this);
    icon->setPixmap(symbolIcon("cpu").pixmap(18, 18));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = column(nullptr, 2);
    title_ = ManageWidgets::semiboldLabel({}, this, "emu68Title");
    texts->addWidget(title_);
    subtitle_ = captionLabel({}, this, "emu68Subtitle");
    texts->addWidget(subtitle_);
    row->addLayout(texts, 1);

    boardPicker_ = new QComboBox(this);
    boardPicker_->setObjectName("emu68Board");
    boardPicker_->setMaximumWidth(260);
    boardPicker_->setToolTip(uiText("This image does not say which PiStorm board it was built for — pick it, "
                                    "the update depends on it."));
    for (const PiStormBoard board :
         {PiStormBoard::pistorm32lite, PiStormBoard::pistorm16, PiStormBoard::classic})
        boardPicker_->addItem(shownText(ManageSoftwareModel::boardName(board)), static_cast<int>(board));
    boardPicker_->setCurrentIndex(boardPicker_->findData(static_cast<int>(board_)));
    connect(boardPicker_, &QComboBox::currentIndexChanged, this,
            [this](int index) { board_ = static_cast<PiStormBoard>(boardPicker_->itemData(index).toInt()); });
    row->addWidget(boardPicker_, 0, Qt::AlignVCenter);

    channel_ = new QToolButton(this);
    channel_->setObjectName("emu68Channel");
    channel_->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(channel_);
    menu->addSection(uiText("Channel"));
    auto* group = new QActionGroup(menu);
    for (const auto& [label, channel] : {std::pair{uiText("Stable releases"), Emu68Channel::stable},
                                         std::pair{uiText("Prereleases (beta)"), Emu68Channel::prerelease}}) {
        QAction* action = menu->addAction(label);
        action->setObjectName(channel == Emu68Channel::stable ? "channelStable" : "channelPrerelease");
        action->setCheckable(true);
        group->addAction(action);
        connect(action, &QAction::triggered, this,
                [this, channel = channel] { model_.setEmu68Channel(channel); });
    }
    channel_->setMenu(menu);
    row->addWidget(channel_, 0, Qt::AlignVCenter);

    spinner_ = busySpinner(this, 48, 8, "emu68Checking");
    row->addWidget(spinner_, 0, Qt::AlignVCenter);
    update_ = new QPushButton(this);
    update_->setObjectName("emu68Update");
    connect(update_, &QPushButton::clicked, this, &Emu68Bar::confirmUpdate);
    row->addWidget(update_, 0, Qt::AlignVCenter);
    restore_ = new QPushButton(this);
    restore_->setObjectName("emu68Restore");
    connect(restore_, &QPushButton::clicked, this, &Emu68Bar::confirmRestore);
    row->addWidget(restore_, 0, Qt::AlignVCenter);
    refresh();
}

void Emu68Bar::setStatus(const ManageEmu68Status& status) {
    status_ = status;
    refresh();
}

void Emu68Bar::refresh() {
    const auto& installation = status_.installation;
    const bool busy = model_.isBusy();
    setLabelText(title_, ManageTexts::emu68Title(status_));
    setLabelText(subtitle_, ManageTexts::emu68Subtitle(status_));
    setShown(boardPicker_, !installation.board.has_value());
    const bool prerelease = status_.channel == Emu68Channel::prerelease;
    channel_->setText(prerelease ? uiText("Prerelease") : uiText("Stable"));
    for (QAction* action : channel_->menu()->actions())
        if (action->isCheckable())
            action->setChecked(action->objectName() == (prerelease ? "channelPrerelease" : "channelStable"));
    channel_->setEnabled(!busy);
    setShown(spinner_, status_.checking);
    const auto update = ManageTexts::emu68Update(status_);
    setShown(update_, !status_.checking && update.has_value());
    if (update)
        update_->setText(uiText("Update to ") + shownText(update->to) + QStringLiteral("…"));
    update_->setEnabled(!busy);
    setShown(restore_, installation.backupTag.has_value());
    if (installation.backupTag)
        restore_->setText(uiText("Restore ") + shownText(*installation.backupTag) + QStringLiteral("…"));
    restore_->setEnabled(!busy);
}

void Emu68Bar::confirmUpdate() {
    confirmation_ = ManageWidgets::confirm(
        this, "emu68UpdateConfirmation", ManageTexts::emu68UpdateTitle(status_),
        ManageTexts::emu68UpdateMessage(status_, model_.targetName()), uiText("Update"), "confirmUpdate",
        false, [this] { model_.updateEmu68(status_.installation.board.value_or(board_)); });
}

void Emu68Bar::confirmRestore() {
    confirmation_ =
        ManageWidgets::confirm(this, "emu68RestoreConfirmation", ManageTexts::emu68RestoreTitle(status_),
                               ManageTexts::emu68RestoreMessage(model_.targetName()), uiText("Restore"),
                               "confirmRestore", true, [this] { model_.restoreEmu68(); });
}

} // namespace Orvane
