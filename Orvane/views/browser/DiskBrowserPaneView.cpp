/*
 * Builds one side of the file manager and keeps its widgets in step with a pane model. The
 * constructor creates the widgets once and wires them; after that follow() reads the model again
 * on each of four signals and sets texts, visibility and the page shown. User actions run the
 * other way, from buttons, table callbacks and dialogs into the model, and the header changes when
 * the model signals back. The model is held through a QPointer and not owned, so handlers test it
 * before they use it.
 */
#include "Orvane/views/browser/DiskBrowserPaneView.hpp"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "Orvane/core/browser/DiskBrowserModel.hpp"
#include "Orvane/core/browser/DiskBrowserPaneModel.hpp"
#include "Orvane/views/browser/BrowserAlerts.hpp"
#include "Orvane/views/browser/BrowserEntryTable.hpp"
#include "Orvane/views/browser/BrowserWidgets.hpp"
#include "Orvane/views/browser/HostFolderWatch.hpp"
#include "Orvane/views/browser/PaneBars.hpp"
#include "Orvane/views/browser/PaneDialogs.hpp"
#include "Orvane/views/browser/PaneTexts.hpp"
#include "Orvane/views/browser/SourcePickerMenu.hpp"
#include "Orvane/views/buildscreen/Symbols.hpp"
#include "Orvane/views/buildscreen/ViewText.hpp"

namespace Orvane {

// The pane must be alive for the whole constructor, as child widgets take it by reference and
// follow() reads it at the end. The two callbacks part ways: onFocus is kept as a member because
// both the table and the click catcher use it, while onDelete is moved on into the table's
// actions.
DiskBrowserPaneView::DiskBrowserPaneView(DiskBrowserPaneModel& pane, BrowserServices services,
                                         std::function<void()> onFocus, std::function<void()> onDelete,
                                         QWidget* parent)
    : QWidget(parent), pane_(&pane), services_(std::move(services)), onFocus_(std::move(onFocus)) {
    setObjectName("paneView");
    setMinimumWidth(320);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(0);

    auto* header = new QWidget(this);
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(8, 8, 8, 8);
    headerLayout->setSpacing(6);
    auto* bar = new QHBoxLayout;
    sourceMenu_ = new SourcePickerMenu(pane, services_, header);
    bar->addWidget(sourceMenu_);
    readOnlyButton_ = new QToolButton(header);
    readOnlyButton_->setObjectName("readOnlyBadge");
    readOnlyButton_->setText(uiText("Read-Only"));
    readOnlyButton_->setIcon(symbolIcon("lock.fill"));
    readOnlyButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    readOnlyButton_->setToolTip(uiText("Opened read-only. Click to enable writing."));
    readOnlyButton_->setFont(scaledFont(readOnlyButton_->font(), 0.85));
    connect(readOnlyButton_, &QToolButton::clicked, this, [this] { confirmEnableWriting(); });
    bar->addWidget(readOnlyButton_);
    readOnlyTag_ = readOnlyTag(header);
    bar->addWidget(readOnlyTag_);
    bar->addStretch(1);
    busy_ = new QProgressBar(header);
    busy_->setObjectName("paneBusy");
    // An equal minimum and maximum puts the bar in its moving busy state without a percentage, so
    // follow() only has to show or hide it.
    busy_->setRange(0, 0);
    busy_->setMaximumSize(60, 10);
    busy_->setTextVisible(false);
    bar->addWidget(busy_);
    previewButton_ = new QToolButton(header);
    previewButton_->setObjectName("previewButton");
    previewButton_->setIcon(symbolIcon("eye"));
    previewButton_->setAutoRaise(true);
    connect(previewButton_, &QToolButton::clicked, this, [this] {
        // The selection is read at the click, not when the button was last shown, so a selection
        // that has changed meanwhile gives the current file or nothing.
        if (const auto file = singleSelectedFile(); file && pane_)
            presentPreview(this, *pane_, *file);
    });
    bar->addWidget(previewButton_);
    closeButton_ = new QToolButton(header);
    closeButton_->setObjectName("closeSourceButton");
    closeButton_->setIcon(symbolIcon("xmark.circle"));
    closeButton_->setAutoRaise(true);
    closeButton_->setToolTip(uiText("Close this source everywhere"));
    connect(closeButton_, &QToolButton::clicked, this, [this] {
        if (pane_)
            pane_->closeCurrentSource();
    });
    bar->addWidget(closeButton_);
    headerLayout->addLayout(bar);
    partitions_ = new QComboBox(header);
    partitions_->setObjectName("partitionPicker");
    // This signal is sent for a choice by the user, not for an index set from code, so the refill
    // in follow() never switches partitions by itself. The item's data carries the partition ID;
    // its text is only for display.
    connect(partitions_, &QComboBox::activated, this, [this](int index) {
        if (pane_)
            pane_->showPartition(partitions_->itemData(index).toString().toStdString());
    });
    headerLayout->addWidget(partitions_);
    breadcrumb_ = new BrowserBreadcrumb(pane, header);
    headerLayout->addWidget(breadcrumb_);
    layout->addWidget(header);
    layout->addWidget(horizontalDivider(this));

    content_ = new QStackedWidget(this);
    // The callbacks read pane_ when they run, not now, so one that arrives after the model has
    // gone does nothing.
    EntryTableActions actions;
    actions.onFocus = [this] {
        if (onFocus_)
            onFocus_();
    };
    actions.onInfo = [this](const BrowserEntry& entry) {
        if (pane_)
            presentInfo(this, *pane_, entry);
    };
    actions.onDrop = [this](const std::vector<BrowserDropPayload>& payloads,
                            const std::optional<BrowserEntry>& target) { dropOntoPane(payloads, target); };
    actions.onDelete = std::move(onDelete);
    actions.onRename = [this](const BrowserEntry& entry) {
        if (pane_)
            pane_->beginRename(entry);
    };
    actions.onPreview = [this](const BrowserEntry& entry) {
        if (pane_)
            presentPreview(this, *pane_, entry);
    };
    actions.onPackLHA = [this](const std::vector<BrowserEntry>& entries) {
        if (pane_)
            presentPackPanel(this, *pane_, entries, services_);
    };
    actions.onEditIcon = [this](const BrowserEntry& entry) {
        if (pane_)
            presentToolTypes(this, *pane_, entry);
    };
    table_ = new BrowserEntryTable(pane, actions, content_);
    // A filter sees the key press before the table handles it, which lets eventFilter() claim the
    // space bar ahead of any use the table has for it.
    table_->installEventFilter(this);

    emptyState_ = new QWidget(content_);
    emptyState_->setObjectName("emptyState");
    auto* empty = new QVBoxLayout(emptyState_);
    empty->setSpacing(14);
    empty->addStretch(1);
    auto* symbol = new QLabel(emptyState_);
    symbol->setPixmap(symbolIcon("externaldrive").pixmap(40, 40));
    symbol->setAlignment(Qt::AlignCenter);
    empty->addWidget(symbol);
    auto* title = new QLabel(uiText("No Disk Open"), emptyState_);
    title->setObjectName("emptyTitle");
    title->setAlignment(Qt::AlignCenter);
    QFont titleFont = scaledFont(title->font(), 1.3);
    titleFont.setBold(true);
    title->setFont(titleFont);
    empty->addWidget(title);
    auto* description = new QLabel(uiText("Open a disk image, an ADF or a folder here. Drag files between "
                                          "the two sides to copy them; a drag within one volume moves them."),
                                   emptyState_);
    description->setWordWrap(true);
    description->setAlignment(Qt::AlignCenter);
    description->setForegroundRole(QPalette::PlaceholderText);
    empty->addWidget(description);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* openImage = new QPushButton(uiText("Open Image…"), emptyState_);
    openImage->setObjectName("openImageButton");
    openImage->setDefault(true);
    auto* openADF = new QPushButton(uiText("Open ADF…"), emptyState_);
    openADF->setObjectName("openADFButton");
    auto* openFolder = new QPushButton(uiText("Open Folder…"), emptyState_);
    openFolder->setObjectName("openFolderButton");
    for (QPushButton* button : {openImage, openADF, openFolder})
        buttons->addWidget(button);
    buttons->addStretch(1);
    empty->addLayout(buttons);
    // This button and the next open the same panel; the first argument is the only difference
    // between them.
    connect(openImage, &QPushButton::clicked, this, [this] {
        if (pane_)
            openImagePanel(false, *pane_, services_);
    });
    connect(openADF, &QPushButton::clicked, this, [this] {
        if (pane_)
            openImagePanel(true, *pane_, services_);
    });
    connect(openFolder, &QPushButton::clicked, this, [this] {
        if (pane_)
            openFolderPanel(*pane_, services_);
    });
    auto* hint = new QLabel(uiText("Cards and other disks: the menu at the top of this side."), emptyState_);
    hint->setAlignment(Qt::AlignCenter);
    hint->setFont(scaledFont(hint->font(), 0.85));
    hint->setForegroundRole(QPalette::PlaceholderText);
    empty->addWidget(hint);
    empty->addStretch(1);
    // The order of the two pages has no meaning here, as follow() selects a page by its widget and
    // not by its index.
    content_->addWidget(emptyState_);
    content_->addWidget(table_);
    layout->addWidget(content_, 1);
    layout->addWidget(horizontalDivider(this));
    layout->addWidget(new BrowserStatusBar(pane, this));

    new PaneClickCatcher(this, [this] {
        if (onFocus_)
            onFocus_();
    });
    watchPaneDialogs(this, pane);
    new HostFolderWatch(pane, this);
    // All four signals lead to the same complete refresh, so follow() needs no knowledge of what
    // changed. It can run several times for one user action and has to give the same result each
    // time.
    for (auto signal : {&DiskBrowserPaneModel::levelsChanged, &DiskBrowserPaneModel::busyChanged,
                        &DiskBrowserPaneModel::selectionChanged, &DiskBrowserPaneModel::entriesChanged})
        connect(&pane, signal, this, [this] { follow(); });
    // The signals report later changes only. Without this first call the badges, the busy bar and
    // the partition picker would all start out visible, whatever the pane holds.
    follow();
}

// Gives nothing for a missing model, an empty selection, several entries or a directory: two
// selected files fail the size test, one selected drawer fails the directory test. The entry is
// returned by value, so it stays usable after the selection changes.
std::optional<BrowserEntry> DiskBrowserPaneView::singleSelectedFile() const {
    if (!pane_)
        return std::nullopt;
    const auto selected = pane_->selectedEntries();
    if (selected.size() != 1 || selected.front().isDirectory)
        return std::nullopt;
    return selected.front();
}

void DiskBrowserPaneView::follow() {
    if (!pane_)
        return;
    const auto descriptor = pane_->currentDescriptor();
    // A single ampersand in button text marks a shortcut letter and is not drawn. Doubling it
    // keeps the name intact: "Work & Play" is set as "Work && Play" and shows as the former.
    sourceMenu_->setText(descriptor ? QString::fromStdString(descriptor->displayName()).replace("&", "&&")
                                    : uiText("Open…"));
    sourceMenu_->setIcon(symbolIcon(sourceSymbolName(descriptor)));
    sourceMenu_->setProperty("symbol", QString::fromStdString(sourceSymbolName(descriptor)));
    const bool readOnly = pane_->isCurrentSourceReadOnly();
    // A read-only physical device gets the button that offers to enable writing; a read-only
    // source of another kind gets the plain tag. The two conditions exclude each other, so both
    // never show together.
    const bool device =
        descriptor && std::holds_alternative<BrowserSourceDescriptor::PhysicalDevice>(descriptor->source);
    readOnlyButton_->setVisible(readOnly && device);
    readOnlyTag_->setVisible(readOnly && !device);
    busy_->setVisible(pane_->isBusy());
    const auto file = singleSelectedFile();
    previewButton_->setVisible(file.has_value());
    if (file)
        previewButton_->setToolTip(
            uiText("Preview \u201c%1\u201d (Space)").arg(QString::fromStdString(file->name)));
    closeButton_->setVisible(descriptor.has_value());
    const auto partitions = pane_->currentPartitions();
    // A single partition leaves nothing to choose, so the picker appears from two upwards. It is
    // still filled when hidden.
    partitions_->setVisible(partitions.size() >= 2);
    {
        // Clearing and refilling moves the current index several times; the blocker keeps those
        // steps from going out as signals.
        const QSignalBlocker quiet(partitions_);
        partitions_->clear();
        // The deepest level decides which partition is shown. With no levels nothing matches
        // below, and the box stays on its first item.
        const auto shown = pane_->levels().empty() ? std::nullopt : pane_->levels().back().partitionID;
        for (const BrowserPartition& partition : partitions) {
            partitions_->addItem(QString::fromStdString(partition.displayName),
                                 QString::fromStdString(partition.id));
            // The entry just added is the last one: after the third partition the count is 3 and
            // its index 2.
            if (shown && *shown == partition.id)
                partitions_->setCurrentIndex(partitions_->count() - 1);
        }
    }
    breadcrumb_->setVisible(descriptor.has_value());
    content_->setCurrentWidget(descriptor ? static_cast<QWidget*>(table_) : emptyState_);
}

// The owner calls this for both panes on every model signal, so the early return avoids a repaint
// when nothing has changed.
void DiskBrowserPaneView::setFocused(bool focused) {
    if (focused_ == focused)
        return;
    focused_ = focused;
    update();
}

// Children paint over their parent, so the frame is visible only in the 2 pixel margin that the
// constructor leaves around the layout.
void DiskBrowserPaneView::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (!focused_)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor frame = accentColour();
    frame.setAlphaF(0.6f);
    painter.setPen(QPen(frame, 2));
    // A pen 2 wide reaches 1 pixel to each side of its path. Insetting by 1 keeps the stroke
    // inside: in a widget 400 wide the path runs from 1 to 399 and the stroke covers 0 to 400.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
}

// Space is consumed only when a preview opens. With a drawer, several entries or nothing selected
// it goes on to the table like other keys. The event type is tested before the cast, which is
// valid for key events only.
bool DiskBrowserPaneView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == table_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space) {
        if (const auto file = singleSelectedFile(); file && pane_) {
            presentPreview(this, *pane_, *file);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void DiskBrowserPaneView::dropOntoPane(const std::vector<BrowserDropPayload>& payloads,
                                       const std::optional<BrowserEntry>& target) {
    if (pane_)
        dropIntoPane(*pane_, payloads, target);
}

void DiskBrowserPaneView::confirmEnableWriting() {
    if (!pane_)
        return;
    // The callback holds a guarded pointer to the model, so confirming acts on the pane the
    // question was about, and does nothing if that pane has gone by then.
    QPointer<DiskBrowserPaneModel> guard = pane_;
    askToConfirm(this, "enableWritingConfirm", uiText("Enable Writing"),
                 enableWritingTitle(pane_->currentDescriptor()), uiText("Enable Writing"),
                 "enableWritingButton", [guard] {
                     if (guard)
                         guard->enableWriting();
                 });
}

} // namespace Orvane
