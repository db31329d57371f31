/*
 * Builds the single-pane layout: a tree of open sources and their partitions beside a detail area
 * that shows either the browser pane or a hint. The model holds the state; the widgets redraw from
 * its signals and write back only what the user picks or drops. The sidebar rebuilds its whole
 * tree on a change and then selects the model's row again, with a flag that keeps its own
 * selection changes from returning to the model. Tree rows carry only string keys, so each command
 * or drop looks its source up in the model first.
 */
#include "Orvane/views/browser/BrowserModeView.hpp"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Orvane/core/browser/DiskBrowserModel.hpp"
#include "Orvane/core/browser/DiskBrowserPaneModel.hpp"
#include "Orvane/core/desktop/Reveal.hpp"
#include "Orvane/views/browser/BrowserAlerts.hpp"
#include "Orvane/views/browser/BrowserEntryTable.hpp"
#include "Orvane/views/browser/BrowserItemsMimeData.hpp"
#include "Orvane/views/browser/BrowserWidgets.hpp"
#include "Orvane/views/browser/PaneBars.hpp"
#include "Orvane/views/browser/PaneDialogs.hpp"
#include "Orvane/views/browser/PaneTexts.hpp"
#include "Orvane/views/browser/SourcePickerMenu.hpp"
#include "Orvane/views/buildscreen/Symbols.hpp"
#include "Orvane/views/buildscreen/ViewText.hpp"

namespace Orvane {

namespace {

// Both values sit on column 0. A source header has only the source key, while a partition row has
// both, so the pair identifies a row across rebuilds.
enum Role { sourceKeyRole = Qt::UserRole + 1, partitionRole };

// The host path that can be shown in the file manager: the image file, the ADF file or the folder
// itself. Every other kind of source gives none, and its menu then has no such command.
std::optional<std::filesystem::path> revealedPath(const BrowserSourceDescriptor& descriptor) {
    using D = BrowserSourceDescriptor;
    if (const auto* image = std::get_if<D::Image>(&descriptor.source))
        return image->url;
    if (const auto* adf = std::get_if<D::Adf>(&descriptor.source))
        return adf->url;
    if (const auto* folder = std::get_if<D::HostFolder>(&descriptor.source))
        return folder->url;
    return std::nullopt;
}

} // namespace

DiskBrowserSidebar::DiskBrowserSidebar(DiskBrowserModel& model, BrowserServices services, QWidget* parent)
    : QTreeWidget(parent), model_(&model), services_(std::move(services)) {
    setObjectName("sidebar");
    setHeaderHidden(true);
    // The second column holds the lock of a source opened read-only.
    setColumnCount(2);
    // Without this the last section would take the spare width. The name column is to stretch
    // instead, while the lock column stays 22 pixels wide.
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(0, QHeaderView::Stretch);
    header()->setSectionResizeMode(1, QHeaderView::Fixed);
    header()->resizeSection(1, 22);
    setRootIsDecorated(false);
    setIndentation(12);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setAcceptDrops(true);
    setDropIndicatorShown(false);
    setTextElideMode(Qt::ElideMiddle);
    connect(&model, &DiskBrowserModel::openSourcesChanged, this, [this] { rebuild(); });
    connect(&model, &DiskBrowserModel::sidebarSelectionChanged, this, [this] { followSelection(); });
    connect(this, &QTreeWidget::itemSelectionChanged, this, [this] {
        // Selection changes made by rebuild() and followSelection() are not the user's choice and
        // must not be written back to the model.
        if (following_ || !model_)
            return;
        const auto items = selectedItems();
        // An empty selection or a header without a parent names no partition, so the model keeps
        // its current selection.
        if (items.isEmpty() || !items.front()->parent())
            return;
        model_->setSidebarSelection(
            SidebarTarget{items.front()->data(0, sourceKeyRole).toString().toStdString(),
                          items.front()->data(0, partitionRole).toString().toStdString()});
    });
    rebuild();
}

// Redraws the tree from nothing. Items are deleted by clear(), so no pointer to a row may be kept
// across a call; the selection comes back from the model through followSelection().
void DiskBrowserSidebar::rebuild() {
    following_ = true;
    clear();
    // The connections of the last build have to go first. Otherwise they would add up: after a
    // second build one change of a source would rebuild the tree twice, after a third three times.
    for (const QMetaObject::Connection& connection : watched_)
        disconnect(connection);
    watched_.clear();
    if (model_) {
        for (const OpenSourcePtr& source : model_->openSources()) {
            // A source that changes (write access, partitions) redraws the list.
            watched_.push_back(connect(source.get(), &OpenSource::changed, this, [this] { rebuild(); }));
            auto* header = new QTreeWidgetItem(this);
            header->setText(0, QString::fromStdString(source->descriptor().displayName()));
            header->setIcon(0, symbolIcon(sourceSymbolName(source->descriptor())));
            header->setData(0, sourceKeyRole, QString::fromStdString(source->id()));
            // Enabled but not selectable: a header can be right-clicked for its menu, yet it can
            // be neither picked as a volume nor dropped on.
            header->setFlags(Qt::ItemIsEnabled);
            QFont bold = font();
            bold.setBold(true);
            header->setFont(0, bold);
            if (source->isReadOnly()) {
                header->setIcon(1, symbolIcon("lock.fill"));
                header->setToolTip(1, uiText("Read-Only"));
            }
            for (const BrowserPartition& partition : source->partitions()) {
                auto* row = new QTreeWidgetItem(header);
                row->setText(0, QString::fromStdString(partition.displayName));
                row->setData(0, sourceKeyRole, QString::fromStdString(source->id()));
                row->setData(0, partitionRole, QString::fromStdString(partition.id));
                if (partition.isSupported()) {
                    row->setIcon(0, symbolIcon("internaldrive"));
                    // The drop flag is set on supported partitions only, and dragMoveEvent()
                    // relies on it to decide where a drop is allowed.
                    row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled);
                } else {
                    row->setIcon(0, symbolIcon("questionmark.square.dashed"));
                    // An unsupported partition stays visible but greyed out, and can be neither
                    // selected nor dropped on.
                    row->setFlags(Qt::NoItemFlags);
                    row->setForeground(0, palette().color(QPalette::PlaceholderText));
                }
            }
            header->setExpanded(true);
        }
    }
    following_ = false;
    // clear() took the selected row with it, so the model's selection is applied to the new rows.
    followSelection();
}

// Selects the row whose source key and partition ID both match the model's selection. When none
// matches, as after its source was closed, no row is selected and the model is left as it is.
void DiskBrowserSidebar::followSelection() {
    if (!model_)
        return;
    // Held until the loop is done, because clearSelection() and setSelected() both emit the signal
    // that the constructor's handler listens to.
    following_ = true;
    clearSelection();
    if (const auto& selection = model_->sidebarSelection())
        for (int i = 0; i < topLevelItemCount(); ++i)
            for (int j = 0; j < topLevelItem(i)->childCount(); ++j) {
                QTreeWidgetItem* row = topLevelItem(i)->child(j);
                if (row->data(0, sourceKeyRole).toString().toStdString() == selection->sourceKey &&
                    row->data(0, partitionRole).toString().toStdString() == selection->partitionID)
                    row->setSelected(true);
            }
    following_ = false;
}

// Asks first and switches writing on only from the confirm callback. The callback holds the source
// weakly and the model through a guarded pointer, so an answer given after either is gone does
// nothing.
void DiskBrowserSidebar::confirmEnableWriting(const std::shared_ptr<OpenSource>& source) {
    std::weak_ptr<OpenSource> weak = source;
    QPointer<DiskBrowserModel> model = model_;
    askToConfirm(this, "enableWritingConfirm", uiText("Enable Writing"),
                 enableWritingTitle(source->descriptor()), uiText("Enable Writing"), "enableWritingButton",
                 [model, weak] {
                     if (const auto chosen = weak.lock(); chosen && model)
                         model->enableWriting(chosen);
                 });
}

QMenu* DiskBrowserSidebar::sourceMenu(const std::shared_ptr<OpenSource>& source) {
    auto* menu = new QMenu(this);
    menu->setObjectName("sidebarSourceMenu");
    const BrowserSourceDescriptor& descriptor = source->descriptor();
    // Only a physical device opened read-only gets this command; a read-only image or folder shows
    // the lock without it.
    if (source->isReadOnly() &&
        std::holds_alternative<BrowserSourceDescriptor::PhysicalDevice>(descriptor.source))
        // Writing to a card is never switched on without the same question the pane asks.
        menu->addAction(uiText("Enable Writing…"), this, [this, source] { confirmEnableWriting(source); });
    // Left out when the source has no host path or the window was given no reveal service.
    if (const auto path = revealedPath(descriptor); path && services_.reveal)
        menu->addAction(uiText("Show in File Manager"), this,
                        [this, path] { services_.reveal->revealFile(*path); });
    menu->addSeparator();
    // Held weakly so that an open menu's close command does not itself keep the source alive.
    std::weak_ptr<OpenSource> weak = source;
    menu->addAction(uiText("Close"), this, [this, weak] {
        if (const auto closing = weak.lock(); closing && model_)
            model_->closeSource(closing);
    });
    return menu;
}

// Only source headers have a menu: empty space and partition rows, which have a parent, are passed
// over.
void DiskBrowserSidebar::contextMenuEvent(QContextMenuEvent* event) {
    // itemAt() counts from the viewport's corner, so the global position is mapped to the viewport
    // and not to the widget.
    QTreeWidgetItem* item = itemAt(viewport()->mapFromGlobal(event->globalPos()));
    if (!item || item->parent() || !model_)
        return;
    const auto source = model_->openSource(item->data(0, sourceKeyRole).toString().toStdString());
    if (!source)
        return;
    QMenu* menu = sourceMenu(source);
    // popup() returns at once, so the menu cannot be deleted here; it deletes itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// Refuses an unsupported partition, a read-only source and an empty payload list, as left by
// unreadable JSON or by URLs that are not local. True means the drop was handed to the model, not
// that any copy has finished.
bool DiskBrowserSidebar::dropOnPartition(const std::vector<BrowserDropPayload>& payloads,
                                         const OpenSource& source, const BrowserPartition& partition) {
    if (!model_ || !partition.isSupported() || source.isReadOnly() || payloads.empty())
        return false;
    DiskBrowserModel& model = *model_;
    model.handleDrop(payloads, model.sidebarDropEndpoint(source, partition.id),
                     {&model.leftPane(), &model.rightPane(), &model.browserPane()});
    return true;
}

void DiskBrowserSidebar::dragEnterEvent(QDragEnterEvent* event) {
    // Decides by the kind of data alone. Whether the row under the pointer can take it is checked
    // on each move.
    if (event->mimeData()->hasFormat(browserItemsMimeType) || event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void DiskBrowserSidebar::dragMoveEvent(QDragMoveEvent* event) {
    QTreeWidgetItem* item = itemAt(event->position().toPoint());
    if (item && item->parent() && (item->flags() & Qt::ItemIsDropEnabled))
        event->acceptProposedAction();
    else
        event->ignore();
}

void DiskBrowserSidebar::dropEvent(QDropEvent* event) {
    QTreeWidgetItem* item = itemAt(event->position().toPoint());
    if (!item || !item->parent() || !model_)
        return event->ignore();
    const auto source = model_->openSource(item->data(0, sourceKeyRole).toString().toStdString());
    if (!source)
        return event->ignore();
    const std::string partitionID = item->data(0, partitionRole).toString().toStdString();
    // The partition is looked up by ID in the source's present list, so a row that has gone out of
    // date matches nothing and the drop is ignored. The payloads are read only once the ID
    // matches.
    for (const BrowserPartition& partition : source->partitions())
        if (partition.id == partitionID &&
            dropOnPartition(dropPayloads(*event->mimeData()), *source, partition)) {
            // Reports a copy whatever action was proposed, so the side that started the drag is
            // not told its items were moved.
            event->setDropAction(Qt::CopyAction);
            return event->accept();
        }
    event->ignore();
}

// Builds both halves once; afterwards follow() only switches and hides widgets. The parts share
// the model's one browser pane, which is how a pick in the sidebar reaches the breadcrumb, the
// table and the status bar.
BrowserModeView::BrowserModeView(DiskBrowserModel& model, BrowserServices services,
                                 BrowserModeActions actions, QWidget* parent)
    : QWidget(parent), model_(&model), services_(std::move(services)) {
    setObjectName("browserMode");
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* split = new QSplitter(Qt::Horizontal, this);
    layout->addWidget(split);

    auto* side = new QWidget(split);
    side->setMinimumWidth(180);
    auto* sideLayout = new QVBoxLayout(side);
    sideLayout->setContentsMargins(0, 0, 0, 0);
    sideLayout->setSpacing(0);
    sidebar_ = new DiskBrowserSidebar(model, services_, side);
    sideLayout->addWidget(sidebar_, 1);
    sideLayout->addWidget(horizontalDivider(side));
    auto* addBar = new QHBoxLayout;
    addBar->setContentsMargins(6, 6, 6, 6);
    auto* add = new SourcePickerMenu(model.browserPane(), services_, side);
    const QString addTitle = uiText("Add Source");
    add->setText(addTitle);
    add->setIcon(symbolIcon("plus"));
    addBar->addWidget(add);
    addBar->addStretch(1);
    sideLayout->addLayout(addBar);
    split->addWidget(side);

    DiskBrowserPaneModel& pane = model.browserPane();
    detail_ = new QStackedWidget(split);
    empty_ = new QWidget(detail_);
    empty_->setObjectName("noVolumeSelected");
    auto* emptyLayout = new QVBoxLayout(empty_);
    emptyLayout->addStretch(1);
    auto* symbol = new QLabel(empty_);
    symbol->setPixmap(symbolIcon("externaldrive").pixmap(40, 40));
    symbol->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(symbol);
    auto* title = new QLabel(uiText("No Volume Selected"), empty_);
    title->setAlignment(Qt::AlignCenter);
    QFont titleFont = scaledFont(title->font(), 1.3);
    titleFont.setBold(true);
    title->setFont(titleFont);
    emptyLayout->addWidget(title);
    // The hint names the button by the words on it.
    auto* hint =
        new QLabel(uiText("Open a disk image, ADF, folder, or device with “%1”, then pick a volume in "
                          "the sidebar.")
                       .arg(addTitle),
                   empty_);
    hint->setObjectName("noVolumeHint");
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignCenter);
    hint->setForegroundRole(QPalette::PlaceholderText);
    emptyLayout->addWidget(hint);
    emptyLayout->addStretch(1);
    detail_->addWidget(empty_);

    shown_ = new QWidget(detail_);
    auto* shownLayout = new QVBoxLayout(shown_);
    shownLayout->setContentsMargins(0, 0, 0, 0);
    shownLayout->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(8, 6, 8, 6);
    header->addWidget(new BrowserBreadcrumb(pane, shown_), 1);
    readOnly_ = readOnlyTag(shown_);
    header->addWidget(readOnly_);
    busy_ = new QProgressBar(shown_);
    busy_->setObjectName("paneBusy");
    // A range of 0 to 0 makes the bar show movement without a percentage, since only busy or not
    // busy is known.
    busy_->setRange(0, 0);
    busy_->setMaximumSize(60, 10);
    busy_->setTextVisible(false);
    header->addWidget(busy_);
    shownLayout->addLayout(header);
    shownLayout->addWidget(horizontalDivider(shown_));
    EntryTableActions tableActions;
    // A function that does nothing, not an unset one: calling an empty std::function throws. With
    // a single pane there is no focus to move.
    tableActions.onFocus = [] {};
    tableActions.onInfo = actions.onInfo;
    tableActions.onNewDrawer = actions.onNewDrawer;
    tableActions.onDelete = actions.onDelete;
    tableActions.onRename = actions.onRename;
    tableActions.onPreview = actions.onPreview;
    // The table's callbacks hold the pane through a guarded pointer, so one that fires after the
    // pane is gone does nothing.
    QPointer<DiskBrowserPaneModel> paneGuard(&pane);
    tableActions.onDrop = [paneGuard](const std::vector<BrowserDropPayload>& payloads,
                                      const std::optional<BrowserEntry>& target) {
        if (paneGuard)
            dropIntoPane(*paneGuard, payloads, target);
    };
    tableActions.onPackLHA = [this, paneGuard](const std::vector<BrowserEntry>& entries) {
        if (paneGuard)
            presentPackPanel(this, *paneGuard, entries, services_);
    };
    tableActions.onEditIcon = [this, paneGuard](const BrowserEntry& entry) {
        if (paneGuard)
            presentToolTypes(this, *paneGuard, entry);
    };
    table_ = new BrowserEntryTable(pane, tableActions, shown_);
    shownLayout->addWidget(table_, 1);
    shownLayout->addWidget(horizontalDivider(shown_));
    shownLayout->addWidget(new BrowserStatusBar(pane, shown_));
    detail_->addWidget(shown_);
    split->addWidget(detail_);
    // Extra width goes to the detail side when the window grows. The sizes below give the starting
    // proportion, 220 to 900.
    split->setStretchFactor(1, 1);
    split->setSizes({220, 900});

    // Both signals lead to the same refresh, which reads the whole state again and so does not
    // depend on their order.
    for (auto signal : {&DiskBrowserPaneModel::levelsChanged, &DiskBrowserPaneModel::busyChanged})
        connect(&pane, signal, this, [this] { follow(); });
    connect(&model, &DiskBrowserModel::openSourcesChanged, this, [this] { follow(); });
    // No signal has fired yet, so the first state is set by hand.
    follow();
}

// Brings the page, the read-only tag and the busy bar in line with the pane. A pane without a
// current descriptor shows the hint page; the tag and the bar lie on the other page and are hidden
// with it.
void BrowserModeView::follow() {
    if (!model_)
        return;
    DiskBrowserPaneModel& pane = model_->browserPane();
    const bool showing = pane.currentDescriptor().has_value();
    detail_->setCurrentWidget(showing ? shown_ : empty_);
    readOnly_->setVisible(pane.isCurrentSourceReadOnly());
    busy_->setVisible(pane.isBusy());
}

} // namespace Orvane
