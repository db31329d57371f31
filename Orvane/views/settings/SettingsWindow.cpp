/*
 * Shows the settings panes, one at a time, beside a sidebar that lists them. The sidebar's current
 * row drives everything: a change of row calls showPane, which has makeSettingsPane build a fresh
 * widget and hands it to the scroll area. selectPane takes the same path by moving the row, so the
 * sidebar and the pane stay in step. Row numbers are used as indexes into settingsPanes(), so both
 * must keep the same order.
 */
#include "Orvane/views/settings/SettingsWindow.hpp"

#include <QHBoxLayout>
#include <QListWidget>
#include <QScrollArea>

#include "Orvane/views/buildscreen/ScrollWheelGuard.hpp"
#include "Orvane/views/buildscreen/Symbols.hpp"
#include "Orvane/views/buildscreen/ViewText.hpp"
#include "Orvane/views/main/WindowKeys.hpp"
#include "Orvane/views/settings/SettingsBuildPane.hpp"
#include "Orvane/views/settings/SettingsClassicPane.hpp"
#include "Orvane/views/settings/SettingsEmulatorsPane.hpp"
#include "Orvane/views/settings/SettingsFloppyPane.hpp"
#include "Orvane/views/settings/SettingsPackagesPane.hpp"
#include "Orvane/views/settings/SettingsPiStormPane.hpp"
#include "Orvane/views/settings/SettingsSmallPanes.hpp"
#include "Orvane/views/settings/SettingsStoragePane.hpp"

namespace Orvane {

// Maps each pane to its widget class. The widget is made without a parent, so the caller owns it
// until it is handed on.
std::unique_ptr<SettingsPaneWidget> makeSettingsPane(SettingsPane pane, const SettingsContext& context) {
    switch (pane) {
    case SettingsPane::build:
        return std::make_unique<SettingsBuildPane>(context);
    case SettingsPane::classic:
        return std::make_unique<SettingsClassicPane>(context);
    case SettingsPane::mister:
        return std::make_unique<SettingsEmulatorsPane>(context);
    case SettingsPane::floppy:
        return std::make_unique<SettingsFloppyPane>(context);
    case SettingsPane::pistorm:
        return std::make_unique<SettingsPiStormPane>(context);
    case SettingsPane::storage:
        return std::make_unique<SettingsStoragePane>(context);
    case SettingsPane::packages:
        return std::make_unique<SettingsPackagesPane>(context);
    case SettingsPane::remoteAccess:
        return std::make_unique<SettingsRemoteAccessPane>(context);
    case SettingsPane::debug:
        return std::make_unique<SettingsDebugPane>(context);
    }
    // Reached only by a value that matches no case. With no default label in the switch, compilers
    // can still warn when a new pane is added but not handled above.
    return std::make_unique<SettingsDebugPane>(context);
}

SettingsWindow::SettingsWindow(SettingsContext context, QWidget* parent)
    : QWidget(parent), context_(std::move(context)), sidebar_(new QListWidget(this)),
      detail_(new QScrollArea(this)) {
    setObjectName(QStringLiteral("settingsWindow"));
    ScrollWheelGuard::install();
    setWindowTitle(uiText("Settings"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    sidebar_->setObjectName(QStringLiteral("settingsSidebar"));
    sidebar_->setFixedWidth(180);
    sidebar_->setIconSize(QSize(18, 18));
    // The items are added in table order, which the row handler below relies on. Sorting the
    // sidebar would make a row open the wrong pane.
    for (const SettingsPaneInfo& info : settingsPanes()) {
        auto* item = new QListWidgetItem(symbolIcon(info.symbol), uiText(info.title), sidebar_);
        item->setData(Qt::UserRole, static_cast<int>(info.pane));
    }
    detail_->setObjectName(QStringLiteral("settingsDetail"));
    // The pane follows the width of the detail area. As the horizontal scroll bar is off, a pane
    // wider than that would be cut off.
    detail_->setWidgetResizable(true);
    detail_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    detail_->setFrameShape(QFrame::NoFrame);
    layout->addWidget(sidebar_);
    layout->addWidget(detail_, 1);
    connect(sidebar_, &QListWidget::currentRowChanged, this,
            [this](int row) { showPane(settingsPanes()[static_cast<size_t>(row)].pane); });
    // Follows the connect call on purpose: this change of row is what shows the first pane. Made
    // earlier, it would leave the detail area empty.
    sidebar_->setCurrentRow(0);
    resize(720, 640);

    // Every edit is stored as it is made, so closing never loses anything.
    addWindowKeys(this);
}

// Selecting the row that is already current emits no signal, so the pane on show is kept and not
// rebuilt. A pane that is not in the list leaves the selection as it was.
void SettingsWindow::selectPane(SettingsPane pane) {
    const auto& panes = settingsPanes();
    for (size_t i = 0; i < panes.size(); ++i) {
        if (panes[i].pane == pane)
            sidebar_->setCurrentRow(static_cast<int>(i));
    }
}

// Null while the detail area holds no pane. The pointer is good only until the next change of
// pane, which deletes the widget.
SettingsPaneWidget* SettingsWindow::paneWidget() const {
    return qobject_cast<SettingsPaneWidget*>(detail_->widget());
}

void SettingsWindow::showPane(SettingsPane pane) {
    current_ = pane;
    std::unique_ptr<SettingsPaneWidget> widget = makeSettingsPane(pane, context_);
    // The name carries the pane's identifier, so the widget can be found by which pane it shows.
    widget->setObjectName(QStringLiteral("pane.") + QString::fromUtf8(settingsPaneInfo(pane).identifier));
    widget->setContentsMargins(12, 12, 12, 12);
    detail_->setWidget(widget.release()); // the scroll area deletes the pane it showed before
}

} // namespace Orvane
