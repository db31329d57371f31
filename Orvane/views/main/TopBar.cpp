/*
 * Builds a bar with the interface and build mode switches, the buttons that open other windows,
 * the clearing of saved paths and three banners. Control runs in a circle: a click writes to the
 * settings or the view model, or calls a service, and refresh() redraws the bar from what the
 * context and the view model hold. Signals of both lead to the same refresh(). The width of the
 * bar decides in fitWindowButtons() whether the window buttons carry titles.
 */
#include "Orvane/views/main/TopBar.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "Orvane/core/buildscreen/BuildScreenContext.hpp"
#include "Orvane/core/buildscreen/BuildScreenSettings.hpp"
#include "Orvane/core/buildscreen/TopBarRules.hpp"
#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "Orvane/views/buildscreen/SegmentedControl.hpp"
#include "Orvane/views/buildscreen/Symbols.hpp"
#include "Orvane/views/buildscreen/ViewText.hpp"
#include "buildkit/model/Localization.hpp"

namespace Orvane {

using BuildKit::BuildMode;

namespace {

// A rounded strip tinted in `colour` that holds a banner's row.
QWidget* bannerStrip(const QColor& colour, const char* name, QWidget* parent) {
    // The name serves as object name and as the selector of the style, so the tint stays on the
    // strip and does not reach its children. An alpha of 38 out of 255 is about 15 percent.
    auto* strip = new QFrame(parent);
    strip->setObjectName(name);
    strip->setStyleSheet(QString("QFrame#%1 { background-color: rgba(%2,%3,%4,38); border-radius: 8px; }")
                             .arg(name)
                             .arg(colour.red())
                             .arg(colour.green())
                             .arg(colour.blue()));
    // The constructor casts the strip's layout back to QHBoxLayout without a check, so this has to
    // remain one.
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(8);
    return strip;
}

} // namespace

TopBar::TopBar(BuildScreenContext& context, MainWindowServices services, QWidget* parent)
    : QWidget(parent), context_(context), services_(std::move(services)),
      interfaceMode_(new SegmentedControl(this)), screenMode_(new SegmentedControl(this)),
      guidedBuild_(new QPushButton(this)), clearPaths_(new QToolButton(this)) {
    setObjectName("topBar");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    column->addLayout(row);

    interfaceMode_->setObjectName("interfaceMode");
    interfaceMode_->setFixedWidth(180);
    interfaceMode_->setSegments({uiText("Simple"), uiText("Advanced")}, 0);
    connect(interfaceMode_, &SegmentedControl::chosen, this, [this](int index) {
        BuildScreenSettings::setUIMode(context_.defaults(), index == 1 ? UIMode::advanced : UIMode::simple);
        refresh();
    });
    row->addWidget(interfaceMode_);

    guidedBuild_->setObjectName("guidedBuild");
    // Alt+G, as the mnemonic underlines it.
    guidedBuild_->setText("&" + uiText("Guided Build"));
    guidedBuild_->setIcon(symbolIcon("wand.and.stars"));
    guidedBuild_->setToolTip(uiText("Step-by-step guided build for first-time users"));
    connect(guidedBuild_, &QPushButton::clicked, this, &TopBar::guidedBuildRequested);
    row->addWidget(guidedBuild_);
    row->addStretch(1);

    screenMode_->setObjectName("screenMode");
    screenMode_->setMaximumWidth(460);
    connect(screenMode_, &SegmentedControl::chosen, this, [this](int index) {
        // The list is worked out anew at the click, by the same rule refresh() fills the control
        // with, so that an index means the same segment. The range check covers a list that became
        // shorter in between.
        const auto segments =
            TopBarRules::modeSegments(BuildScreenSettings::showBlankImageMode(context_.defaults()));
        if (index >= 0 && index < int(segments.size()))
            context_.vm().setBuildMode(segments[size_t(index)].first);
        // Sets the control back to the mode the view model holds, should it not have taken the
        // chosen one.
        refresh();
    });
    row->addWidget(screenMode_);
    row->addStretch(1);

    for (const auto& window : TopBarRules::windowButtons()) {
        auto* button = new QToolButton(this);
        button->setObjectName(shownText("open-" + window.scene));
        button->setText(shownText(window.title));
        button->setIcon(symbolIcon(window.symbol));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setAutoRaise(false);
        // The click comes long after the loop, so the lambda takes its own copy of the scene.
        const std::string scene = window.scene;
        connect(button, &QToolButton::clicked, this, [this, scene] {
            if (services_.openWindow)
                services_.openWindow(scene);
        });
        row->addWidget(button);
        // Kept in the order of windowButtons(), as refresh() pairs the two lists by index.
        windowButtons_.emplace_back(window.scene, button);
    }

    clearPaths_->setObjectName("clearSavedPaths");
    clearPaths_->setIcon(symbolIcon("xmark.circle"));
    clearPaths_->setAutoRaise(true);
    clearPaths_->setToolTip(uiText("Clear all saved paths"));
    connect(clearPaths_, &QToolButton::clicked, this, &TopBar::askToClearPaths);
    row->addWidget(clearPaths_);

    // The one-time hint for new users, until it is dismissed or the guided build is started.
    hintBanner_ = bannerStrip(accentColour(), "guidedBuildHint", this);
    auto* hintRow = static_cast<QHBoxLayout*>(hintBanner_->layout());
    auto* wand = new QLabel(hintBanner_);
    wand->setPixmap(tintedSymbol("wand.and.stars", accentColour(), 16));
    hintRow->addWidget(wand);
    auto* hintText = new QLabel(hintBanner_);
    hintText->setObjectName("guidedBuildHintText");
    hintText->setTextFormat(Qt::RichText);
    hintText->setWordWrap(true);
    hintText->setText(
        uiText("New here? <b>Guided Build</b> walks you through making a disk image step by step."));
    hintRow->addWidget(hintText, 1);
    auto* start = new QPushButton(uiText("Start Guided Build"), hintBanner_);
    start->setObjectName("startGuidedBuild");
    start->setDefault(false);
    connect(start, &QPushButton::clicked, this, &TopBar::guidedBuildRequested);
    hintRow->addWidget(start);
    auto* dismissHint = new QToolButton(hintBanner_);
    dismissHint->setObjectName("dismissGuidedBuildHint");
    dismissHint->setIcon(symbolIcon("xmark"));
    dismissHint->setAutoRaise(true);
    dismissHint->setToolTip(uiText("Dismiss"));
    connect(dismissHint, &QToolButton::clicked, this, [this] {
        BuildScreenSettings::markGuidedBuildHintSeen(context_.defaults());
        refresh();
    });
    hintRow->addWidget(dismissHint);
    column->addWidget(hintBanner_);

    // The update notice.
    updateBanner_ = bannerStrip(QColor(0, 122, 255), "updateBanner", this);
    auto* updateRow = static_cast<QHBoxLayout*>(updateBanner_->layout());
    auto* updateIcon = new QLabel(updateBanner_);
    updateIcon->setPixmap(symbolIcon("arrow.up.circle.fill").pixmap(16, 16));
    updateRow->addWidget(updateIcon);
    updateText_ = new QLabel(updateBanner_);
    updateText_->setObjectName("updateText");
    updateRow->addWidget(updateText_);
    updateRow->addStretch(1);
    auto* details = new QPushButton(uiText("Details"), updateBanner_);
    details->setObjectName("updateDetails");
    connect(details, &QPushButton::clicked, this, [this] {
        // Read at the click and not when the banner appears, so the page fits the latest status.
        // Without an address or a service the button does nothing.
        const auto address = TopBarRules::updateDetailsAddress(context_.vm().updateStatus());
        if (address && services_.openWebPage)
            services_.openWebPage(*address);
    });
    updateRow->addWidget(details);
    column->addWidget(updateBanner_);

    // The disk helper's request to be allowed to open cards without a password each time.
    helperBanner_ = bannerStrip(QColor(255, 149, 0), "helperBanner", this);
    auto* helperRow = static_cast<QHBoxLayout*>(helperBanner_->layout());
    auto* lock = new QLabel(helperBanner_);
    lock->setPixmap(symbolIcon("lock.shield").pixmap(16, 16));
    helperRow->addWidget(lock);
    auto* helperText = new QVBoxLayout;
    helperText->setSpacing(1);
    // Read once here; refresh() changes the visibility of this banner but not its texts.
    const auto helper = TopBarRules::helperAccessBanner();
    auto* caption = new QLabel(shownText(helper.caption), helperBanner_);
    caption->setObjectName("helperCaption");
    auto* detail = new QLabel(shownText(helper.detail), helperBanner_);
    detail->setObjectName("helperDetail");
    detail->setWordWrap(true);
    detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    detail->setForegroundRole(QPalette::PlaceholderText);
    helperText->addWidget(caption);
    helperText->addWidget(detail);
    helperRow->addLayout(helperText, 1);
    auto* dismiss = new QToolButton(helperBanner_);
    dismiss->setObjectName("helperDismiss");
    dismiss->setIcon(symbolIcon("xmark.circle"));
    dismiss->setAutoRaise(true);
    dismiss->setToolTip(uiText("Dismiss"));
    // No refresh() of its own: the banner goes when the view model reports
    // helperNeedsFullDiskAccessChanged.
    connect(dismiss, &QToolButton::clicked, this,
            [this] { context_.vm().setHelperNeedsFullDiskAccess(false); });
    helperRow->addWidget(dismiss);
    column->addWidget(helperBanner_);

    // Anything refresh() reads needs a signal here or a direct call after it is written, or the
    // bar goes on showing the old value.
    MainViewModel& vm = context_.vm();
    connect(&context_, &BuildScreenContext::busyChanged, this, &TopBar::refresh);
    connect(&context_, &BuildScreenContext::settingsChanged, this, &TopBar::refresh);
    connect(&vm, &MainViewModel::sectionBuildChanged, this, &TopBar::refresh);
    connect(&vm, &MainViewModel::updateStatusChanged, this, &TopBar::refresh);
    connect(&vm, &MainViewModel::helperNeedsFullDiskAccessChanged, this, &TopBar::refresh);
    refresh();
}

QToolButton* TopBar::windowButton(const std::string& scene) const {
    for (const auto& [name, button] : windowButtons_)
        if (name == scene)
            return button;
    return nullptr;
}

// Works from the present state alone, not from what changed, so each signal can call it without
// arguments. The widgets and windowButtons_ must exist before the first call, which is why the
// constructor ends with it.
void TopBar::refresh() {
    MainViewModel& vm = context_.vm();
    const bool busy = context_.isBusy();
    interfaceMode_->setSelected(context_.uiMode() == UIMode::advanced ? 1 : 0);
    guidedBuild_->setEnabled(TopBarRules::guidedBuildEnabled(busy, vm.buildMode()));

    const auto segments =
        TopBarRules::modeSegments(BuildScreenSettings::showBlankImageMode(context_.defaults()));
    QStringList titles;
    // Stays -1 when the current mode is not among the segments.
    int selected = -1;
    for (size_t i = 0; i < segments.size(); ++i) {
        titles << shownText(segments[i].second);
        if (segments[i].first == vm.buildMode())
            selected = int(i);
    }
    screenMode_->setSegments(titles, selected);

    const auto& buttons = TopBarRules::windowButtons();
    for (size_t i = 0; i < buttons.size(); ++i) {
        QToolButton* button = windowButtons_[i].second;
        // An empty canOpenWindow counts as no: the button is disabled and its tool tip gets
        // notYetAvailable() as a further line.
        const bool can = services_.canOpenWindow && services_.canOpenWindow(buttons[i].scene);
        button->setEnabled(can);
        button->setToolTip(shownText(buttons[i].help) + (can ? QString() : "\n" + notYetAvailable()));
    }
    clearPaths_->setEnabled(!busy);

    // A build that runs and one that has already ended count alike in the third value.
    hintBanner_->setVisible(TopBarRules::showsGuidedBuildHint(
        BuildScreenSettings::guidedBuildHintSeen(context_.defaults()), vm.buildMode(),
        vm.isBuilding() || vm.buildController().lastEnding() != BuildController::Ending::none,
        vm.isRunning()));

    const auto update = TopBarRules::updateBannerText(vm.updateStatus());
    updateBanner_->setVisible(update.has_value());
    if (update)
        updateText_->setText(shownText(*update));
    helperBanner_->setVisible(vm.helperNeedsFullDiskAccess());
    // Comes last because new segment titles change the width screenMode_ asks for.
    fitWindowButtons();
}

void TopBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitWindowButtons();
}

// Compares the width of the bar with the sum the row needs. Buttons of 110, 120 and 130 give 360 +
// 3 * 6 = 378; with 700 for the other controls, the 48 included, the titles show from a width of
// 1078 on and give way to symbols at 1077.
void TopBar::fitWindowButtons() {
    // The titled form when the whole row fits with it, else symbols only (same help texts).
    if (titledButtonsWidth_ == 0) {
        // Measured once, in the titled form: sums taken from the symbol form would be too small
        // and bring the titles back before they fit. A title or font changed afterwards is not
        // measured again.
        for (const auto& [scene, button] : windowButtons_) {
            button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            titledButtonsWidth_ += button->sizeHint().width() + 6;
        }
    }
    const int others = interfaceMode_->sizeHint().width() + guidedBuild_->sizeHint().width() +
                       screenMode_->sizeHint().width() + clearPaths_->sizeHint().width() + 48;
    const bool titles = width() >= others + titledButtonsWidth_;
    // Nothing is touched while the form stays the same, so dragging the window edge does not
    // restyle the buttons at each step.
    if (titles == showTitles_)
        return;
    // Stored before the buttons change: a resize that their new sizes cause then finds the new
    // form and returns.
    showTitles_ = titles;
    for (const auto& [scene, button] : windowButtons_) {
        button->setToolButtonStyle(titles ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
        button->setAutoRaise(!titles);
    }
}

void TopBar::askToClearPaths() {
    if (confirmation_)
        return;
    confirmation_ =
        new QMessageBox(QMessageBox::Warning, uiText("Clear all saved paths?"),
                        uiText("This will remove all remembered file and folder paths and reset the "
                               "install-media version to auto-detect. Other settings are not affected."),
                        QMessageBox::NoButton, window());
    confirmation_->setObjectName("clearPathsConfirmation");
    QPushButton* clear = confirmation_->addButton(uiText("Clear"), QMessageBox::DestructiveRole);
    clear->setObjectName("confirmClear");
    QPushButton* cancel = confirmation_->addButton(uiText("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName("cancelClear");
    // Enter and Esc both land on Cancel, so the paths go only when Clear is chosen on purpose.
    confirmation_->setDefaultButton(cancel);
    confirmation_->setEscapeButton(cancel);
    confirmation_->setWindowModality(Qt::WindowModal);
    confirmation_->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once, so the answer arrives through this signal; any button but Clear
    // leaves the paths as they are.
    connect(confirmation_, &QMessageBox::buttonClicked, this, [this, clear](QAbstractButton* button) {
        if (button == clear)
            context_.vm().clearSavedPaths();
    });
    // The box deletes itself on closing; this makes room for the next question, as a set
    // confirmation_ blocks it.
    connect(confirmation_, &QObject::destroyed, this, [this] { confirmation_ = nullptr; });
    confirmation_->open();
}

} // namespace Orvane
