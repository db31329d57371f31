/*
 * Shows what the coming build will do and asks the user to confirm or cancel. A model change runs
 * refresh(), which rebuilds the sections from scratch, records their text in lines_, sets the
 * Build button by the validation result and refits the height. Build goes through confirm(), which
 * may first ask about replacing the output. Neither answer closes the dialog here: confirm() and
 * reject() just call the callbacks they were given.
 */
#include "Orvane/views/main/BuildSummaryView.hpp"

#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

#include "Orvane/core/buildscreen/BuildScreenContext.hpp"
#include "Orvane/core/buildscreen/BuildSummary.hpp"
#include "Orvane/core/buildscreen/ReplaceOutputQuestion.hpp"
#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "Orvane/views/buildscreen/Symbols.hpp"
#include "Orvane/views/buildscreen/ViewText.hpp"
#include "buildkit/model/Localization.hpp"

namespace Orvane {

namespace {

// Scales a copy and leaves `base` as it is: at 10 points, the default factor gives 9 and a factor
// of 0.8 gives 8.
QFont captionFont(const QFont& base, double scale = 0.9) {
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * scale);
    return font;
}

QLabel* colouredLabel(const QString& content, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(content, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(captionFont(label->font()));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

// The names are keys for symbolIcon(); a finding's icon label also carries its key as object name.
const char* severitySymbol(BuildKit::IssueSeverity severity) {
    switch (severity) {
    case BuildKit::IssueSeverity::info:
        return "info.circle.fill";
    case BuildKit::IssueSeverity::warning:
        return "exclamationmark.triangle.fill";
    case BuildKit::IssueSeverity::error:
        return "xmark.circle.fill";
    }
    return "";
}

// Notes and warnings share this text colour, so only their icons tell them apart.
const QColor orange(201, 100, 0);

} // namespace

BuildSummaryView::BuildSummaryView(BuildScreenContext& context, std::function<void()> onConfirm,
                                   std::function<void()> onCancel, QWidget* parent)
    : QDialog(parent), context_(context), onConfirm_(std::move(onConfirm)), onCancel_(std::move(onCancel)),
      title_(new QLabel(uiText("Build Summary"), this)), scroll_(new QScrollArea(this)),
      sections_(new QWidget(this)), sectionsLayout_(new QVBoxLayout(sections_)),
      build_(new QPushButton(uiText("Build"), this)), cancel_(new QPushButton(uiText("Cancel"), this)),
      fixErrors_(colouredLabel(uiText("Fix errors before building"), QColor(215, 0, 21), this)) {
    setObjectName("buildSummary");
    setWindowTitle(uiText("Build Summary"));
    setMinimumWidth(480);
    setMaximumWidth(600);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    QFont large = title_->font();
    large.setBold(true);
    large.setPointSizeF(large.pointSizeF() * 1.4);
    title_->setFont(large);
    column->addWidget(title_);

    scroll_->setObjectName("summaryScroll");
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    // With the bar always there, the lines keep the same width whether or not they need scrolling.
    // fitToContent() relies on this when it subtracts the bar's width without asking if it is
    // shown.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    sectionsLayout_->setContentsMargins(0, 0, 0, 0);
    // Wrapped lines must get their height, however the sheet is scrolled.
    sectionsLayout_->setSizeConstraint(QLayout::SetMinimumSize);
    sectionsLayout_->setSpacing(12);
    scroll_->setWidget(sections_);
    column->addWidget(scroll_, 1);

    auto* row = new QHBoxLayout;
    cancel_->setObjectName("cancelSummary");
    // Buttons in a dialog are auto-default unless told otherwise, so a focused Cancel would take
    // over the Return key from Build.
    cancel_->setAutoDefault(false);
    build_->setObjectName("confirmBuild");
    build_->setDefault(true);
    fixErrors_->setObjectName("fixErrors");
    // colouredLabel() turns wrapping on; this hint sits in the button row and has to stay on one
    // line.
    fixErrors_->setWordWrap(false);
    row->addWidget(cancel_);
    row->addStretch(1);
    row->addWidget(fixErrors_);
    row->addWidget(build_);
    column->addLayout(row);

    connect(cancel_, &QPushButton::clicked, this, &BuildSummaryView::reject);
    connect(build_, &QPushButton::clicked, this, &BuildSummaryView::confirm);
    connect(&context_, &BuildScreenContext::modelChanged, this, &BuildSummaryView::refresh);
    refresh();
}

// While a question is open, a further call returns at once, so there is at most one box. When
// replaceOutputQuestion() has nothing to ask, onConfirm_ runs directly.
void BuildSummaryView::confirm() {
    if (replaceQuestion_)
        return;
    const auto question = replaceOutputQuestion(context_.vm().sectionOutput().builtImageURL);
    if (!question) {
        if (onConfirm_)
            onConfirm_();
        return;
    }
    replaceQuestion_ = new QMessageBox(QMessageBox::Warning, QString::fromStdString(question->title),
                                       QString::fromStdString(question->title), QMessageBox::NoButton, this);
    replaceQuestion_->setObjectName("replaceOutputQuestion");
    // Qt creates the informative label when this text is set, so the lookup by Qt's internal
    // object name has to come after it. If the name is not found, the box just keeps its usual
    // width.
    replaceQuestion_->setInformativeText(QString::fromStdString(question->message));
    // Wide enough for the sentence, without widening the icon's column as a style sheet would.
    if (auto* text = replaceQuestion_->findChild<QLabel*>("qt_msgbox_informativelabel"))
        text->setMinimumWidth(380);
    QPushButton* replace =
        replaceQuestion_->addButton(QString::fromStdString(question->confirm), QMessageBox::DestructiveRole);
    replace->setObjectName("replaceOutput");
    QPushButton* keep = replaceQuestion_->addButton(uiText("Cancel"), QMessageBox::RejectRole);
    keep->setObjectName("keepOutput");
    // Replacing is the answer that costs something: it is never the one Return gives.
    replaceQuestion_->setDefaultButton(keep);
    // Escape and closing the box count as keeping the output, so only a click on the replace
    // button goes on to the build.
    replaceQuestion_->setEscapeButton(keep);
    replaceQuestion_->setWindowModality(Qt::WindowModal);
    // The box deletes itself once closed, which is why the handler below clears the pointer to it.
    replaceQuestion_->setAttribute(Qt::WA_DeleteOnClose);
    connect(replaceQuestion_, &QMessageBox::finished, this, [this, replace] {
        const bool replacing = replaceQuestion_ && replaceQuestion_->clickedButton() == replace;
        // Cleared after the clicked button was read and before onConfirm_ runs, so a later
        // confirm() can ask again whatever the callback does.
        replaceQuestion_ = nullptr;
        if (replacing && onConfirm_)
            onConfirm_();
    });
    // open() returns at once; the answer arrives in the finished handler above.
    replaceQuestion_->open();
}

// Takes the place of QDialog's own reject() and does not call it, so Escape, Cancel and the
// window's close button all end in onCancel_, and the dialog stays open unless that callback hides
// it.
void BuildSummaryView::reject() {
    if (onCancel_)
        onCancel_();
}

// The text in the order it is shown, section titles included: a value reads "label: value", a
// finding "title — detail".
QStringList BuildSummaryView::shownLines() const {
    return lines_;
}

void BuildSummaryView::refresh() {
    // A layout item does not own its widget, so both are deleted. The labels go with their
    // section's box, and the closing stretch has no widget, where deleting null does nothing.
    while (QLayoutItem* item = sectionsLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    lines_.clear();
    const MainViewModel& vm = context_.vm();
    // The partition below keeps the order within both groups: sections A, F1, B, F2, with findings
    // in F1 and F2, come out as F1, F2, A, B.
    auto sections = buildSummarySections(vm);
    // What the validation found comes first: a blocking finding is what the user must see.
    std::stable_partition(sections.begin(), sections.end(), [](const SummarySection& section) {
        return std::any_of(section.lines.begin(), section.lines.end(),
                           [](const SummaryLine& line) { return line.kind == SummaryLine::Kind::finding; });
    });
    // One label column for every section, as wide as its longest label up to a limit; a longer
    // label wraps instead of being cut.
    const QFontMetrics labelMetrics(captionFont(font()));
    // Label widths are measured in the caption font, with 4 pixels to spare, and end up between
    // 140 and 220: a longest label of 100 pixels gives 140, one of 180 gives 184, and one of 260
    // gives 220 and wraps.
    int labelWidth = 140;
    for (const SummarySection& section : sections)
        for (const SummaryLine& line : section.lines)
            if (line.kind == SummaryLine::Kind::value)
                labelWidth = std::max(labelWidth, labelMetrics.horizontalAdvance(shownText(line.label)) + 4);
    labelWidth = std::min(labelWidth, 220);
    for (const SummarySection& section : sections) {
        auto* box = new QWidget(sections_);
        auto* grid = new QGridLayout(box);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setHorizontalSpacing(8);
        grid->setVerticalSpacing(4);
        // The same minimum in each section's grid lines the values up across sections; extra width
        // goes to the second column.
        grid->setColumnMinimumWidth(0, labelWidth);
        grid->setColumnStretch(1, 1);
        auto* header = new QLabel(shownText(section.title), box);
        QFont semibold = captionFont(header->font());
        semibold.setWeight(QFont::DemiBold);
        header->setFont(semibold);
        header->setForegroundRole(QPalette::PlaceholderText);
        grid->addWidget(header, 0, 0, 1, 2);
        lines_ << shownText(section.title);
        // Row 0 holds the header. A line takes one row whatever its kind, so the counter moves
        // once per line, after the switch.
        int at = 1;
        for (const SummaryLine& line : section.lines) {
            switch (line.kind) {
            case SummaryLine::Kind::value: {
                auto* label = new QLabel(shownText(line.label), box);
                label->setFont(captionFont(label->font()));
                label->setFixedWidth(labelWidth);
                label->setWordWrap(true);
                auto* value = new QLabel(shownText(line.value), box);
                value->setFont(captionFont(value->font()));
                value->setTextFormat(Qt::PlainText);
                value->setTextInteractionFlags(Qt::TextSelectableByMouse);
                value->setWordWrap(true);
                // Top alignment keeps the label beside the first line of a value that wraps.
                grid->addWidget(label, at, 0, Qt::AlignTop);
                grid->addWidget(value, at, 1);
                lines_ << shownText(line.label) + ": " + shownText(line.value);
                break;
            }
            case SummaryLine::Kind::note:
            case SummaryLine::Kind::warning: {
                auto* row = new QWidget(box);
                auto* layout = new QHBoxLayout(row);
                layout->setContentsMargins(0, 0, 0, 0);
                layout->setSpacing(6);
                auto* icon = new QLabel(row);
                icon->setPixmap(symbolIcon(line.kind == SummaryLine::Kind::note ? "info.circle"
                                                                                : "exclamationmark.triangle")
                                    .pixmap(12, 12));
                layout->addWidget(icon);
                layout->addWidget(colouredLabel(shownText(line.value), orange, row), 1);
                grid->addWidget(row, at, 0, 1, 2);
                lines_ << shownText(line.value);
                break;
            }
            case SummaryLine::Kind::package: {
                auto* label = new QLabel(shownText(line.value), box);
                label->setFont(captionFont(label->font()));
                label->setTextFormat(Qt::PlainText);
                label->setWordWrap(true); // a package that says why it is there

                grid->addWidget(label, at, 0, 1, 2);
                lines_ << shownText(line.value);
                break;
            }
            case SummaryLine::Kind::finding: {
                auto* row = new QWidget(box);
                row->setObjectName("finding");
                auto* layout = new QHBoxLayout(row);
                layout->setContentsMargins(0, 0, 0, 0);
                layout->setSpacing(6);
                auto* icon = new QLabel(row);
                icon->setObjectName(severitySymbol(line.severity));
                // The 12 pixel picture is centred in a fixed 14 pixels, so titles start at the
                // same place whichever symbol is shown.
                icon->setFixedWidth(14);
                icon->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
                icon->setPixmap(symbolIcon(severitySymbol(line.severity)).pixmap(12, 12));
                layout->addWidget(icon, 0, Qt::AlignTop);
                auto* words = new QVBoxLayout;
                words->setSpacing(1);
                auto* title = new QLabel(shownText(line.label), row);
                QFont medium = captionFont(title->font());
                medium.setWeight(QFont::Medium);
                title->setFont(medium);
                title->setTextFormat(Qt::PlainText);
                title->setWordWrap(true);
                auto* detail = new QLabel(shownText(line.value), row);
                // One step smaller than the title: from a 10 point font the title gets 9 and this
                // detail 8.
                detail->setFont(captionFont(detail->font(), 0.8));
                detail->setTextFormat(Qt::PlainText);
                detail->setWordWrap(true);
                detail->setForegroundRole(QPalette::PlaceholderText);
                words->addWidget(title);
                words->addWidget(detail);
                layout->addLayout(words, 1);
                grid->addWidget(row, at, 0, 1, 2);
                lines_ << shownText(line.label) + " — " + shownText(line.value);
                break;
            }
            }
            ++at;
        }
        sectionsLayout_->addWidget(box);
        // A widget made inside a sheet already shown stays hidden until a later turn of the event
        // loop, and the layout leaves hidden widgets out: measured now, the lines of a sheet
        // refreshed while open came to a few pixels. Shown at once, they count.
        if (isVisible())
            box->show();
    }
    // Takes up spare height so that the sections stay at the top; the next refresh removes it with
    // the other items.
    sectionsLayout_->addStretch(1);
    // One flag drives both: the hint shows exactly when Build is disabled.
    const bool errors = summaryHasErrors(vm.buildIssues());
    fixErrors_->setVisible(errors);
    build_->setEnabled(!errors);
    // Comes last because it measures the lines just built.
    fitToContent();
}

// Fixes the width first, since the height of wrapped text follows from it, then gives the lines
// the height they need as far as the screen allows.
void BuildSummaryView::fitToContent() {
    // With the limits set in the constructor, a hint of 400 becomes 480, 520 stays, and 700
    // becomes 600.
    const int width = std::clamp(sizeHint().width(), minimumWidth(), maximumWidth());
    const QMargins margins = layout()->contentsMargins();
    // What is left for the text: a 600 wide dialog with margins of 20 on both sides, a 16 wide bar
    // and no frame leaves 544.
    const int linesWidth = width - margins.left() - margins.right() -
                           scroll_->verticalScrollBar()->sizeHint().width() - 2 * scroll_->frameWidth();
    // Makes the layout take in the new sections now; otherwise the measurements below could rest
    // on its state from before the rebuild.
    sectionsLayout_->activate();
    const int lines = sections_->hasHeightForWidth() ? sections_->heightForWidth(linesWidth)
                                                     : sections_->sizeHint().height();
    // Everything but the lines: the margins, the title, the buttons and the spacing between them;
    // and room for the window's frame, which the screen's free area does not leave out.
    const int spacing = static_cast<QVBoxLayout*>(layout())->spacing();
    // Title, scroll area and button row have two gaps between them, hence twice the spacing. The
    // cast above holds because the constructor gave the dialog a QVBoxLayout.
    const int around = margins.top() + margins.bottom() + title_->sizeHint().height() +
                       std::max(build_->sizeHint().height(), fixErrors_->sizeHint().height()) + 2 * spacing;
    const int windowFrame = 60;
    // Without a screen, a height of 768 is assumed.
    const QScreen* shownOn = screen();
    const int screenHeight = shownOn ? shownOn->availableGeometry().height() : 768;
    // Lines of 900 on a screen of 800 with 150 around them get min(900, 800 - 60 - 150) = 590 and
    // scroll for the rest. On a very low screen the difference turns negative, and the outer max
    // makes it 0.
    const int linesHeight =
        std::max(0, std::min(lines + 2 * scroll_->frameWidth(), screenHeight - windowFrame - around));
    // As a minimum, this height also holds when the user drags the dialog smaller; a refresh with
    // fewer lines lowers it again.
    scroll_->setMinimumHeight(linesHeight);
    resize(width, around + linesHeight);
}

} // namespace Orvane
