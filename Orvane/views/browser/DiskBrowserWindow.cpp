/*
 * Hosts two layouts over one model, a pair of panes with a command column between them and a
 * single browser view, together with the toolbar, transfer bar and prompts they share. Model
 * signals lead to followCommands() and followTransfer(), which work out button states and progress
 * afresh; clicks go back into the model. New drawers, deletions and opened files go to the pane
 * that targetPane() gives for the current layout. Closing ends in closeEverything(), which acts
 * once, and during a running copy the user is asked first.
 */
#include "Orvane/views/browser/DiskBrowserWindow.hpp"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>
#include <set>

#include "Orvane/core/browser/BrowserTemporaryFolders.hpp"
#include "Orvane/core/desktop/OpenedURLHandler.hpp"
#include "Orvane/core/floppy/FloppyBackend.hpp"
#include "Orvane/core/floppy/FloppyController.hpp"
#include "Orvane/core/run/BuildActivityState.hpp"
#include "Orvane/core/settings/UserDefaults.hpp"
#include "Orvane/views/browser/BrowserAlerts.hpp"
#include "Orvane/views/browser/BrowserModeView.hpp"
#include "Orvane/views/browser/DiskBrowserPaneView.hpp"
#include "Orvane/views/browser/HostFolderWatch.hpp"
#include "Orvane/views/browser/IconEditTexts.hpp"
#include "Orvane/views/browser/PaneDialogs.hpp"
#include "Orvane/views/browser/PaneTexts.hpp"
#include "Orvane/views/browser/ReplaceQuestionBox.hpp"
#include "Orvane/views/buildscreen/Symbols.hpp"
#include "Orvane/views/buildscreen/ViewText.hpp"
#include "Orvane/views/floppy/FloppyMenu.hpp"
#include "Orvane/views/floppy/FloppyProgressBar.hpp"
#include "Orvane/views/main/WindowKeys.hpp"

namespace Orvane {

// Tests one direction only, so the two copy buttons can differ: with files selected on the left
// and a right pane that cannot be modified, copying right is off, while copying left depends on
// the right selection and the left pane. A transfer blocks both directions until it is no longer
// active and its progress has been cleared as well.
bool canCopy(const DiskBrowserModel& model, const DiskBrowserPaneModel& from,
             const DiskBrowserPaneModel& to) {
    if (model.hasActiveTransfer() || model.transferProgress())
        return false;
    return !from.selection().empty() && to.canModify() && !from.isBusy();
}

namespace {

// An empty help text falls back to the label as tooltip. The two layout buttons do the reverse:
// they pass no label and show only an icon, so the help text is what names them.
QToolButton* toolButton(QWidget* parent, const char* name, const QString& text, const std::string& symbol,
                        const QString& help) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setIcon(symbolIcon(symbol));
    button->setToolTip(help.isEmpty() ? text : help);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    return button;
}

// Icon and tooltip are optional, and an empty one leaves the button's default alone. The font is
// scaled from the button's own size, so 10 points become 9.
QPushButton* columnButton(QWidget* parent, const char* name, const QString& text,
                          const std::string& symbol = {}, const QString& help = {}) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    if (!symbol.empty())
        button->setIcon(symbolIcon(symbol));
    if (!help.isEmpty())
        button->setToolTip(help);
    QFont small = button->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    button->setFont(small);
    return button;
}

} // namespace

// The order of construction matters. The model comes first because the pane views take references
// to its panes, the floppy controller comes before the toolbar menu that refers to it, and the
// follow calls come last because they touch widgets from every section. The activity dependency
// must be set; the floppy backend, defaults, URL handler and openWindow callback may be absent.
DiskBrowserWindow::DiskBrowserWindow(Dependencies dependencies, QWidget* parent)
    : QWidget(parent), dependencies_(std::move(dependencies)) {
    // The parameter has been moved from at this point, so everything below reads the member
    // dependencies_.
    setObjectName("diskBrowserWindow");
    setWindowTitle(uiText("Amiga File Manager"));
    setMinimumSize(900, 480);
    model_ =
        new DiskBrowserModel(dependencies_.devices, *dependencies_.activity, dependencies_.lateErrors, this);
    // Stays null without a backend. The later floppy parts, the menu, the progress bar and the
    // error alert, all depend on this pointer.
    if (dependencies_.floppyBackend)
        floppy_ = std::make_unique<FloppyController>(dependencies_.floppyBackend, dependencies_.defaults);
    // A stored value is taken as it is, even if it names neither layout; followLayout() then shows
    // the dual pane page.
    if (dependencies_.defaults)
        viewMode_ = dependencies_.defaults->stringForKey(viewModeKey).value_or("dualPane");
    else
        viewMode_ = "dualPane";

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // ---- toolbar ----
    auto* toolbar = new QToolBar(this);
    toolbar->setObjectName("fileManagerToolbar");
    toolbar->setIconSize(QSize(16, 16));
    // This spacer and the trailing one take up the free width on both sides of the layout buttons,
    // which pushes the commands after them to the right end.
    auto* leading = new QWidget(toolbar);
    leading->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(leading);
    dualButton_ =
        toolButton(toolbar, "dualPaneLayout", QString(), "rectangle.split.2x1", uiText("Dual pane"));
    browserButton_ = toolButton(toolbar, "browserLayout", QString(), "sidebar.left", uiText("Browser"));
    layoutButtons_ = new QButtonGroup(this);
    for (QToolButton* button : {dualButton_, browserButton_}) {
        button->setCheckable(true);
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        layoutButtons_->addButton(button);
        toolbar->addWidget(button);
    }
    connect(dualButton_, &QToolButton::clicked, this, [this] { setViewMode("dualPane"); });
    connect(browserButton_, &QToolButton::clicked, this, [this] { setViewMode("browser"); });
    auto* trailing = new QWidget(toolbar);
    trailing->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(trailing);
    auto* saveCard =
        toolButton(toolbar, "saveCardAsImage", uiText("Save Card as Image"), "sdcard.fill",
                   uiText("Save a card or disk as an image file (.img) or its Amiga partitions as an HDF"));
    connect(saveCard, &QToolButton::clicked, this, [this] {
        if (dependencies_.services.openWindow)
            dependencies_.services.openWindow("save-card-as-image");
    });
    toolbar->addWidget(saveCard);
    // The menu takes both the controller and the defaults by reference, so both must exist.
    // Otherwise a disabled button holds its place.
    if (floppy_ && dependencies_.defaults) {
        auto* menu = new FloppyMenu(
            *floppy_,
            [this](const std::filesystem::path& adf) {
                // The pane is chosen when the menu delivers the image, not when the menu is built,
                // so the layout and focus at that moment decide.
                openInTargetPane({BrowserSourceDescriptor::Adf{adf}});
            },
            *dependencies_.defaults, dependencies_.services.dialogs, toolbar);
        toolbar->addWidget(menu);
    } else {
        auto* floppyOff = toolButton(toolbar, "floppyMenu", uiText("Floppy"), "opticaldiscdrive",
                                     uiText("Floppy drives are not supported in this version"));
        floppyOff->setEnabled(false);
        toolbar->addWidget(floppyOff);
    }
    browserCommands_ = new QWidget(toolbar);
    auto* browserRow = new QHBoxLayout(browserCommands_);
    browserRow->setContentsMargins(0, 0, 0, 0);
    browserNewDrawer_ =
        toolButton(browserCommands_, "browserNewDrawer", uiText("New Drawer"), "folder.badge.plus", {});
    browserDelete_ = toolButton(browserCommands_, "browserDelete", uiText("Delete"), "trash", {});
    browserRefresh_ =
        toolButton(browserCommands_, "browserRefresh", uiText("Refresh"), "arrow.clockwise", {});
    for (QToolButton* button : {browserNewDrawer_, browserDelete_, browserRefresh_})
        browserRow->addWidget(button);
    connect(browserNewDrawer_, &QToolButton::clicked, this, [this] { promptNewDrawer(); });
    connect(browserDelete_, &QToolButton::clicked, this, [this] { confirmDelete(); });
    connect(browserRefresh_, &QToolButton::clicked, this, [this] {
        DiskBrowserPaneModel& pane = model_->browserPane();
        QPointer<DiskBrowserPaneModel> guard(&pane);
        // The completion is either handed on to the reload or called here, so the busy job is
        // ended even when the pane has gone in the meantime.
        pane.runBusy([guard](Completion done) { guard ? guard->reload(done) : done(nullptr); });
    });
    // A toolbar shows and hides an added widget through its action, not through the widget's own
    // visibility, so the action is kept for followLayout().
    browserCommandsAction_ = toolbar->addWidget(browserCommands_);
    layout->addWidget(toolbar);

    // ---- the two layouts ----
    layouts_ = new QStackedWidget(this);
    auto* split = new QSplitter(Qt::Horizontal, layouts_);
    split->setObjectName("dualPane");
    // Dragging a handle stops at a pane's minimum width instead of folding the pane away.
    split->setChildrenCollapsible(false);
    // Delete from a pane's table deletes in that pane: it takes the focus first.
    leftView_ = new DiskBrowserPaneView(
        model_->leftPane(), dependencies_.services, [this] { model_->focus(model_->leftPane()); },
        [this] {
            // confirmDelete() asks about the pane targetPane() gives, which in this layout is the
            // focused one. With the two calls swapped, the question could name the other pane's
            // selection.
            model_->focus(model_->leftPane());
            confirmDelete();
        },
        split);
    leftView_->setObjectName("leftPaneView");
    auto* column = new QWidget(split);
    column->setObjectName("commandColumn");
    column->setFixedWidth(96);
    auto* commands = new QVBoxLayout(column);
    commands->setContentsMargins(4, 0, 4, 0);
    commands->setSpacing(10);
    commands->addStretch(1);
    copyRight_ = columnButton(column, "copyRight", uiText("Copy"), "arrow.right",
                              uiText("Copy the selection from the left pane to the right pane"));
    copyRight_->setLayoutDirection(Qt::RightToLeft); // the arrow after the word
    copyLeft_ = columnButton(column, "copyLeft", uiText("Copy"), "arrow.left",
                             uiText("Copy the selection from the right pane to the left pane"));
    commands->addWidget(copyRight_);
    commands->addWidget(copyLeft_);
    auto* line = new QFrame(column);
    line->setFrameShape(QFrame::HLine);
    line->setFixedWidth(60);
    commands->addWidget(line, 0, Qt::AlignHCenter);
    newDrawer_ = columnButton(column, "newDrawer", uiText("New Drawer"));
    rename_ = columnButton(column, "rename", uiText("Rename…"));
    delete_ = columnButton(column, "delete", uiText("Delete…"));
    refresh_ = columnButton(column, "refresh", uiText("Refresh"));
    for (QPushButton* button : {newDrawer_, rename_, delete_, refresh_})
        commands->addWidget(button);
    commands->addStretch(1);
    rightView_ = new DiskBrowserPaneView(
        model_->rightPane(), dependencies_.services, [this] { model_->focus(model_->rightPane()); },
        [this] {
            model_->focus(model_->rightPane());
            confirmDelete();
        },
        split);
    rightView_->setObjectName("rightPaneView");
    // Widgets created with the splitter as parent are already in it. Adding them again in this
    // order settles the indexes 0, 1 and 2, on which the stretch factors rely.
    split->addWidget(leftView_);
    split->addWidget(column);
    split->addWidget(rightView_);
    // Extra width is shared equally by the two panes; the command column at index 1 keeps its
    // fixed width.
    split->setStretchFactor(0, 1);
    split->setStretchFactor(2, 1);
    // This becomes page 0 and the browser view, added later, page 1. followLayout() selects by
    // these numbers, so the order must stay.
    layouts_->addWidget(split);
    // Both copy buttons name their source and destination outright, so the focus plays no part in
    // the direction.
    connect(copyRight_, &QPushButton::clicked, this,
            [this] { model_->copySelection(model_->leftPane(), model_->rightPane()); });
    connect(copyLeft_, &QPushButton::clicked, this,
            [this] { model_->copySelection(model_->rightPane(), model_->leftPane()); });
    connect(newDrawer_, &QPushButton::clicked, this, [this] { promptNewDrawer(); });
    // Rename and the refresh below go straight to the focused pane rather than through
    // targetPane(), as the command column exists only in the dual layout.
    connect(rename_, &QPushButton::clicked, this, [this] { model_->focusedPane().beginRenameOfSelection(); });
    connect(delete_, &QPushButton::clicked, this, [this] { confirmDelete(); });
    connect(refresh_, &QPushButton::clicked, this, [this] {
        // The pane is fixed at the click, so a later change of focus does not redirect the reload.
        // The guard is tested again inside the job, which may run after the pane has gone.
        QPointer<DiskBrowserPaneModel> guard(&model_->focusedPane());
        guard->runBusy([guard](Completion done) { guard ? guard->reload(done) : done(nullptr); });
    });

    BrowserModeActions modeActions;
    QPointer<DiskBrowserPaneModel> browserPane(&model_->browserPane());
    // browserView_ is assigned only after these callbacks are set up. They capture the window and
    // read the member when they run, so they find the finished view.
    modeActions.onInfo = [this, browserPane](const BrowserEntry& entry) {
        if (browserPane)
            presentInfo(browserView_, *browserPane, entry);
    };
    modeActions.onNewDrawer = [this] { promptNewDrawer(); };
    modeActions.onDelete = [this] { confirmDelete(); };
    modeActions.onRename = [browserPane](const BrowserEntry& entry) {
        if (browserPane)
            browserPane->beginRename(entry);
    };
    modeActions.onPreview = [this, browserPane](const BrowserEntry& entry) {
        if (browserPane)
            presentPreview(browserView_, *browserPane, entry);
    };
    browserView_ = new BrowserModeView(*model_, dependencies_.services, modeActions, layouts_);
    layouts_->addWidget(browserView_);
    // The two side panes get their dialogs and folder watch from their own pane view. The browser
    // pane has no such view, so the window sets up both for it here.
    watchPaneDialogs(browserView_, model_->browserPane());
    new HostFolderWatch(model_->browserPane(), browserView_);
    layout->addWidget(layouts_, 1);

    // ---- transfer and floppy bars ----
    transferBar_ = new QWidget(this);
    transferBar_->setObjectName("transferBar");
    auto* transferRow = new QHBoxLayout(transferBar_);
    transferRow->setContentsMargins(12, 6, 12, 6);
    transferRow->setSpacing(12);
    transferProgress_ = new QProgressBar(transferBar_);
    transferProgress_->setObjectName("transferProgress");
    // The bar counts whole steps, so a fraction is shown in thousandths: 0.375 becomes 375.
    transferProgress_->setRange(0, 1000);
    transferProgress_->setTextVisible(false);
    transferRow->addWidget(transferProgress_, 1);
    transferCaption_ = new QLabel(transferBar_);
    transferCaption_->setObjectName("transferCaption");
    // Keeps markup characters in a caption as plain characters instead of letting the label read
    // them as rich text.
    transferCaption_->setTextFormat(Qt::PlainText);
    transferCaption_->setMaximumWidth(320);
    transferCaption_->setFont(scaledFont(transferCaption_->font(), 0.85));
    transferRow->addWidget(transferCaption_);
    auto* cancel = new QPushButton(uiText("Cancel"), transferBar_);
    cancel->setObjectName("transferCancel");
    connect(cancel, &QPushButton::clicked, this, [this] { model_->cancelTransfer(); });
    transferRow->addWidget(cancel);
    layout->addWidget(transferBar_);
    if (floppy_)
        layout->addWidget(new FloppyProgressBar(*floppy_, this));

    // ---- following the models ----
    for (DiskBrowserPaneModel* pane : {&model_->leftPane(), &model_->rightPane(), &model_->browserPane()})
        for (auto signal : {&DiskBrowserPaneModel::selectionChanged, &DiskBrowserPaneModel::busyChanged,
                            &DiskBrowserPaneModel::levelsChanged, &DiskBrowserPaneModel::entriesChanged})
            connect(pane, signal, this, [this] { followCommands(); });
    connect(model_, &DiskBrowserModel::focusChanged, this, [this] { followCommands(); });
    connect(model_, &DiskBrowserModel::openSourcesChanged, this, [this] { followCommands(); });
    // The start and end of a transfer change more than the bar: copy, new drawer, rename and
    // delete also depend on it, so the commands are worked out again too.
    connect(model_, &DiskBrowserModel::transferProgressChanged, this, [this] {
        followTransfer();
        followCommands();
    });
    // Remembers the open alert between signals. While it exists, further errors open no second
    // box; once it is deleted the QPointer is null again and the next error can show. The pointer
    // is shared because the lambda's own captures are constant.
    auto modelError = std::make_shared<QPointer<QWidget>>();
    connect(model_, &DiskBrowserModel::lastErrorChanged, this, [this, modelError] {
        // A signal also arrives when the error is cleared; there is then no text to show, and the
        // handler must not read the empty value.
        if (!model_->lastError() || *modelError)
            return;
        *modelError = showAlert(this, "modelError", uiText("Amiga File Manager"),
                                QString::fromStdString(*model_->lastError()),
                                [model = QPointer<DiskBrowserModel>(model_)] {
                                    if (model)
                                        model->setLastError(std::nullopt);
                                });
    });
    // The model is this window's child: the prompt never outlives the window it asks over.
    model_->setReplacePrompt([this](const TransferEngine::ReplaceQuestion& question,
                                    std::function<void(TransferEngine::ReplaceAnswer)> answer) {
        askBeforeReplacing(this, question, std::move(answer));
    });
    // Notices have a guard of their own, so an open error alert does not hold back a notice, nor
    // the other way round.
    auto modelNotice = std::make_shared<QPointer<QWidget>>();
    connect(model_, &DiskBrowserModel::lastNoticeChanged, this, [this, modelNotice] {
        if (!model_->lastNotice() || *modelNotice)
            return;
        *modelNotice = showAlert(this, "transferNotice", uiText("Amiga File Manager"),
                                 QString::fromStdString(*model_->lastNotice()),
                                 [model = QPointer<DiskBrowserModel>(model_)] {
                                     if (model)
                                         model->setLastNotice(std::nullopt);
                                 });
    });
    if (floppy_) {
        auto floppyError = std::make_shared<QPointer<QWidget>>();
        connect(floppy_.get(), &FloppyController::lastErrorChanged, this, [this, floppyError] {
            if (!floppy_->lastError() || *floppyError)
                return;
            *floppyError = showAlert(this, "floppyError", uiText("Floppy"), *floppy_->lastError(),
                                     [floppy = QPointer<FloppyController>(floppy_.get())] {
                                         if (floppy)
                                             floppy->dismissLastError();
                                     });
        });
    }
    // A file that arrives before the window has first been shown is left pending here; showEvent()
    // picks it up.
    if (dependencies_.openedURLs)
        connect(dependencies_.openedURLs, &OpenedURLHandler::pendingFileChanged, this, [this] {
            if (shown_)
                checkPendingFile();
        });
    addWindowKeys(this);
    // The signals report only later changes, so the first state of layout, buttons and transfer
    // bar is set by hand.
    followLayout();
    followCommands();
    followTransfer();
}

// Covers a window that is destroyed without being closed. The model is a child object and is
// deleted by the base class destructor, so it is still valid here.
DiskBrowserWindow::~DiskBrowserWindow() {
    closeEverything();
}

// Reached from the destructor, from closeEvent() and from the stop question, often more than one
// of them for the same window. The flag is set before the sources are closed, so a repeated or
// nested call returns at once.
void DiskBrowserWindow::closeEverything() {
    if (closed_)
        return;
    closed_ = true;
    model_->closeAllSources();
}

// Any other value counts as the dual layout for page and target pane, including one that is not
// known.
bool DiskBrowserWindow::isBrowserMode() const {
    return viewMode_ == "browser";
}

// The mode is stored before the widgets follow, so the next window starts in the layout chosen
// last. Without defaults the choice lasts only as long as this window.
void DiskBrowserWindow::setViewMode(const QString& mode) {
    viewMode_ = mode;
    if (dependencies_.defaults)
        dependencies_.defaults->setObject(viewModeKey, mode);
    followLayout();
    followCommands();
}

void DiskBrowserWindow::followLayout() {
    const bool browser = isBrowserMode();
    layouts_->setCurrentIndex(browser ? 1 : 0);
    browserCommandsAction_->setVisible(browser);
    // A stored value that names neither layout marks no segment.
    layoutButtons_->setExclusive(false);
    // An exclusive group refuses to uncheck its checked button, so exclusivity is off while both
    // marks are set. With an unknown mode both end up unchecked.
    dualButton_->setChecked(viewMode_ == "dualPane");
    browserButton_->setChecked(browser);
    // Exclusivity returns only when one button is marked, so that a click on the marked button
    // cannot leave both unmarked.
    layoutButtons_->setExclusive(viewMode_ == "dualPane" || browser);
}

// The answer depends on layout and focus at the moment of the call. Code that acts later on the
// same pane has to keep the result, as confirmDelete() and openInTargetPane() do.
DiskBrowserPaneModel& DiskBrowserWindow::targetPane() {
    return isBrowserMode() ? model_->browserPane() : model_->focusedPane();
}

// Works out every button from the model's current state instead of tracking what changed, so it
// can be called at any time and in any order with the other follow methods. Commands of the hidden
// layout are updated too and are right as soon as the layout is switched.
void DiskBrowserWindow::followCommands() {
    // The same test as in canCopy(): leftover progress counts as a transfer even when none is
    // active.
    const bool transfer = model_->hasActiveTransfer() || model_->transferProgress().has_value();
    copyRight_->setEnabled(canCopy(*model_, model_->leftPane(), model_->rightPane()));
    copyLeft_->setEnabled(canCopy(*model_, model_->rightPane(), model_->leftPane()));
    DiskBrowserPaneModel& focused = model_->focusedPane();
    newDrawer_->setEnabled(focused.canModify() && !transfer);
    // Rename needs exactly one entry while delete takes one or more: with three selected, delete
    // is on and rename is off.
    rename_->setEnabled(focused.canModify() && focused.selection().size() == 1 && !transfer);
    delete_->setEnabled(focused.canModify() && !focused.selection().empty() && !transfer);
    // Refreshing changes nothing on the disk, so it needs only an open source and stays available
    // for read-only sources and during a transfer.
    refresh_->setEnabled(focused.currentDescriptor().has_value());
    DiskBrowserPaneModel& browser = model_->browserPane();
    browserNewDrawer_->setEnabled(browser.canModify() && !transfer);
    browserDelete_->setEnabled(browser.canModify() && !browser.selection().empty() && !transfer);
    browserRefresh_->setEnabled(browser.currentDescriptor().has_value());
    // The panes are compared by address, not by content, so two panes showing the same folder are
    // still told apart and at most one draws the frame.
    leftView_->setFocused(&focused == &model_->leftPane());
    rightView_->setFocused(&focused == &model_->rightPane());
}

void DiskBrowserWindow::followTransfer() {
    const auto& progress = model_->transferProgress();
    transferBar_->setVisible(progress.has_value());
    if (!progress)
        return;
    // The conversion cuts off the remainder: 0.4567 gives 456.7 and is shown as 456.
    transferProgress_->setValue(int(transferBarFraction(*progress) * 1000));
    const QString caption = transferBarCaption(*progress);
    // Cutting in the middle keeps both the start and the end of a long caption readable. The 320
    // matches the label's maximum width from the constructor; change the two together.
    const QString shown = transferCaption_->fontMetrics().elidedText(caption, Qt::ElideMiddle, 320);
    transferCaption_->setText(shown);
    // The progress bar stretches and would otherwise squeeze the label. The minimum follows the
    // text that is shown, so a caption 150 pixels wide reserves 152.
    transferCaption_->setMinimumWidth(transferCaption_->fontMetrics().horizontalAdvance(shown) + 2);
    // Holds the uncut caption, so a shortened name can still be read in full.
    transferCaption_->setToolTip(caption);
}

// The prompt opens without blocking, so the drawer is made in the accepted handler, after this
// method has returned. A name that is empty after trimming makes nothing. The target pane is
// looked up on acceptance.
void DiskBrowserWindow::promptNewDrawer() {
    auto* prompt = new TextPrompt(this, "newDrawerPrompt", uiText("New Drawer"), QString(), uiText("Name"),
                                  QString(), uiText("Create"));
    connect(prompt, &QDialog::accepted, this, [this, prompt] {
        const QString name = trimHorizontal(prompt->field()->text());
        if (!name.isEmpty())
            targetPane().makeDrawer(name.toStdString());
    });
    prompt->open();
}

void DiskBrowserWindow::confirmDelete() {
    // The pane and the items are taken now: what the question names, as it is now, is what goes,
    // whatever gets the focus, is listed again or is changed by another program while it is open.
    QPointer<DiskBrowserPaneModel> pane(&targetPane());
    // The question outlives this method, so the callback shares its ownership. The names shown and
    // the later deletion both come from this one object, which keeps them in agreement.
    auto question = std::make_shared<DiskBrowserPaneModel::DeleteQuestion>(pane->askToDeleteSelection());
    std::vector<std::string> listed;
    for (const BrowserEntry& entry : question->entries)
        listed.push_back(entry.name);
    askToConfirm(this, "deleteConfirm", uiText("Delete"), deleteConfirmationTitle(listed), uiText("Delete"),
                 "deleteButton", [pane, question] {
                     // Confirming does nothing if the pane has gone or if nothing was selected
                     // when the question was put.
                     if (pane && !question->entries.empty())
                         pane->deleteAsAsked(*question);
                 });
}

// A window can be shown many times, for instance after being hidden. The flag limits the cleanup
// and the check for a waiting file to the first time.
void DiskBrowserWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (shown_)
        return;
    // Set before the check below; from here on the pending file signal is acted on directly as
    // well.
    shown_ = true;
    removeStaleBrowserTemporaryItems();
    checkPendingFile();
}

// The closed_ test matters after the user has agreed to stop a copy: closeEverything() has then
// run and close() comes back here, possibly while the copy is still winding down. Without the test
// the question would be asked again and the window would stay open.
void DiskBrowserWindow::closeEvent(QCloseEvent* event) {
    if (!closed_ && model_->hasActiveTransfer()) {
        // Closing under a running copy would leave it half done without a word.
        event->ignore();
        askToStopTheCopy();
        return;
    }
    closeEverything();
    QWidget::closeEvent(event);
}

void DiskBrowserWindow::askToStopTheCopy() {
    // A second attempt to close while the question is open adds no second box.
    if (stopQuestion_)
        return;
    const QString title = uiText("Stop the copy and close?");
    stopQuestion_ = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::NoButton, this);
    stopQuestion_->setObjectName("stopCopyAndClose");
    stopQuestion_->setStyleSheet("QLabel#qt_msgbox_informativelabel { min-width: 340px; }");
    // The box deletes itself once it is closed, so the finished handler has to let go of the
    // pointer.
    stopQuestion_->setAttribute(Qt::WA_DeleteOnClose);
    stopQuestion_->setInformativeText(
        uiText("A copy is running. Closing stops it before its next item; what has arrived stays where "
               "it is, and the rest is not copied."));
    QPushButton* stop = stopQuestion_->addButton(uiText("Stop Copy and Close"), QMessageBox::DestructiveRole);
    stop->setObjectName("stopAndClose");
    QPushButton* keep = stopQuestion_->addButton(uiText("Keep Copying"), QMessageBox::RejectRole);
    keep->setObjectName("keepCopying");
    // The harmless answer is both default and escape button, so neither Enter nor Escape pressed
    // by habit stops the copy.
    stopQuestion_->setDefaultButton(keep);
    stopQuestion_->setEscapeButton(keep);
    stopQuestion_->setWindowModality(Qt::WindowModal);
    connect(stopQuestion_, &QMessageBox::finished, this, [this, stop] {
        // The box has custom buttons, so the handler compares the clicked button itself instead of
        // reading a result code. This has to come before the pointer is cleared on the next line.
        const bool stopping = stopQuestion_ && stopQuestion_->clickedButton() == stop;
        stopQuestion_ = nullptr;
        if (!stopping)
            return;
        // The teardown stops the copy and waits for it in the background before it closes the
        // sources.
        closeEverything();
        // Must follow closeEverything(): closeEvent() lets the window go only because closed_ is
        // already set.
        close();
    });
    stopQuestion_->open();
}

void DiskBrowserWindow::checkPendingFile() {
    if (!dependencies_.openedURLs || !dependencies_.openedURLs->pendingFile())
        return;
    // The zero delay lets the current show event or signal handler finish before the file is
    // opened. With the window as context, the call is dropped if the window is destroyed first.
    QTimer::singleShot(0, this, [this] { openPendingFile(); });
}

void DiskBrowserWindow::openPendingFile() {
    // Tested again because several checks may have been queued for one file; the first call takes
    // it and the others find nothing.
    if (!dependencies_.openedURLs || !dependencies_.openedURLs->pendingFile())
        return;
    // Copied before the handler is cleared, since clearing ends the stored value. Clearing before
    // opening also means the same file is not opened twice.
    const std::filesystem::path file = *dependencies_.openedURLs->pendingFile();
    dependencies_.openedURLs->clearPendingFile();
    openInTargetPane(pendingFileDescriptor(file));
}

// The target pane is settled now and kept by guarded pointer, so a change of layout or focus
// before the job runs does not send the source elsewhere. The descriptor is copied into the job
// for the same delay.
void DiskBrowserWindow::openInTargetPane(const BrowserSourceDescriptor& descriptor) {
    QPointer<DiskBrowserPaneModel> pane(&targetPane());
    pane->runBusy([pane, descriptor](Completion done) {
        // The completion must be called on this path too, as no open call is made that could take
        // it over.
        if (!pane)
            return done(nullptr);
        pane->open(descriptor, nullptr, false, done);
    });
}

} // namespace Orvane
