/*
 * Builds the main build screen and keeps it in step with the view model. The constructor makes the
 * lasting widgets once, connects model signals to the rebuild and follow methods, then fills the
 * option column and places it. The configuration and log widgets move between a side-by-side and a
 * stacked arrangement as the width changes, while the option cards are made anew when the mode or
 * the groups differ. The sheets and alerts mirror model state: their buttons only report an answer
 * to the model, and the change signal that follows takes them away. All of this belongs to the GUI
 * thread.
 */
#include "Orvane/views/main/ContentView.hpp"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

#include "Orvane/core/buildscreen/BuildScreenContext.hpp"
#include "Orvane/core/buildscreen/MainWindowLayout.hpp"
#include "Orvane/core/buildscreen/MainWindowModel.hpp"
#include "Orvane/core/cardread/ImageInspector.hpp"
#include "Orvane/core/cardread/PartitionImportModel.hpp"
#include "Orvane/core/devices/DeviceAccess.hpp"
#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "Orvane/views/buildscreen/BuildScreenSections.hpp"
#include "Orvane/views/buildscreen/SectionComponents.hpp"
#include "Orvane/views/buildscreen/SectionRegistry.hpp"
#include "Orvane/views/buildscreen/ViewText.hpp"
#include "Orvane/views/card/CardImportSheets.hpp"
#include "Orvane/views/card/CardWriteConfirmSheet.hpp"
#include "Orvane/views/card/CardWriteOverlay.hpp"
#include "Orvane/views/card/ImageInspectorView.hpp"
#include "Orvane/views/main/BuildActionsSection.hpp"
#include "Orvane/views/main/BuildProgressOverlay.hpp"
#include "Orvane/views/main/BuildSummaryView.hpp"
#include "Orvane/views/main/FlashSections.hpp"
#include "Orvane/views/main/LogSection.hpp"
#include "Orvane/views/main/TopBar.hpp"
#include "Orvane/views/wizard/GuidedBuildLauncher.hpp"
#include "Orvane/views/wizard/GuidedBuildWizard.hpp"
#include "buildkit/model/Localization.hpp"

namespace Orvane {

using BuildKit::BuildMode;
namespace Layout = MainWindowLayout;

namespace {

// The strip between the options and the log: dragging it left widens the log pane. Its
// translation is measured in its own coordinates, which move with it as the pane resizes.
class DragHandle : public QWidget {
public:
    DragHandle(MainWindowModel& model, QWidget* window, QWidget* parent)
        : QWidget(parent), model_(model), window_(window) {
        setObjectName("logPaneHandle");
        setFixedWidth(int(Layout::dragHandleWidth));
        setCursor(Qt::SizeHorCursor);
        setAttribute(Qt::WA_StyledBackground);
        setStyleSheet("QWidget#logPaneHandle { background-color: rgba(127,127,127,38); }");
    }

protected:
    void mousePressEvent(QMouseEvent* event) override { pressX_ = event->position().x(); }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!(event->buttons() & Qt::LeftButton))
            return;
        // The handle moves under the pointer once the pane has its new width, so each translation
        // is a step from the current width and not from the width at the press. Pressed at x = 3
        // and moved to x = -7 gives -10; when the pane has grown by 10, the pointer is over x = 3
        // of the handle again and the next step starts from 0.
        const double translation = event->position().x() - pressX_;
        model_.setLogPaneWidth(
            Layout::draggedLogPaneWidth(window_->width(), model_.logPaneWidth(), translation));
    }

private:
    MainWindowModel& model_;
    // Here this is the ContentView itself, not the top-level window, so the drag is computed from
    // the same total width that placeLogPane() uses.
    QWidget* window_;
    double pressX_ = 0;
};

// The content is stretched to the viewport's width, as nothing can be scrolled sideways. The
// vertical bar is there even when not needed, so that width does not jump when the content grows
// past the viewport.
QScrollArea* scrollArea(QWidget* parent, const char* name) {
    auto* scroll = new QScrollArea(parent);
    scroll->setObjectName(name);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    return scroll;
}

} // namespace

ContentView::ContentView(MainWindowModel& model, MainWindowServices services, QWidget* parent)
    : QWidget(parent), model_(model), context_(model.context()), services_(std::move(services)) {
    setObjectName("contentView");
    // Comes before the first rebuildConfiguration() below, which asks the section functions what
    // exists and has them make the views.
    registerBuildScreenSections();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(int(Layout::outerPadding), int(Layout::outerPadding),
                               int(Layout::outerPadding), int(Layout::outerPadding));
    column->setSpacing(12);
    topBar_ = new TopBar(context_, services_, this);
    connect(topBar_, &TopBar::guidedBuildRequested, this, [this] {
        // guidedBuild_ is a QPointer and becomes null by itself when the wizard is destroyed. A
        // second request while the wizard exists is therefore ignored, and one after it is gone
        // starts a new wizard.
        if (!guidedBuild_)
            guidedBuild_ = startGuidedBuild(model_, window());
    });
    column->addWidget(topBar_);
    overlay_ = new BuildProgressOverlay(context_.vm(), this);
    column->addWidget(overlay_);
    cardOverlay_ = new CardWriteOverlay(context_.vm().cardWriteProgress(), this);
    // The isBuildingChanged connection further down reports only later changes, so the state at
    // construction is set by hand.
    cardOverlay_->setSuppressed(context_.vm().isBuilding());
    column->addWidget(cardOverlay_);

    workArea_ = new QWidget(this);
    auto* workColumn = new QVBoxLayout(workArea_);
    workColumn->setContentsMargins(0, 0, 0, 0);
    workColumn->setSpacing(0);
    auto* side = new QWidget(workArea_);
    side->setObjectName("sideBySide");
    sideLayout_ = new QHBoxLayout(side);
    sideLayout_->setContentsMargins(0, 0, 0, 0);
    sideLayout_->setSpacing(0);
    configScroll_ = scrollArea(side, "configurationPane");
    configScroll_->setMinimumWidth(int(Layout::configurationMinimumWidth));
    sideLayout_->addWidget(configScroll_, 1);
    handle_ = new DragHandle(model_, this, side);
    sideLayout_->addWidget(handle_);
    workColumn->addWidget(side);
    stackedScroll_ = scrollArea(workArea_, "stackedPane");
    stackedColumn_ = new QWidget;
    auto* stacked = new QVBoxLayout(stackedColumn_);
    stacked->setContentsMargins(0, 0, 0, 0);
    stacked->setSpacing(12);
    stackedScroll_->setWidget(stackedColumn_);
    workColumn->addWidget(stackedScroll_);
    column->addWidget(workArea_, 1);

    // Has no parent yet: arrange() at the end of the constructor gives it to one of the two panes,
    // which then owns it.
    configuration_ = new QWidget;
    configuration_->setObjectName("configurationContent");
    configurationLayout_ = new QVBoxLayout(configuration_);
    configurationLayout_->setContentsMargins(0, 0, 0, 6);
    configurationLayout_->setSpacing(12);
    log_ = new LogSection(context_, services_, this);

    setMinimumSize(720, 600);
    connect(&context_, &BuildScreenContext::modelChanged, this, &ContentView::rebuildConfiguration);
    connect(&model_, &MainWindowModel::logPaneWidthChanged, this, &ContentView::placeLogPane);
    MainViewModel& vm = context_.vm();
    connect(&vm, &MainViewModel::showBuildSummaryChanged, this, &ContentView::followSummary);
    connect(&vm.buildController(), &BuildController::unfinishedImageChanged, this,
            &ContentView::followUnfinishedImage);
    connect(&vm.buildController(), &BuildController::isBuildingChanged, cardOverlay_,
            &CardWriteOverlay::setSuppressed);
    connect(&vm, &MainViewModel::pendingCardWriteConfirmChanged, this, &ContentView::followCardWriteConfirm);
    DiskSourcePickerModel::Services picker;
    // The disks are listed anew at each call, with the service the view model has at that moment,
    // instead of being captured here as a list.
    picker.listDisks = [&vm] { return DeviceAccess::listExternalDisks(*vm.diskService()); };
    picker.savedMachines = services_.savedMachines;
    importSheets_ = new CardImportSheets(model_.partitionImports(), picker, services_.dialogs, this);
    inspector_ = new ImageInspector(this);
    // Connected after rebuildConfiguration, so on a mode change the new cards exist before the
    // image is loaded. Outside the flash mode an empty value is passed, so the inspector is not
    // left with an image that is no longer on screen.
    connect(&context_, &BuildScreenContext::modelChanged, this, [this] {
        MainViewModel& model = context_.vm();
        inspector_->load(model.buildMode() == BuildMode::flashExisting ? model.imageURL() : std::nullopt);
    });
    // No modelChanged has arrived yet, so a screen that starts in the flash mode loads its image
    // here. The inspector also has to exist before rebuildConfiguration(), which dereferences it
    // in that mode.
    if (vm.buildMode() == BuildMode::flashExisting)
        inspector_->load(vm.imageURL());
    rebuildConfiguration();
    arrange();
}

ContentView::~ContentView() = default;

GuidedBuildWizard* ContentView::guidedBuildWizard() const {
    return guidedBuild_.data();
}

// Read from the group data and not from the widgets, so the cards that rebuildConfiguration() adds
// for the flash mode itself are not among the titles.
QStringList ContentView::groupTitles() const {
    QStringList titles;
    for (const auto& group : shownGroups_)
        titles << QString::fromStdString(group.title);
    return titles;
}

void ContentView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (shownOnce_)
        return;
    // Set before windowShown(), so a rebuild it sets off already counts as being on screen. The
    // noteInputGroup() call below then finds the group noted and does nothing more. The two follow
    // calls pick up a summary or a left-behind image that was pending before the window appeared.
    shownOnce_ = true;
    model_.windowShown();
    noteInputGroup(!shownGroups_.empty());
    followSummary();
    followUnfinishedImage();
}

void ContentView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange();
}

void ContentView::arrange() {
    const bool side = Layout::isSideBySide(width());
    // sideBySide_ starts as true, so without arranged_ the first call in a wide window would look
    // like no change and leave the configuration and the log in no layout. Later resizes that stay
    // on the same side of the limit only adjust the log pane.
    if (arranged_ && side == sideBySide_) {
        placeLogPane();
        return;
    }
    arranged_ = true;
    sideBySide_ = side;
    auto* stacked = static_cast<QVBoxLayout*>(stackedColumn_->layout());
    if (side) {
        if (stackedScroll_->widget() == stackedColumn_)
            stacked->removeWidget(configuration_);
        stacked->removeWidget(log_);
        configScroll_->takeWidget();
        configScroll_->setWidget(configuration_);
        sideLayout_->addWidget(log_);
    } else {
        sideLayout_->removeWidget(log_);
        // takeWidget() gives the configuration back without deleting it, so its sections and their
        // state survive the move. On a first, narrow arrangement it returns null, as the scroll
        // area is still empty.
        configScroll_->takeWidget();
        stacked->addWidget(configuration_, 0);
        stacked->addWidget(log_, 1);
    }
    configScroll_->parentWidget()->setVisible(side);
    stackedScroll_->setVisible(!side);
    // Qt hides a widget when its parent changes, so both need an explicit show after the move.
    configuration_->show();
    log_->show();
    placeLogPane();
}

// Changes only the widget. The width kept in the model is not written back, so making the window
// narrow and wide again does not lose the width the user chose. Each branch also undoes the limits
// the other one set, because the same log widget serves both arrangements.
void ContentView::placeLogPane() {
    if (sideBySide_) {
        const int shown = int(Layout::shownLogPaneWidth(width(), model_.logPaneWidth()));
        log_->setMinimumHeight(0);
        log_->setFixedWidth(shown);
        log_->setContentsMargins(int(Layout::logPaneLeadingPadding), 0, 0, 0);
    } else {
        // setFixedWidth() in the other branch set both the minimum and the maximum, so both are
        // released; otherwise the log would stay a narrow strip in the stacked column.
        log_->setMinimumWidth(0);
        log_->setMaximumWidth(QWIDGETSIZE_MAX);
        log_->setContentsMargins(0, 0, 0, 0);
        log_->setMinimumHeight(int(Layout::stackedLogPaneMinimumHeight));
    }
}

void ContentView::rebuildConfiguration() {
    MainViewModel& vm = context_.vm();
    const BuildMode mode = vm.buildMode();
    const auto groups =
        sectionGroups(mode, context_.uiMode(), vm.sectionHardware().targetPlatform, vm.usesBootManager());
    // Runs on each modelChanged, so an unchanged structure has to leave the widgets alone, or an
    // edit in a section would destroy the field being used. shownMode_ is empty before the first
    // run, which therefore builds even when the groups are as empty as shownGroups_.
    if (shownMode_ == mode && groups == shownGroups_)
        return;
    shownMode_ = mode;
    shownGroups_ = groups;
    // The other interface mode is another screen: it opens at its top, not at the offset the
    // last one was scrolled to.
    if (shownUIMode_ && *shownUIMode_ != context_.uiMode())
        for (QScrollArea* pane : {configScroll_, stackedScroll_})
            pane->verticalScrollBar()->setValue(0);
    shownUIMode_ = context_.uiMode();
    // The mode and groups are already stored above, so if normalizing sends modelChanged while
    // they are still the same, the nested call returns early. Before the first show this is left
    // to showEvent().
    if (shownOnce_)
        noteInputGroup(!groups.empty());
    // takeAt() hands over the layout item but not its widget, so the two are freed separately; the
    // closing stretch has no widget. deleteLater() is needed because the rebuild may have been
    // started from inside one of these sections, whose handler is still running.
    while (QLayoutItem* item = configurationLayout_->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    if (mode == BuildMode::flashExisting) {
        configurationLayout_->addWidget(new FlashExistingSection(context_, configuration_));
        // The view is remade with each rebuild, while the inspector it reads belongs to the
        // ContentView and keeps its result.
        configurationLayout_->addWidget(new ImageInspectorView(*inspector_, configuration_));
        configurationLayout_->addWidget(new DiskPickerSection(context_, configuration_));
        configurationLayout_->addWidget(new WriteSection(context_, configuration_));
    }
    for (const SectionGroup& group : groups) {
        auto* content = new QWidget;
        auto* sections = new QVBoxLayout(content);
        sections->setContentsMargins(0, 0, 0, 0);
        sections->setSpacing(12);
        // Counts views really added, not entries in the group: a divider may be left out and the
        // factory may return null. At zero the card shows a note instead of standing empty.
        int shownSections = 0;
        for (BuildScreenSection section : group.sections) {
            QWidget* view = nullptr;
            switch (section) {
            case BuildScreenSection::blankImageNote: {
                auto* note = new QLabel(QString::fromStdString(blankImageNote()), content);
                note->setObjectName("blankImageNote");
                note->setWordWrap(true);
                note->setForegroundRole(QPalette::PlaceholderText);
                QFont caption = note->font();
                caption.setPointSizeF(caption.pointSizeF() * 0.85);
                note->setFont(caption);
                view = note;
                break;
            }
            case BuildScreenSection::divider: {
                // Only when the section under it is there.
                if (!hasBuildScreenSection(BuildScreenSection::buildDestination))
                    break;
                auto* line = new QFrame(content);
                line->setFrameShape(QFrame::HLine);
                line->setFrameShadow(QFrame::Sunken);
                line->setContentsMargins(0, 2, 0, 2);
                view = line;
                break;
            }
            case BuildScreenSection::buildActions:
                view = new BuildActionsSection(
                    context_, [this](const std::filesystem::path& file) { model_.loadProfile(file); },
                    content);
                break;
            default:
                view = makeBuildScreenSection(section, model_, content);
                break;
            }
            if (view) {
                sections->addWidget(view);
                ++shownSections;
            }
        }
        if (shownSections == 0) {
            auto* missing = new QLabel(
                uiText("The options of this group are not available in this version yet."), content);
            missing->setObjectName("groupNotYet");
            missing->setWordWrap(true);
            missing->setForegroundRole(QPalette::PlaceholderText);
            sections->addWidget(missing);
        }
        auto* card = sectionCard(QString::fromStdString(group.title), content, configuration_);
        card->setProperty("groupTitle", QString::fromStdString(group.title));
        configurationLayout_->addWidget(card);
    }
    // Takes up the spare height, so a few cards stay at the top at their own height instead of
    // being spread over the pane.
    configurationLayout_->addStretch(1);
}

// A widget joins the end of its window's focus chain when it is made: the sections, made after the
// log pane and again on every change of mode, would come after it. Tab here keeps the order of the
// screen instead.
bool ContentView::focusNextPrevChild(bool next) {
    const std::vector<QWidget*> order = tabOrder();
    QWidget* current = QApplication::focusWidget();
    const auto at = std::find(order.begin(), order.end(), current);
    // Focus outside the list is left to Qt's own handling. This also covers an empty list, so the
    // modulo below never divides by zero.
    if (at == order.end())
        return QWidget::focusNextPrevChild(next);
    const size_t index = size_t(at - order.begin());
    // Wraps at both ends. With five widgets, Tab from index 4 gives (4 + 1) % 5 = 0 and Backtab
    // from index 0 gives (0 + 5 - 1) % 5 = 4; the size is added before the subtraction because
    // size_t cannot go below zero.
    QWidget* target = order[next ? (index + 1) % order.size() : (index + order.size() - 1) % order.size()];
    target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    // The target may be scrolled out of sight, for instance when Tab arrives from the top bar, so
    // the pane that holds it scrolls to it.
    for (QScrollArea* pane : {configScroll_, stackedScroll_})
        if (pane->isAncestorOf(target))
            pane->ensureWidgetVisible(target);
    return true;
}

std::vector<QWidget*> ContentView::tabOrder() const {
    std::vector<QWidget*> bars, configuration, log;
    QWidget* top = window();
    // The focus chain is a ring, so the walk ends when it is back at the window.
    for (QWidget* w = top->nextInFocusChain(); w && w != top; w = w->nextInFocusChain()) {
        // A widget with a focus proxy is left out because setFocus() on it lands on the proxy,
        // which would then be found at another index than the one chosen. Hidden and disabled
        // widgets cannot take focus and would stop Tab.
        if (!isAncestorOf(w) || !(w->focusPolicy() & Qt::TabFocus) || w->focusProxy() || !w->isVisible() ||
            !w->isEnabled())
            continue;
        if (configuration_->isAncestorOf(w))
            configuration.push_back(w);
        else if (log_->isAncestorOf(w))
            log.push_back(w);
        else
            bars.push_back(w);
    }
    bars.insert(bars.end(), configuration.begin(), configuration.end());
    bars.insert(bars.end(), log.begin(), log.end());
    return bars;
}

// The "Input" group (the first) coming on screen first makes the screen mode valid for the
// hardware its sections show.
void ContentView::noteInputGroup(bool present) {
    const bool cameOn = present && !inputGroupShown_;
    // Stored before the call below, so a rebuild it sets off sees no new appearance and does not
    // normalize again. Going from one non-empty set of groups to another does not count either:
    // the groups have to be gone in between.
    inputGroupShown_ = present;
    if (cameOn)
        context_.normalizeScreenSelection();
}

void ContentView::followSummary() {
    MainViewModel& vm = context_.vm();
    if (vm.showBuildSummary() && !summary_) {
        summary_ = new BuildSummaryView(
            context_, [&vm] { vm.confirmBuild(); }, [&vm] { vm.setShowBuildSummary(false); }, this);
        summary_->setWindowModality(Qt::WindowModal);
        summary_->open();
    } else if (!vm.showBuildSummary() && summary_) {
        // Can be reached from the sheet's own button, through the callback and the view model, so
        // the sheet is hidden at once and deleted only when control is back in the event loop.
        // Clearing the pointer lets the next request make a fresh sheet.
        summary_->hide();
        summary_->deleteLater();
        summary_ = nullptr;
    }
}

void ContentView::followUnfinishedImage() {
    BuildController& build = context_.vm().buildController();
    const auto& image = build.unfinishedImage();
    if (!image) {
        if (unfinishedAlert_) {
            unfinishedAlert_->hide();
            unfinishedAlert_->deleteLater();
            unfinishedAlert_ = nullptr;
        }
        return;
    }
    // A repeated signal while the question is open must not put a second one over it.
    if (unfinishedAlert_)
        return;
    const QString title = QString::fromStdString(MainWindowModel::unfinishedImageTitle());
    unfinishedAlert_ = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::NoButton, this);
    unfinishedAlert_->setInformativeText(
        QString::fromStdString(MainWindowModel::unfinishedImageMessage(*image)));
    unfinishedAlert_->setObjectName("unfinishedImageAlert");
    // Wide enough for the path, on the texts only: the icon keeps its own width beside them.
    unfinishedAlert_->setStyleSheet(
        "QLabel#qt_msgbox_label, QLabel#qt_msgbox_informativelabel { min-width: 380px; }");
    QPushButton* remove = unfinishedAlert_->addButton(uiText("Delete"), QMessageBox::DestructiveRole);
    remove->setObjectName("deleteUnfinished");
    QPushButton* keep = unfinishedAlert_->addButton(uiText("Keep"), QMessageBox::RejectRole);
    keep->setObjectName("keepUnfinished");
    // Enter and Escape both land on Keep, so deleting the file takes a deliberate choice of the
    // other button.
    unfinishedAlert_->setDefaultButton(keep);
    unfinishedAlert_->setEscapeButton(keep);
    unfinishedAlert_->setWindowModality(Qt::WindowModal);
    // Any answer but Delete (Keep, Escape, closing) keeps the file.
    connect(unfinishedAlert_, &QMessageBox::finished, this, [this, remove] {
        // The argument of resolveUnfinishedImage() means keep, hence the negation: a click on
        // Delete passes false, and closing the box without a click passes true.
        const bool removeIt = unfinishedAlert_ && unfinishedAlert_->clickedButton() == remove;
        BuildController& controller = context_.vm().buildController();
        controller.resolveUnfinishedImage(!removeIt);
    });
    unfinishedAlert_->open();
}

// One sheet per question, keyed by its id; the question's answer (or its withdrawal) takes it away.
void ContentView::followCardWriteConfirm() {
    MainViewModel& vm = context_.vm();
    const auto& request = vm.pendingCardWriteConfirm();
    // With the sheet for id 7 open, a signal that still carries 7 changes nothing, one that
    // carries 8 removes the sheet and opens another below, and an empty request only removes it.
    // Without the id, an answer could be given to a newer question than the one on screen.
    if (confirmSheet_ && (!request || confirmSheet_->request().id != request->id)) {
        confirmSheet_->hide();
        confirmSheet_->deleteLater();
        confirmSheet_ = nullptr;
    }
    if (!request || confirmSheet_)
        return;
    confirmSheet_ = new CardWriteConfirmSheet(
        *request, [&vm](bool answer) { vm.resolveCardWriteConfirm(answer); }, this);
    confirmSheet_->setWindowModality(Qt::WindowModal);
    confirmSheet_->open();
}

} // namespace Orvane
