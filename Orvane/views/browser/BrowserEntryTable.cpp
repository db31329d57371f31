/*
 * Shows one browser pane's listing as a table and turns mouse, key, menu and drag events into
 * calls on the pane or on the callbacks in EntryTableActions. The model draws from its own copy of
 * the pane's entries and replaces it in a full reset when the pane signals a change. The pane
 * holds the selection as a set of names, which the table mirrors both ways under a flag that stops
 * echoes. The text of the first column links a row to its entry, which is looked up in the pane
 * when an action needs it.
 */
#include "Orvane/views/browser/BrowserEntryTable.hpp"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>

#include "Orvane/core/browser/DiskBrowserPaneModel.hpp"
#include "Orvane/views/browser/BrowserIconStore.hpp"
#include "Orvane/views/browser/BrowserItemsMimeData.hpp"
#include "Orvane/views/browser/PaneTexts.hpp"
#include "Orvane/views/buildscreen/Symbols.hpp"
#include "Orvane/views/buildscreen/ViewText.hpp"
#include "fonts/FixedPitchFont.hpp"

namespace Orvane {

namespace {

// The order is the order on screen. The name must stay at 0, because the table reads names through
// column 0 and sets its widths by plain numbers; columnTotal is the count, not a column.
enum Column { nameColumn, sizeColumn, protectionColumn, dateColumn, columnTotal };

// An icon centred on an 18-point square, its pixels kept sharp.
QPixmap rowPixmap(const QImage& image) {
    // The margins are whole pixels, so nothing is blurred: an image 18 wide and 9 high on a side
    // of 18 goes to x 0 and y (18 - 9) / 2 = 4.
    const int side = BrowserIconStore::rowIconSide;
    QPixmap square(side, side);
    square.fill(Qt::transparent);
    QPainter painter(&square);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QPoint((side - image.width()) / 2, (side - image.height()) / 2), image);
    return square;
}

} // namespace

// Starts with a copy of the entries, so the row count the view has been told stays true until
// listingChanged() announces a new one.
EntryTableModel::EntryTableModel(DiskBrowserPaneModel& pane, QObject* parent)
    : QAbstractTableModel(parent), pane_(pane), rows_(pane.entries()) {
    connect(&pane_, &DiskBrowserPaneModel::entriesChanged, this, [this] { listingChanged(); });
    connect(&pane_, &DiskBrowserPaneModel::levelsChanged, this, [this] { listingChanged(); });
    connect(&pane_, &DiskBrowserPaneModel::busyChanged, this, [this] {
        // An empty listing has no last row, and index(-1, ...) would be invalid, so nothing is
        // announced then.
        if (!rows_.empty())
            emit dataChanged(index(0, 0), index(int(rows_.size()) - 1, columnTotal - 1));
    });
    // The store is emptied before the reset. The reset makes the rows ask again, and a store still
    // holding the old pictures would answer with them.
    connect(&pane_, &DiskBrowserPaneModel::iconsChanged, this, [this] {
        BrowserIconStore::shared().clearCache();
        listingChanged();
    });
}

// Replaces the rows and forgets which icons were asked for, so drawn rows ask afresh. The new
// generation number makes answers to requests from the earlier listing fall away, even when an
// entry of the same name is still listed. All of it stays between begin and end, as views may not
// read rows while they change.
void EntryTableModel::listingChanged() {
    beginResetModel();
    rows_ = pane_.entries();
    ++generation_;
    icons_.clear();
    asked_.clear();
    iconRequests_ = 0;
    endResetModel();
}

// Rows have no children: a valid parent is a cell, and a table model must answer 0 for it.
int EntryTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

int EntryTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : columnTotal;
}

QVariant EntryTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case nameColumn:
        return uiText("Name");
    case sizeColumn:
        return uiText("Size");
    case protectionColumn:
        return uiText("Protection");
    case dateColumn:
        return uiText("Date");
    }
    return {};
}

// An invalid index is the blank space below the rows, which takes drops for the pane itself. A row
// can be dragged, and dropped on, when the pane yields a drag item for it; dropTargetAt() applies
// the same test.
Qt::ItemFlags EntryTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (pane_.dragItem(rows_[size_t(index.row())]))
        flags |= Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    return flags;
}

std::string EntryTableModel::fallbackSymbol(const BrowserEntry& entry) {
    if (entry.isDirectory)
        return "folder.fill";
    return isArchiveName(entry.name) ? "archivebox.fill" : "doc";
}

// Called while a cell is being painted, hence const with mutable caches. It asks the store at most
// once per name and listing, remembering the name even when no picture comes, so repaints of a row
// without an icon start no further requests.
QVariant EntryTableModel::icon(int row) const {
    const BrowserEntry& entry = rows_[size_t(row)];
    if (const auto found = icons_.find(entry.name); found != icons_.end())
        return rowPixmap(found->second);
    if (asked_.insert(entry.name).second) {
        ++iconRequests_;
        // The answer may come after the model is gone or the listing has changed; the guarded
        // pointer and the copied generation let the callback notice both and do nothing.
        QPointer<const EntryTableModel> self(this);
        const uint64_t generation = generation_;
        const std::string name = entry.name;
        // An answer given at once is drawn now; one that comes later redraws its row.
        requesting_ = name;
        BrowserIconStore::shared().icon(entry, pane_, [self, generation, name](std::optional<QImage> image) {
            if (!self || !image || self->generation_ != generation)
                return;
            auto* model = const_cast<EntryTableModel*>(self.data());
            model->icons_[name] = *image;
            // Still set means the store answered inside the call below, so the row is being
            // painted right now and needs no dataChanged. For a later answer requesting_ has been
            // reset and the row must be announced.
            if (model->requesting_ == name)
                return;
            // The row is searched by name, not remembered by number, and just its name cell is
            // redrawn.
            for (size_t i = 0; i < model->rows_.size(); ++i)
                if (model->rows_[i].name == name)
                    emit model->dataChanged(model->index(int(i), nameColumn),
                                            model->index(int(i), nameColumn), {Qt::DecorationRole});
        });
        requesting_.reset();
        // Looks again because an answer given at once has just been put into icons_.
        if (const auto found = icons_.find(entry.name); found != icons_.end())
            return rowPixmap(found->second);
    }
    // Plain files get the muted placeholder colour, drawers and archives the accent colour.
    const std::string symbol = fallbackSymbol(entry);
    const QColor tint =
        symbol == "doc" ? QApplication::palette().color(QPalette::PlaceholderText) : accentColour();
    return tintedSymbol(symbol, tint, BrowserIconStore::rowIconSide);
}

// An index can be valid and yet lie beyond the current rows, so the row is checked before rows_ is
// read. Roles or columns without a value return an empty QVariant, which leaves the view's default
// in place.
QVariant EntryTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || size_t(index.row()) >= rows_.size())
        return {};
    const BrowserEntry& entry = rows_[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case nameColumn:
            return QString::fromStdString(entry.name);
        case sizeColumn:
            return entrySizeText(entry);
        case protectionColumn:
            return entryProtectionText(entry);
        case dateColumn:
            return entryDateText(entry);
        }
        return {};
    case Qt::DecorationRole:
        return index.column() == nameColumn ? icon(index.row()) : QVariant();
    case Qt::ForegroundRole:
        if (index.column() != nameColumn)
            return QApplication::palette().color(QPalette::PlaceholderText);
        return {};
    // Fixed-pitch digits and flag letters line up from row to row.
    case Qt::FontRole:
        if (index.column() == protectionColumn || index.column() == sizeColumn)
            return OrvaneFonts::fixedPitchFont();
        return {};
    case Qt::TextAlignmentRole:
        if (index.column() == sizeColumn)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    }
    return {};
}

// The order matters: setModel() creates the header sections and a new selection model, so the
// column settings and the selectionModel() connection must follow it.
BrowserEntryTable::BrowserEntryTable(DiskBrowserPaneModel& pane, EntryTableActions actions, QWidget* parent)
    : QTableView(parent), pane_(&pane), actions_(std::move(actions)) {
    setObjectName("entryTable");
    model_ = new EntryTableModel(pane, this);
    setModel(model_);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setAlternatingRowColors(true);
    setWordWrap(false);
    setTextElideMode(Qt::ElideMiddle);
    setIconSize(QSize(BrowserIconStore::rowIconSide, BrowserIconStore::rowIconSide));
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(22);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setMinimumSectionSize(50);
    horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    setColumnWidth(1, 80);
    setColumnWidth(2, 90);
    setColumnWidth(3, 160);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::CopyAction);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { reportSelection(); });
    connect(&pane, &DiskBrowserPaneModel::selectionChanged, this, [this] { followSelection(); });
    // A reset clears the view's selection without a selectionChanged signal, so the pane keeps its
    // names. Connected after setModel(), this slot runs after the view's own reset handling and
    // selects those names again in the new rows.
    connect(model_, &QAbstractItemModel::modelReset, this, [this] { followSelection(); });
    followSelection();
}

// The pointer leads into the pane's listing and is good only until that listing changes. Copy the
// entry before opening it or keeping it for later. Null means the pane is gone or no longer lists
// the name.
const BrowserEntry* BrowserEntryTable::entryNamed(const std::string& name) const {
    if (!pane_)
        return nullptr;
    for (const BrowserEntry& entry : pane_->entries())
        if (entry.name == name)
            return &entry;
    return nullptr;
}

bool BrowserEntryTable::canModify() const {
    return pane_ && pane_->canModify();
}

// Table to pane: sends the names of the selected rows as the pane's whole selection. It stays
// silent while followSelection() is at work, since that change came from the pane.
void BrowserEntryTable::reportSelection() {
    if (followingSelection_ || !pane_)
        return;
    std::set<std::string> names;
    for (const QModelIndex& row : selectionModel()->selectedRows())
        names.insert(model_->data(model_->index(row.row(), 0), Qt::DisplayRole).toString().toStdString());
    pane_->setSelection(std::move(names));
}

// Pane to table: selects the rows whose names the pane has selected and clears the rest. Without
// the flag, select() would trigger reportSelection(), and names that have no row at the moment
// would be lost from the pane's selection.
void BrowserEntryTable::followSelection() {
    if (!pane_)
        return;
    followingSelection_ = true;
    QItemSelection wanted;
    for (int row = 0; row < model_->rowCount(); ++row) {
        const QModelIndex index = model_->index(row, 0);
        if (pane_->selection().contains(index.data().toString().toStdString()))
            wanted.select(index, model_->index(row, model_->columnCount() - 1));
    }
    selectionModel()->select(wanted, QItemSelectionModel::ClearAndSelect);
    followingSelection_ = false;
}

// Builds the menu from the names alone, so the actions for one entry appear when exactly one name
// is given and the pane still lists it. With no names, New Drawer is what can remain.
QMenu* BrowserEntryTable::contextMenuFor(const std::set<std::string>& names) {
    auto* menu = new QMenu(this);
    menu->setObjectName("entryMenu");
    const bool modifiable = canModify();
    const BrowserEntry* single = names.size() == 1 ? entryNamed(*names.begin()) : nullptr;
    if (single) {
        // Copied because the menu's actions run later, when the listing that single points into
        // may have been replaced.
        const BrowserEntry entry = *single;
        if (entry.isDirectory || isArchiveName(entry.name)) {
            menu->addAction(entry.isDirectory ? uiText("Open") : uiText("Open Archive"), this, [this, entry] {
                if (pane_)
                    pane_->openEntry(entry);
            });
        } else if (actions_.onPreview) {
            menu->addAction(uiText("Preview"), this, [this, entry] { actions_.onPreview(entry); });
        }
        if (actions_.onInfo)
            menu->addAction(uiText("Info"), this, [this, entry] { actions_.onInfo(entry); });
        if (actions_.onEditIcon && pane_ && hasInfoFile(pane_->entries(), entry))
            menu->addAction(uiText("Icon & Tool Types…"), this,
                            [this, entry] { actions_.onEditIcon(entry); });
        if (actions_.onRename)
            menu->addAction(uiText("Rename…"), this, [this, entry] { actions_.onRename(entry); })
                ->setEnabled(modifiable);
        menu->addSeparator();
    }
    if (actions_.onPackLHA && !names.empty()) {
        // The names are matched against the listing when the action is triggered, not when the
        // menu opens. Archive files are left out: with a drawer and an archive chosen, just the
        // drawer is packed, and with archives alone nothing happens.
        menu->addAction(uiText("Pack as LHA Archive…"), this, [this, names] {
            if (!pane_)
                return;
            std::vector<BrowserEntry> chosen;
            for (const BrowserEntry& entry : pane_->entries())
                if (names.contains(entry.name) && (entry.isDirectory || !isArchiveName(entry.name)))
                    chosen.push_back(entry);
            if (!chosen.empty())
                actions_.onPackLHA(chosen);
        });
    }
    if (actions_.onNewDrawer)
        menu->addAction(uiText("New Drawer…"), this, [this] { actions_.onNewDrawer(); })
            ->setEnabled(modifiable);
    if (actions_.onDelete && !names.empty())
        menu->addAction(uiText("Delete…"), this, [this] { actions_.onDelete(); })->setEnabled(modifiable);
    return menu;
}

// A click on a selected row acts on the whole selection, a click elsewhere on that row alone. With
// A and B selected, clicking B gives {A, B}, clicking C gives {C}, and blank space gives an empty
// set.
void BrowserEntryTable::contextMenuEvent(QContextMenuEvent* event) {
    std::set<std::string> names;
    const QModelIndex clicked = indexAt(viewport()->mapFromGlobal(event->globalPos()));
    if (clicked.isValid()) {
        const std::string name = model_->index(clicked.row(), 0).data().toString().toStdString();
        if (selectionModel()->isRowSelected(clicked.row()) && pane_)
            names = pane_->selection();
        if (!names.contains(name))
            names = {name};
    }
    QMenu* menu = contextMenuFor(names);
    // popup() returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// Each shortcut that acts accepts the event and returns. Whatever is left, including Return on a
// file when there is no preview action, reaches QTableView, which handles movement and
// type-to-find.
void BrowserEntryTable::keyPressEvent(QKeyEvent* event) {
    const bool control = event->modifiers() & Qt::ControlModifier;
    if (event->key() == Qt::Key_Up && control) {
        if (pane_)
            pane_->goToParent();
        return event->accept();
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && pane_ &&
        pane_->selection().size() == 1) {
        if (const BrowserEntry* found = entryNamed(*pane_->selection().begin())) {
            const BrowserEntry entry = *found;
            if (entry.isDirectory || isArchiveName(entry.name)) {
                pane_->openEntry(entry);
                return event->accept();
            }
            if (actions_.onPreview) {
                actions_.onPreview(entry);
                return event->accept();
            }
        }
    }
    // Delete counts only without modifiers, so Shift+Delete is passed on; Backspace needs Ctrl.
    const bool deleteKey = (event->key() == Qt::Key_Backspace && control) ||
                           (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier);
    if (deleteKey && actions_.onDelete && canModify() && pane_ && !pane_->selection().empty()) {
        actions_.onDelete();
        return event->accept();
    }
    if (event->key() == Qt::Key_F2 && actions_.onRename && canModify() && pane_ &&
        pane_->selection().size() == 1) {
        if (const BrowserEntry* found = entryNamed(*pane_->selection().begin())) {
            actions_.onRename(*found);
            return event->accept();
        }
    }
    QTableView::keyPressEvent(event);
}

// Reports the focus first, then opens the entry whatever its kind. The entry is passed as a copy,
// because opening can replace the listing that found points into.
void BrowserEntryTable::mouseDoubleClickEvent(QMouseEvent* event) {
    const QModelIndex clicked = indexAt(event->position().toPoint());
    if (actions_.onFocus)
        actions_.onFocus();
    if (clicked.isValid() && pane_) {
        if (const BrowserEntry* found =
                entryNamed(model_->index(clicked.row(), 0).data().toString().toStdString()))
            pane_->openEntry(BrowserEntry(*found));
    }
    event->accept();
}

// Selected entries without a drag item are skipped, and no drag starts if none is left. QDrag
// takes over the mime data and Qt deletes the drag object, so neither is freed here.
void BrowserEntryTable::startDrag(Qt::DropActions) {
    if (!pane_)
        return;
    std::vector<BrowserItemTransfer> items;
    for (const BrowserEntry& entry : pane_->selectedEntries())
        if (auto item = pane_->dragItem(entry))
            items.push_back(std::move(*item));
    if (items.empty())
        return;
    auto* drag = new QDrag(this);
    auto* data = new BrowserItemsMimeData(std::move(items));
    // Files another program took under other names, or could not get, are said in the pane.
    data->setNoticeHandler([pane = pane_](const std::string& notice) {
        if (pane)
            pane->setErrorMessage(notice);
    });
    drag->setMimeData(data);
    // Both actions are offered so that a target asking for a move accepts the drag; copy is the
    // default.
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
}

// Nothing is returned for blank space and for rows that take no drops; the drop handler then gets
// no target entry.
std::optional<BrowserEntry> BrowserEntryTable::dropTargetAt(const QPoint& position) const {
    const QModelIndex row = indexAt(position);
    if (!row.isValid() || !pane_)
        return std::nullopt;
    const BrowserEntry* entry = entryNamed(model_->index(row.row(), 0).data().toString().toStdString());
    if (!entry || !pane_->dragItem(*entry))
        return std::nullopt;
    return *entry;
}

// Whether the pane can change is left to dragMoveEvent(). A widget that ignores the enter event
// gets no move events, so a pane busy at this moment could not accept later in the same drag.
void BrowserEntryTable::dragEnterEvent(QDragEnterEvent* event) {
    if (actions_.onDrop &&
        (event->mimeData()->hasFormat(browserItemsMimeType) || event->mimeData()->hasUrls()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void BrowserEntryTable::dragMoveEvent(QDragMoveEvent* event) {
    // A pane that takes no change (read-only, an archive) shows that it refuses before anything is
    // let go; taken again at each move, as a busy pane takes changes again once it is done.
    if (actions_.onDrop && canModify() &&
        (event->mimeData()->hasFormat(browserItemsMimeType) || event->mimeData()->hasUrls()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void BrowserEntryTable::dropEvent(QDropEvent* event) {
    if (!actions_.onDrop) {
        event->ignore();
        return;
    }
    const std::vector<BrowserDropPayload> payloads = dropPayloads(*event->mimeData());
    // A matching format can still yield no usable item, so the payloads decide.
    if (payloads.empty()) {
        event->ignore();
        return;
    }
    const auto target = dropTargetAt(event->position().toPoint());
    actions_.onDrop(payloads, target);
    // Reports a copy even if a move was proposed, so the source does not delete its originals.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

} // namespace Orvane
