/*
 * Builds the sheet's fixed widgets once and afterwards only mirrors the GuidedBuild it refers to.
 * Button and chip clicks call that object; its positionChanged and reviewIssuesChanged signals,
 * and modelChanged from its context, lead back to refresh(), which brings chips, caption, page,
 * buttons and prompt up to date. Chips and page are remembered in chipSteps_ and shownStep_ and
 * are replaced only when they differ from what is wanted. A close asked for by the guided build
 * accepts the dialog, while Cancel rejects it and so reports that nothing was built.
 */
#include "Orvane/views/wizard/GuidedBuildWizard.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include "Orvane/core/buildscreen/BuildScreenContext.hpp"
#include "Orvane/core/wizard/GuidedBuild.hpp"
#include "Orvane/core/wizard/GuidedBuildGeometry.hpp"
#include "Orvane/views/buildscreen/Symbols.hpp"
#include "Orvane/views/buildscreen/ViewText.hpp"
#include "Orvane/views/main/WindowKeys.hpp"
#include "Orvane/views/wizard/FlowRowLayout.hpp"
#include "Orvane/views/wizard/WizardBlocks.hpp"
#include "Orvane/views/wizard/WizardPages.hpp"
#include "buildkit/model/Localization.hpp"

namespace Orvane {

namespace {

QFrame* dividerLine(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// Starts from the faint fill of an ordinary chip, lets the current step override both colours, and
// dims the result if the step can't be reached. An unreachable chip that isn't current ends with a
// fill alpha of 0.12 * 0.5 = 0.06. Equal inputs give equal text, which refresh() relies on when it
// compares styles.
QString chipStyle(bool current, bool reachable, const QPalette& palette) {
    const QColor secondary = secondaryColour(palette);
    QColor fill = secondary;
    fill.setAlphaF(0.12);
    QColor text = reachable ? palette.color(QPalette::WindowText) : secondary;
    if (current) {
        fill = accentColour();
        text = Qt::white;
    }
    // Comes after the current case so that it fades whichever fill was picked, the accent
    // included.
    if (!reachable) {
        fill.setAlphaF(fill.alphaF() * 0.5);
        text.setAlphaF(0.5);
    }
    // Writes alpha as Qt's integer from 0 to 255, so the 0.12 above turns into about 30.
    const auto css = [](const QColor& c) {
        return QString("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
    };
    return QString("QPushButton { background-color: %1; color: %2; border: none; border-radius: 11px; "
                   "padding: 5px 10px; font-weight: %3; }")
        .arg(css(fill), css(text), current ? "600" : "normal");
}

} // namespace

// `guided` is kept by reference and must outlive the sheet. refresh() is the last call because it
// uses the widgets made here and creates the first page.
GuidedBuildWizard::GuidedBuildWizard(GuidedBuild& guided, QWidget* parent)
    : QDialog(parent), guided_(guided) {
    setObjectName("guidedBuildWizard");
    setWindowTitle(uiText("Guided Build"));
    setWindowModality(Qt::WindowModal);
    resize(GuidedBuildGeometry::sheetSize);
    auto* sheet = new QVBoxLayout(this);
    sheet->setContentsMargins(0, 0, 0, 0);
    sheet->setSpacing(0);

    // Header: the title and "Step n of m", then the strip.
    auto* header = new QWidget(this);
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(16, 12, 16, 12);
    headerColumn->setSpacing(8);
    auto* titleRow = new QHBoxLayout;
    auto* wand = new QLabel(header);
    wand->setPixmap(symbolIcon("wand.and.stars").pixmap(16, 16));
    titleRow->addWidget(wand);
    auto* title = new QLabel(uiText("Guided Build"), header);
    title->setObjectName("wizardTitle");
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    titleRow->addWidget(title);
    titleRow->addStretch(1);
    caption_ = new QLabel(header);
    caption_->setObjectName("wizard.stepCaption");
    caption_->setFont(scaledFont(caption_->font(), 0.85));
    caption_->setForegroundRole(QPalette::PlaceholderText);
    titleRow->addWidget(caption_);
    headerColumn->addLayout(titleRow);
    strip_ = new QWidget(header);
    strip_->setObjectName("wizard.strip");
    stripLayout_ = new FlowRowLayout(6, 6, strip_);
    headerColumn->addWidget(strip_);
    sheet->addWidget(header);
    sheet->addWidget(dividerLine(this));

    // The step area.
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName("wizard.stepArea");
    // The page is kept as wide as the area, and with the horizontal bar off its content has to
    // wrap or fit that width.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sheet->addWidget(scroll_, 1);
    sheet->addWidget(dividerLine(this));

    // Footer.
    auto* footer = new QWidget(this);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);
    cancel_ = new QPushButton(uiText("Cancel"), footer);
    cancel_->setObjectName("wizard.cancel");
    // Push buttons in a QDialog are auto-default, so a focused one would answer Return. Switching
    // that off here, on Back and on the chips leaves Return to the button refresh() picks.
    cancel_->setAutoDefault(false);
    cancel_->setToolTip(QString::fromStdString(GuidedBuild::cancelNote()));
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    // Cancel, Esc or the window's close button: the choices stay, and the main window says so.
    connect(this, &QDialog::rejected, this, [this] { guided_.closedWithoutBuilding(); });
    // Over the main window it takes the keyboard: Ctrl+Q must quit from here too.
    addWindowKeys(this);
    row->addWidget(cancel_);
    prompt_ = new QWidget(footer);
    prompt_->setObjectName("wizard.prompt");
    auto* promptRow = new QHBoxLayout(prompt_);
    promptRow->setContentsMargins(8, 0, 0, 0);
    promptRow->setSpacing(6);
    auto* info = new QLabel(prompt_);
    info->setPixmap(tintedSymbol("info.circle", warningColour(), 14));
    promptRow->addWidget(info);
    promptText_ = new QLabel(prompt_);
    promptText_->setObjectName("wizard.promptText");
    promptText_->setWordWrap(true);
    promptText_->setFont(scaledFont(promptText_->font(), 0.85));
    promptText_->setForegroundRole(QPalette::PlaceholderText);
    promptRow->addWidget(promptText_, 1);
    row->addWidget(prompt_, 1);
    // Takes no room while the prompt is visible, as the prompt has the only stretch factor. When
    // the prompt is hidden this spacer fills the gap and keeps Back and Next at the right edge.
    row->addStretch(0);
    back_ = new QPushButton(uiText("Back"), footer);
    back_->setObjectName("wizard.back");
    back_->setAutoDefault(false);
    connect(back_, &QPushButton::clicked, this, [this] { guided_.goBack(); });
    row->addWidget(back_);
    next_ = new QPushButton(uiText("Next"), footer);
    next_->setObjectName("wizard.next");
    connect(next_, &QPushButton::clicked, this, [this] { guided_.goNext(); });
    row->addWidget(next_);
    build_ = new QPushButton(uiText("Build"), footer);
    build_->setObjectName("wizard.build");
    connect(build_, &QPushButton::clicked, this, [this] { guided_.build(); });
    row->addWidget(build_);
    // One look for both, as they take turns in the same place: refresh() shows one and hides the
    // other.
    for (QPushButton* prominent : {next_, build_}) {
        prominent->setStyleSheet(
            "QPushButton { background-color: rgb(0,100,210); color: white; border-radius: "
            "6px; padding: 5px 16px; } QPushButton:disabled { background-color: "
            "rgba(0,100,210,90); color: rgba(255,255,255,170); }");
    }
    sheet->addWidget(footer);

    // refresh() takes no arguments and reads all state anew, so it doesn't matter which of these
    // signals arrives first or how often.
    connect(&guided_, &GuidedBuild::positionChanged, this, &GuidedBuildWizard::refresh);
    connect(&guided_, &GuidedBuild::reviewIssuesChanged, this, &GuidedBuildWizard::refresh);
    // accept() doesn't emit rejected(), so a close requested by the guided build never reaches
    // closedWithoutBuilding().
    connect(&guided_, &GuidedBuild::closeRequested, this, &QDialog::accept);
    connect(&guided_.context(), &BuildScreenContext::modelChanged, this, &GuidedBuildWizard::refresh);
    refresh();
}

// Gives the holder with the margins that showCurrentPage() made; the step's page itself is a child
// of it.
QWidget* GuidedBuildWizard::currentPage() const {
    return scroll_->widget();
}

// Without a window the sheet's own screen is used, with a frame of sheetSize at the origin.
// Without a screen the available area passed on is an empty rectangle.
void GuidedBuildWizard::placeOver(QWidget* window) {
    QScreen* screen = window ? window->screen() : this->screen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    const QRect frame =
        window ? window->frameGeometry() : QRect(QPoint(0, 0), GuidedBuildGeometry::sheetSize);
    setGeometry(GuidedBuildGeometry::sheetFrame(frame, available));
}

// Returns early while the visible steps are the same, which also keeps a chip alive when its own
// click leads back here through goTo() and refresh().
void GuidedBuildWizard::rebuildChips() {
    const auto steps = guided_.visibleSteps();
    if (steps == chipSteps_)
        return;
    // Deleting a child widget makes Qt drop its layout item too, so only the pointers in chips_
    // are left to clear.
    for (QPushButton* chip : chips_)
        delete chip;
    chips_.clear();
    chipSteps_ = steps;
    for (size_t i = 0; i < steps.size(); ++i) {
        // "OS & files": an ampersand shown as itself, not as a mnemonic.
        auto* chip = new QPushButton(
            QString::fromStdString(guidedStepShortTitle(steps[i])).replace("&", "&&"), strip_);
        chip->setObjectName(QString("chip.") + guidedStepInfo(steps[i]).id);
        chip->setToolTip(QString::fromStdString(guidedStepTitle(steps[i])));
        chip->setAutoDefault(false);
        chip->setFocusPolicy(Qt::NoFocus);
        chip->setFont(scaledFont(chip->font(), 0.85));
        // The index is captured by value and stays right because all chips are remade whenever the
        // list of steps changes.
        connect(chip, &QPushButton::clicked, this, [this, i] { guided_.goTo(int(i)); });
        stripLayout_->addWidget(chip);
        chips_.push_back(chip);
    }
}

// The chips are settled first, since the loop below pairs chips_[i] with step i.
void GuidedBuildWizard::refresh() {
    rebuildChips();
    const auto steps = guided_.visibleSteps();
    const int current = guided_.currentIndex();
    const GuidedStep step = guided_.currentStep();
    // The index counts from 0: index 2 of 6 visible steps reads "Step 3 of 6".
    caption_->setText(QString::fromStdString(
        BuildKit::localized("Step %lld of %lld", {(long long)(current + 1), (long long)steps.size()})));
    for (size_t i = 0; i < chips_.size(); ++i) {
        const bool reachable = guided_.isStepReachable(int(i));
        const QString style = chipStyle(int(i) == current, reachable, palette());
        // Setting a style sheet makes Qt restyle the widget even if the text is the same, so
        // unchanged chips are skipped.
        if (chips_[i]->styleSheet() != style)
            chips_[i]->setStyleSheet(style);
        chips_[i]->setProperty("reachable", reachable);
    }
    showCurrentPage();

    const bool review = step == GuidedStep::review;
    back_->setVisible(current > 0);
    next_->setVisible(!review);
    build_->setVisible(review);
    // Both conditions include `review`, so the hidden button of the pair is disabled as well.
    next_->setEnabled(!review && guided_.isStepComplete(step));
    build_->setEnabled(review && guided_.isStepComplete(GuidedStep::review));
    // Return follows the visible button: Build on the review, Next on the other steps.
    QPushButton* primary = review ? build_ : next_;
    primary->setDefault(true);
    (review ? next_ : build_)->setDefault(false);
    // Without a hint the prompt is hidden and its text emptied, so no earlier hint lingers.
    const auto hint = guided_.missingInputHint(step);
    prompt_->setVisible(hint.has_value());
    promptText_->setText(hint ? QString::fromStdString(*hint) : QString());
}

// A model change within the same step leaves the page alone, and with it the focus and scroll
// position. shownStep_ starts empty, so the first call builds a page.
void GuidedBuildWizard::showCurrentPage() {
    const GuidedStep step = guided_.currentStep();
    if (shownStep_ == step)
        return;
    // Set before the page is built: if its construction changes the model and refresh() runs
    // again, that inner call returns here instead of building a second page.
    shownStep_ = step;
    // takeWidget() hands the old page over, where setWidget() would delete it on the spot.
    // deleteLater() lets a handler of that page which led here finish first.
    if (QWidget* old = scroll_->takeWidget())
        old->deleteLater();
    auto* holder = new QWidget;
    holder->setObjectName("wizard.pageHolder");
    auto* margins = new QVBoxLayout(holder);
    margins->setContentsMargins(24, 24, 24, 24);
    margins->addWidget(makeGuidedStepPage(step, guided_, holder));
    // The scroll area takes ownership of the holder, which had no parent until now. Its layout is
    // already filled, as QScrollArea expects.
    scroll_->setWidget(holder);
}

} // namespace Orvane
