/*
 * Shows the software on an opened Amiga image or card and passes what the user picks to a
 * ManageSoftwareModel. Control runs in a loop: toolbar, menus and dialogs call the model, its
 * changed signal runs refresh(), and refresh() redraws the window from the model's state. The
 * error and force-removal alerts and the adopt sheet follow the same path, opening while the model
 * holds a value for them and closing once it is cleared. The rows and log lines last drawn are
 * kept, so an unchanged table or log is left alone.
 */
#include "Orvane/views/manage/ManageSoftwareWindow.hpp"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "Orvane/core/desktop/FileDialogs.hpp"
#include "Orvane/views/browser/BrowserAlerts.hpp"
#include "Orvane/views/buildscreen/ScrollWheelGuard.hpp"
#include "Orvane/views/buildscreen/SectionView.hpp"
#include "Orvane/views/buildscreen/Symbols.hpp"
#include "Orvane/views/buildscreen/ViewText.hpp"
#include "Orvane/views/main/WindowKeys.hpp"
#include "Orvane/views/manage/AdoptSheet.hpp"
#include "Orvane/views/manage/BootMenuBar.hpp"
#include "Orvane/views/manage/CustomDrawerSheet.hpp"
#include "Orvane/views/manage/Emu68Bar.hpp"
#include "Orvane/views/manage/InfoSheet.hpp"
#include "Orvane/views/manage/ManageTexts.hpp"
#include "Orvane/views/manage/ManageWidgets.hpp"
#include "fonts/FixedPitchFont.hpp"

namespace Orvane {

namespace {

using RowKind = ManageRowStatus::Kind;

// Column 0 keeps the package id under this role, so a row can be matched to the model by id after
// filtering moves it. Plain Qt::UserRole holds the status kind in column 2.
constexpr int idRole = Qt::UserRole + 1;

// The package column draws its "archive cached" symbol right after the name.
class TrailingSymbolDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Has the style draw the cell without its icon, then paints the icon after the text. For the
    // item it stays the ordinary decoration, so refreshTable() just calls setIcon().
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        // Both the icon and the HasDecoration flag are taken off the copy; with the flag left on,
        // the style would still reserve room in front of the name.
        const QIcon icon = item.icon;
        item.icon = QIcon();
        item.features &= ~QStyleOptionViewItem::HasDecoration;
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);
        if (icon.isNull())
            return;
        const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &item, widget);
        // Eight pixels after the name, but held inside the text area: with text from x 4 to 200, a
        // name 60 wide puts the symbol at min(72, 186) = 72, and a name 190 wide puts it at 186,
        // over the end of the text.
        const int x =
            std::min(text.left() + item.fontMetrics.horizontalAdvance(item.text) + 8, text.right() - 14);
        icon.paint(painter, QRect(x, item.rect.center().y() - 7, 14, 14));
    }
};

QColor toneColour(ManageTexts::StatusCell::Tone tone, const QWidget* widget) {
    using Tone = ManageTexts::StatusCell::Tone;
    switch (tone) {
    case Tone::green:
        return successColour();
    case Tone::orange:
        return warningColour();
    case Tone::secondary:
        return widget->palette().color(QPalette::PlaceholderText);
    case Tone::tertiary:
        return ManageWidgets::tertiaryColour(widget);
    }
    return widget->palette().color(QPalette::WindowText);
}

} // namespace

// The environment is read from dependencies_, since the parameter has been moved from by then.
// Members are initialised in the order the class declares them, so dependencies_ has to stay
// declared before model_.
ManageSoftwareWindow::ManageSoftwareWindow(Dependencies dependencies, QWidget* parent)
    : QWidget(parent), dependencies_(std::move(dependencies)),
      model_(std::make_unique<ManageSoftwareModel>(dependencies_.environment)) {
    setObjectName("manageSoftwareWindow");
    setMinimumSize(680, 440);
    ScrollWheelGuard::install();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The toolbar comes first: buildEmptyState() copies the tooltip of openCard_, which is created
    // here.
    buildToolbar(layout);
    pages_ = new QStackedWidget(this);
    emptyState_ = buildEmptyState();
    targetView_ = buildTargetView();
    pages_->addWidget(emptyState_);
    pages_->addWidget(targetView_);
    layout->addWidget(pages_, 1);
    // Connected after both pages exist, because refresh() touches widgets of the toolbar and the
    // target view. The direct call below draws the starting state without waiting for a signal.
    connect(model_.get(), &ManageSoftwareModel::changed, this, &ManageSoftwareWindow::refresh);
    addWindowKeys(this);
    refresh();
}

ManageSoftwareWindow::~ManageSoftwareWindow() {
    // The target is let go of (flushed, its card mounted again, its marks released in the
    // background); nothing of this half-destroyed window is drawn from it any more.
    model_->disconnect(this);
    model_->close();
}

void ManageSoftwareWindow::buildToolbar(QVBoxLayout* layout) {
    toolbar_ = new QToolBar(this);
    toolbar_->setObjectName("manageToolbar");
    toolbar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    toolbar_->setIconSize(QSize(20, 20));
    openImage_ = toolbar_->addAction(symbolIcon("folder"), uiText("Open Image…"), this,
                                     &ManageSoftwareWindow::showOpenPanel);
    openImage_->setObjectName("openImage");
    openImage_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    openCard_ = toolbar_->addAction(symbolIcon("sdcard"), uiText("Open Card…"), this,
                                    &ManageSoftwareWindow::showCardPicker);
    openCard_->setObjectName("openCard");
    openCard_->setToolTip(
        uiText("Open an SD/CF card directly — e.g. to update Emu68 on a PiStorm card without rebuilding it"));
    refresh_ = toolbar_->addAction(symbolIcon("arrow.clockwise"), uiText("Refresh"), this,
                                   [this] { model_->refresh(); });
    refresh_->setObjectName("refresh");
    updateAll_ = toolbar_->addAction(symbolIcon("arrow.up.circle"), uiText("Update All"), this,
                                     [this] { model_->updateAll(); });
    updateAll_->setObjectName("updateAll");
    updateAll_->setToolTip(uiText("Update every package with a newer version available"));
    installDrawer_ = new QToolButton(toolbar_);
    installDrawer_->setObjectName("installDrawer");
    installDrawer_->setText(uiText("Install Drawer"));
    installDrawer_->setIcon(symbolIcon("gearshape"));
    installDrawer_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    installDrawer_->setPopupMode(QToolButton::InstantPopup);
    installDrawer_->setToolTip(
        uiText("Where recipe-less packages install — any drawer on any drive of the image "
               "(matches the on-Amiga `bundra dir`)"));
    auto* drawerMenu = new QMenu(installDrawer_);
    drawerMenu->setObjectName("installDrawerMenu");
    // Filled on each opening, so the choices and the check mark reflect the partitions and drawer
    // of that moment.
    connect(drawerMenu, &QMenu::aboutToShow, this, [this, drawerMenu] { fillInstallDrawerMenu(drawerMenu); });
    installDrawer_->setMenu(drawerMenu);
    toolbar_->addWidget(installDrawer_);
    closeImage_ =
        toolbar_->addAction(symbolIcon("eject"), uiText("Close Image"), this, [this] { model_->close(); });
    closeImage_->setObjectName("closeImage");

    auto* spacer = new QWidget(toolbar_);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar_->addWidget(spacer);
    search_ = new QLineEdit(toolbar_);
    search_->setObjectName("searchPackages");
    search_->setPlaceholderText(uiText("Search packages"));
    search_->setClearButtonEnabled(true);
    search_->setMinimumWidth(160);
    search_->setMaximumWidth(240);
    // textEdited fires for the user's typing and not for setText(), so refresh() can put the
    // model's query into the field without sending it back as a new one.
    connect(search_, &QLineEdit::textEdited, this,
            [this](const QString& text) { model_->setQuery(text.toStdString()); });
    toolbar_->addWidget(search_);
    layout->addWidget(toolbar_);
    layout->addWidget(ManageWidgets::divider(this));
}

QWidget* ManageSoftwareWindow::buildEmptyState() {
    auto* page = new QWidget(this);
    page->setObjectName("emptyState");
    auto* layout = new QVBoxLayout(page);
    layout->setSpacing(12);
    layout->addStretch(1);
    auto* symbol = new QLabel(page);
    symbol->setPixmap(tintedSymbol("shippingbox", page->palette().color(QPalette::PlaceholderText), 42));
    layout->addWidget(symbol, 0, Qt::AlignHCenter);
    auto* text =
        new QLabel(uiText("Open a built Amiga image to see and manage its installed software."), page);
    text->setObjectName("emptyStateText");
    text->setForegroundRole(QPalette::PlaceholderText);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    layout->addWidget(text);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* openImage = new QPushButton(uiText("Open Image…"), page);
    openImage->setObjectName("emptyOpenImage");
    connect(openImage, &QPushButton::clicked, this, &ManageSoftwareWindow::showOpenPanel);
    buttons->addWidget(openImage);
    auto* openCard = new QPushButton(symbolIcon("sdcard"), uiText("Open Card…"), page);
    openCard->setObjectName("emptyOpenCard");
    openCard->setToolTip(openCard_->toolTip());
    connect(openCard, &QPushButton::clicked, this, &ManageSoftwareWindow::showCardPicker);
    buttons->addWidget(openCard);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    auto* note = captionLabel(uiText("Images open in the Amiga File Manager must be closed there first."),
                              page, "emptyStateNote", 0.85);
    note->setAlignment(Qt::AlignCenter);
    QPalette faint = note->palette();
    faint.setColor(QPalette::PlaceholderText, ManageWidgets::tertiaryColour(note));
    note->setPalette(faint);
    layout->addWidget(note);
    layout->addStretch(1);
    return page;
}

QWidget* ManageSoftwareWindow::buildTargetView() {
    auto* page = new QWidget(this);
    page->setObjectName("targetView");
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget(page);
    header->setObjectName("targetHeader");
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(8);
    targetSymbol_ = new QLabel(header);
    targetSymbol_->setObjectName("targetSymbol");
    row->addWidget(targetSymbol_);
    targetName_ = ManageWidgets::semiboldLabel({}, header, "targetName");
    row->addWidget(targetName_);
    subtitle_ = captionLabel({}, header, "targetSubtitle", 0.95);
    subtitle_->setWordWrap(false);
    row->addWidget(subtitle_);
    row->addStretch(1);
    busy_ = busySpinner(header, 48, 8, "targetBusy");
    row->addWidget(busy_);
    layout->addWidget(header);
    layout->addWidget(ManageWidgets::divider(page));

    bars_ = new QVBoxLayout;
    bars_->setSpacing(0);
    layout->addLayout(bars_);

    table_ = new QTableWidget(0, 3, page);
    table_->setObjectName("packageTable");
    table_->setHorizontalHeaderLabels({uiText("Package"), uiText("Category"), uiText("Status")});
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setFrameShape(QFrame::NoFrame);
    table_->setShowGrid(false);
    table_->setAlternatingRowColors(true);
    table_->setWordWrap(false);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    table_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    table_->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    table_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    table_->setItemDelegateForColumn(0, new TrailingSymbolDelegate(table_));
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    // The position arrives in viewport coordinates, hence the mapping through viewport() and not
    // the table, whose origin lies above the header. popup() returns at once, so the menu has to
    // outlive this call and deletes itself when it closes.
    connect(table_, &QWidget::customContextMenuRequested, this, [this](const QPoint& position) {
        if (QMenu* menu = contextMenuAt(position)) {
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(table_->viewport()->mapToGlobal(position));
        }
    });
    layout->addWidget(table_, 1);
    layout->addWidget(ManageWidgets::divider(page));

    logArea_ = new QScrollArea(page);
    logArea_->setObjectName("logArea");
    logArea_->setFixedHeight(84);
    logArea_->setFrameShape(QFrame::NoFrame);
    logArea_->setWidgetResizable(true);
    logArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* lines = new QWidget(logArea_);
    logLines_ = new QVBoxLayout(lines);
    logLines_->setContentsMargins(6, 6, 6, 6);
    logLines_->setSpacing(2);
    // The stretch stays last; refreshLog() inserts its labels ahead of it, which keeps a short log
    // at the top of the area.
    logLines_->addStretch(1);
    logArea_->setWidget(lines);
    layout->addWidget(logArea_);
    return page;
}

void ManageSoftwareWindow::refresh() {
    const bool target = model_->hasTarget();
    pages_->setCurrentWidget(target ? targetView_ : emptyState_);
    refresh_->setEnabled(target);
    const int updates = model_->updateCount();
    updateAll_->setEnabled(target && updates >= 1);
    updateAll_->setText(updates == 0 ? uiText("Update All")
                                     : uiText("Update All (%1)").arg(QString::number(updates)));
    installDrawer_->setEnabled(target);
    closeImage_->setEnabled(target);
    // Set only when it differs, since setText() moves the cursor to the end and would disturb
    // someone typing in the middle of the text.
    if (search_->text().toStdString() != model_->query())
        search_->setText(shownText(model_->query()));
    // Without a target these three keep their old content, hidden behind the empty page. The bars
    // and dialogs below are handled either way, because losing the target is also what takes the
    // bars down.
    if (target) {
        refreshHeader();
        refreshTable();
        refreshLog();
    }
    refreshBars();
    refreshPresentations();
}

void ManageSoftwareWindow::refreshHeader() {
    const bool card = model_->card().has_value();
    const QString symbol = card ? QStringLiteral("sdcard") : QStringLiteral("internaldrive");
    if (targetSymbol_->property("symbol").toString() != symbol) {
        targetSymbol_->setProperty("symbol", symbol);
        targetSymbol_->setPixmap(symbolIcon(symbol.toStdString()).pixmap(18, 18));
    }
    setLabelText(targetName_, shownText(model_->targetName()));
    // Stays empty when no partition has the chosen name. The loop does not stop at a match, so of
    // several partitions with the same name the last one counts.
    std::optional<std::string> volumeName;
    for (const ManagePartition& partition : model_->partitions())
        if (partition.name == model_->partitionName())
            volumeName = partition.volumeName;
    setLabelText(subtitle_,
                 ManageTexts::headerSubtitle(model_->partitionName(), volumeName, model_->catalogSource(),
                                             model_->installDirDisplay()));
    setShown(busy_, model_->isBusy());
}

// Creates, updates or deletes the two optional bars. A bar and its divider are made and deleted as
// a pair, and deleting a widget also takes it out of the bars_ layout.
void ManageSoftwareWindow::refreshBars() {
    const bool target = model_->hasTarget();
    const auto& emu68 = model_->emu68();
    if (target && emu68) {
        if (!emu68Bar_) {
            emu68Bar_ = new Emu68Bar(*model_, *emu68, targetView_);
            emu68Divider_ = ManageWidgets::divider(targetView_);
            // Fixed places 0 and 1 keep Emu68 on top even when the boot menu bar was there first;
            // that one is appended at the end.
            bars_->insertWidget(0, emu68Bar_);
            bars_->insertWidget(1, emu68Divider_);
        } else if (emu68Bar_->status() != *emu68) {
            emu68Bar_->setStatus(*emu68);
        } else {
            // An equal status may still come with a changed busy state, so the bar is redrawn all
            // the same.
            emu68Bar_->refresh();
        }
    } else if (emu68Bar_) {
        delete emu68Bar_;
        delete emu68Divider_;
        emu68Divider_ = nullptr;
    }
    const auto& bootMenu = model_->bootMenu();
    if (target && bootMenu && bootMenu->recordedBlock) {
        if (!bootMenuBar_) {
            bootMenuBar_ = new BootMenuBar(*model_, *bootMenu, targetView_);
            bootMenuDivider_ = ManageWidgets::divider(targetView_);
            bars_->addWidget(bootMenuBar_);
            bars_->addWidget(bootMenuDivider_);
        } else {
            bootMenuBar_->setState(*bootMenu);
        }
    } else if (bootMenuBar_) {
        delete bootMenuBar_;
        delete bootMenuDivider_;
        bootMenuDivider_ = nullptr;
    }
}

// Refills the table when the filtered rows differ from those last drawn. The early return matters
// for more than speed: a refill replaces the items and rebuilds the selection, which would
// otherwise happen on each change of the model.
void ManageSoftwareWindow::refreshTable() {
    const auto rows = model_->filteredRows();
    if (rows == shownRows_)
        return;
    // The selection is remembered by id, because a package can land on another row: picked on row
    // 5, it may come back on row 2. The current item alone is not enough, as it can remain set
    // after the selection has been cleared.
    std::optional<std::string> selected;
    if (const auto* item = table_->currentItem(); item && !table_->selectedItems().isEmpty())
        selected = table_->item(item->row(), 0)->data(idRole).toString().toStdString();
    table_->setRowCount(int(rows.size()));
    const QIcon cachedIcon = symbolIcon("arrow.down.circle");
    for (int i = 0; i < int(rows.size()); ++i) {
        const auto& row = rows[size_t(i)];
        auto* name = new QTableWidgetItem(shownText(row.name));
        name->setData(idRole, shownText(row.id));
        if (row.archiveCached) {
            name->setIcon(cachedIcon);
            name->setToolTip(uiText("Archive cached — installs offline"));
        }
        table_->setItem(i, 0, name);
        auto* category = new QTableWidgetItem(shownText(row.category));
        category->setForeground(table_->palette().color(QPalette::PlaceholderText));
        table_->setItem(i, 1, category);
        const auto cell = ManageTexts::statusCell(row.status);
        const QColor colour = toneColour(cell.tone, table_);
        auto* status = new QTableWidgetItem(cell.text);
        status->setForeground(colour);
        if (!cell.symbol.empty())
            status->setIcon(symbolIcon(cell.symbol));
        status->setData(Qt::UserRole, static_cast<int>(row.status.kind));
        if (!cell.toolTip.isEmpty())
            status->setToolTip(cell.toolTip);
        table_->setItem(i, 2, status);
    }
    shownRows_ = rows;
    // Cleared first, because the old row number would otherwise mark whatever package landed
    // there. If the remembered package has been filtered out, nothing is selected.
    table_->clearSelection();
    if (selected)
        for (int i = 0; i < int(rows.size()); ++i)
            if (rows[size_t(i)].id == *selected)
                table_->selectRow(i);
}

// Keeps a pool of labels that grows to the longest tail seen and does not shrink. With 5 labels
// and a tail of 3 lines, the first three get the text and the last two are hidden.
void ManageSoftwareWindow::refreshLog() {
    auto tail = ManageTexts::logTail(model_->logLines());
    if (tail == shownLog_)
        return;
    while (logLabels_.size() < tail.size()) {
        auto* label = new QLabel(logArea_->widget());
        label->setObjectName("logLine");
        label->setTextFormat(Qt::PlainText);
        label->setForegroundRole(QPalette::PlaceholderText);
        label->setFont(OrvaneFonts::fixedPitchFont(scaledFont(label->font(), 0.85)));
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // The pool size is the index just before the closing stretch, so labels keep the order of
        // the tail: with two present, the third goes in at index 2.
        logLines_->insertWidget(int(logLabels_.size()), label);
        logLabels_.push_back(label);
    }
    for (size_t i = 0; i < logLabels_.size(); ++i) {
        const bool used = i < tail.size();
        if (used)
            setLabelText(logLabels_[i], shownText(tail[i]));
        setShown(logLabels_[i], used);
    }
    shownLog_ = std::move(tail);
}

QStringList ManageSoftwareWindow::shownLog() const {
    QStringList lines;
    for (const auto& line : shownLog_)
        lines << shownText(line);
    return lines;
}

// Brings the dialogs in line with the model: a value without a dialog opens one, a dialog without
// a value is closed. Dismissing a dialog has to clear the value in turn, or the next refresh would
// open it again.
void ManageSoftwareWindow::refreshPresentations() {
    // The error alert follows the model's last error: shown while it is set, its text kept current.
    if (const auto& error = model_->lastError()) {
        if (!errorAlert_)
            errorAlert_ = showAlert(this, "errorAlert", uiText("Error"), shownText(*error),
                                    [this] { model_->setLastError(std::nullopt); });
        else if (errorAlert_->informativeText() != shownText(*error))
            errorAlert_->setInformativeText(shownText(*error));
    } else if (errorAlert_) {
        errorAlert_->close();
    }

    if (const auto& pending = model_->pendingForceRemoval()) {
        if (!forceRemovalAlert_) {
            forceRemovalAlert_ =
                ManageWidgets::confirm(this, "forceRemovalAlert", uiText("Remove anyway?"),
                                       ManageTexts::forceRemovalMessage(pending->blockers),
                                       uiText("Force Remove"), "forceRemove", true, [this] {
                                           // One answer starts at most one forced removal, of the package
                                           // asked about.
                                           if (const auto still = model_->pendingForceRemoval()) {
                                               const std::string id = still->id;
                                               // Cleared before the removal starts, so that a
                                               // refresh set off by remove() does not find the
                                               // answered request still pending.
                                               model_->setPendingForceRemoval(std::nullopt);
                                               model_->remove(id, true);
                                           }
                                       });
            // finished is emitted for each way of closing the box, so Cancel and Escape withdraw
            // the request too.
            connect(forceRemovalAlert_, &QMessageBox::finished, this,
                    [this] { model_->setPendingForceRemoval(std::nullopt); });
        }
    } else if (forceRemovalAlert_) {
        forceRemovalAlert_->close();
    }

    if (const auto& adopt = model_->pendingAdopt()) {
        if (!adoptSheet_) {
            adoptSheet_ = new AdoptSheet(*model_, *adopt, adoptDrawer_, this);
            adoptSheet_->setAttribute(Qt::WA_DeleteOnClose);
            connect(adoptSheet_, &QDialog::finished, this, [this] {
                // When the sheet closes because the request has already gone from the model, there
                // is nothing left to withdraw.
                if (model_->pendingAdopt())
                    model_->setPendingAdopt(std::nullopt);
            });
            adoptSheet_->open();
        }
    } else if (adoptSheet_) {
        adoptSheet_->close();
    }
}

// Asks the model rather than shownRows_, so a package that has since been filtered out or has gone
// yields nullopt. The row is returned by value and stays usable when the model's list changes.
std::optional<ManageSoftwareModel::Row> ManageSoftwareWindow::shownRow(const std::string& id) const {
    for (const auto& row : model_->filteredRows())
        if (row.id == id)
            return row;
    return std::nullopt;
}

// Builds the menu for the row under a viewport position and leaves showing and deleting it to the
// caller; until then the table owns it. Returns null for the empty space below the rows, and also
// when the package is no longer among the model's filtered rows.
QMenu* ManageSoftwareWindow::contextMenuAt(const QPoint& position) {
    const QModelIndex index = table_->indexAt(position);
    if (!index.isValid())
        return nullptr;
    const auto* item = table_->item(index.row(), 0);
    if (!item)
        return nullptr;
    const auto row = shownRow(item->data(idRole).toString().toStdString());
    if (!row)
        return nullptr;
    auto* menu = new QMenu(table_);
    menu->setObjectName("rowMenu");
    for (const auto& action : ManageTexts::rowActions(row->status)) {
        QAction* entry = menu->addAction(action.title);
        using Kind = ManageTexts::RowAction::Kind;
        switch (action.kind) {
        case Kind::install:
            // The handlers capture the id or the whole row by value: the menu stays open after
            // this function returns, and the table may be refilled in the meantime.
            connect(entry, &QAction::triggered, this, [this, id = row->id] { model_->install(id); });
            break;
        case Kind::remove:
            connect(entry, &QAction::triggered, this, [this, id = row->id] { model_->remove(id, false); });
            break;
        case Kind::removeBuildTool:
            connect(entry, &QAction::triggered, this, [this, row = *row] { askToRemoveBuildTool(row); });
            break;
        case Kind::adopt:
            connect(entry, &QAction::triggered, this, [this, row = *row] { prepareAdopt(row); });
            break;
        case Kind::inert:
            entry->setEnabled(false);
            break;
        }
        if (action.destructive)
            entry->setIcon(symbolIcon("trash"));
    }
    menu->addSeparator();
    connect(menu->addAction(uiText("Info…")), &QAction::triggered, this,
            [this, id = row->id] { showInfo(id); });
    return menu;
}

// A question still open for another package is closed first, so one is shown at a time. The id is
// captured with the box, so the answer applies to the package named in it.
void ManageSoftwareWindow::askToRemoveBuildTool(const ManageSoftwareModel::Row& row) {
    if (buildToolAlert_)
        buildToolAlert_->close();
    buildToolAlert_ =
        ManageWidgets::confirm(this, "buildToolRemovalAlert", uiText("Remove %1?").arg(shownText(row.name)),
                               ManageTexts::buildToolRemovalMessage(row.name), uiText("Remove"),
                               "removeBuildTool", true, [this, id = row.id] { model_->remove(id, false); });
}

// Does nothing without a dialogs service or while a panel is already open. The answer comes
// through a callback, and an empty one opens nothing.
void ManageSoftwareWindow::showOpenPanel() {
    if (openPanelShown_ || !dependencies_.dialogs)
        return;
    // Set before the call: if the callback ran before showOpenPanel() returned, setting it
    // afterwards would undo the reset and block later panels.
    openPanelShown_ = true;
    OpenPanelRequest request;
    request.title = uiText("Open Image").toStdString();
    request.nameFilter = uiText("Amiga images").toStdString() + " (*.hdf *.img *.hds)";
    // The window may be deleted while the panel is open; the guard then turns null and the
    // callback does nothing.
    QPointer<ManageSoftwareWindow> guard(this);
    dependencies_.dialogs->showOpenPanel(request,
                                         [guard](const std::optional<std::filesystem::path>& chosen) {
                                             if (!guard)
                                                 return;
                                             guard->openPanelShown_ = false;
                                             if (chosen)
                                                 guard->model_->openImage(*chosen);
                                         });
}

void ManageSoftwareWindow::showCardPicker() {
    if (cardPicker_) {
        cardPicker_->raise();
        return;
    }
    QPointer<ManageSoftwareWindow> guard(this);
    cardPicker_ = new CardPickerSheet(
        dependencies_.listDisks,
        [guard](const Disk& disk) {
            if (!guard)
                return;
            // The picker closes before the card is opened.
            if (CardPickerSheet* picker = guard->cardPicker_) {
                // Forgotten before it is closed: with WA_DeleteOnClose the sheet is deleted later,
                // from the event loop, and until then cardPicker_ would still count as an open
                // picker.
                guard->cardPicker_ = nullptr;
                picker->close();
            }
            guard->model_->openCard(disk);
        },
        [] {}, this);
    cardPicker_->setAttribute(Qt::WA_DeleteOnClose);
    cardPicker_->open();
}

void ManageSoftwareWindow::showInfo(const std::string& id) {
    infoID_ = id;
    const auto info = model_->info(id);
    // When the model has no information for the id, no sheet is shown and one already open stays.
    if (!info) {
        infoID_.reset();
        return;
    }
    if (infoSheet_)
        infoSheet_->close();
    // InfoSheet copies what it shows, so the local info may end with this function while the sheet
    // stays open.
    infoSheet_ = new InfoSheet(*info, this);
    infoSheet_->setAttribute(Qt::WA_DeleteOnClose);
    connect(infoSheet_, &QDialog::finished, this, [this] { infoID_.reset(); });
    infoSheet_->open();
}

// Opens no sheet itself: the request set in the model is what leads refreshPresentations() to show
// it. adoptDrawer_ has to be set first, because that refresh may run inside setPendingAdopt().
void ManageSoftwareWindow::prepareAdopt(const ManageSoftwareModel::Row& row) {
    adoptDrawer_ = ManageTexts::adoptDrawer(model_->installDirDisplay(), row.name);
    // An installed row with version 1.2 passes on "1.2"; a row of another kind passes on "-".
    const std::string version = row.status.kind == RowKind::installed ? row.status.version : "-";
    model_->setPendingAdopt(ManageSoftwareModel::AdoptRequest{row.id, row.name, version});
}

// Fills the menu without opening it, since aboutToShow has not been emitted for a caller who just
// wants the entries.
QMenu* ManageSoftwareWindow::installDrawerMenu() {
    QMenu* menu = installDrawer_->menu();
    fillInstallDrawerMenu(menu);
    return menu;
}

void ManageSoftwareWindow::fillInstallDrawerMenu(QMenu* menu) {
    menu->clear();
    menu->addSection(uiText("Install packages into"));
    auto* group = new QActionGroup(menu);
    const std::string current = model_->installDirRel();
    for (const auto& choice : ManageTexts::drawerChoices(current, model_->installDirDisplay(),
                                                         model_->partitions(), model_->partitionName())) {
        QAction* action = menu->addAction(choice.label);
        action->setCheckable(true);
        action->setChecked(choice.value == current);
        action->setData(shownText(choice.value));
        group->addAction(action);
        // The value is copied into the handler, because the list of choices ends with the loop.
        connect(action, &QAction::triggered, this,
                [this, value = choice.value] { model_->setInstallDirRel(value); });
    }
    menu->addSeparator();
    QAction* custom = menu->addAction(uiText("Custom Path…"), this, &ManageSoftwareWindow::showCustomDrawer);
    custom->setObjectName("customPath");
}

// Starts from the drawer in use now. An earlier sheet is closed first, as it was opened with the
// drawer of that time.
void ManageSoftwareWindow::showCustomDrawer() {
    if (customDrawer_)
        customDrawer_->close();
    customDrawer_ = new CustomDrawerSheet(*model_, model_->installDirRel(), this);
    customDrawer_->setAttribute(Qt::WA_DeleteOnClose);
    customDrawer_->open();
}

// Closing the window lets go of the target even if the window object lives on. The changed
// connection is still in place here, unlike in the destructor, so the window can still be redrawn
// from the model.
void ManageSoftwareWindow::closeEvent(QCloseEvent* event) {
    model_->close();
    QWidget::closeEvent(event);
}

} // namespace Orvane
