/*
 * Presents a partition budget summary as four figures, a note on unused space and a list of layout
 * issues. The constructor lays out the widgets without values, and setSummary() fills them, so it
 * has to be called before the panel says anything useful. The panel computes no sizes itself: it
 * picks titles, colours and visibility from the summary. Its two buttons only run the functions
 * given to the constructor, and new figures appear when the owner passes in a new summary.
 */
#include "Orvane/views/buildscreen/PartitionBudgetPanel.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Orvane/views/buildscreen/SectionView.hpp"
#include "Orvane/views/buildscreen/Symbols.hpp"
#include "Orvane/views/buildscreen/ViewText.hpp"

namespace Orvane {

using BuildKit::IssueSeverity;
using BuildKit::PartitionLayoutIssue;

namespace {

// Builds one row: an icon whose shape and colour both tell the severity, then the title above the
// detail. The row belongs to `parent` until setSummary() deletes it.
QWidget* layoutIssueRow(const PartitionLayoutIssue& issue, QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setObjectName("layoutIssue");
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    auto* icon = new QLabel(row);
    icon->setFixedWidth(14);
    icon->setAlignment(Qt::AlignTop);
    switch (issue.severity) {
    case IssueSeverity::info:
        icon->setPixmap(tintedSymbol("info.circle.fill", accentColour()));
        break;
    case IssueSeverity::warning:
        icon->setPixmap(tintedSymbol("exclamationmark.triangle.fill", warningColour()));
        break;
    case IssueSeverity::error:
        icon->setPixmap(tintedSymbol("xmark.circle.fill", errorColour()));
        break;
    }
    // Aligned to the top so that the icon stays beside the first line of the title when the text
    // wraps.
    line->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QWidget(row);
    // The qualified name is needed because the new variable `column` is already in scope in its
    // own initialiser and hides the function.
    auto* column = Orvane::column(texts, 1);
    auto* title = new QLabel(shownText(issue.title), texts);
    title->setObjectName("issueTitle");
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    QFont font = scaledFont(title->font(), 0.85);
    font.setWeight(QFont::Medium);
    title->setFont(font);
    column->addWidget(title);
    column->addWidget(captionLabel(shownText(issue.detail), texts, "issueDetail", 0.8));
    line->addWidget(texts, 1);
    return row;
}

} // namespace

// Both functions are moved into the click handlers and called there without a check, so neither
// may be empty. Whatever they capture must live as long as the panel.
PartitionBudgetPanel::PartitionBudgetPanel(std::function<void()> fit, std::function<void()> useUnusedSpace,
                                           QWidget* parent)
    : QWidget(parent) {
    setObjectName("partitionBudget");
    auto* layout = column(this, 8);
    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(cardTitle(uiText("Partition budget"), this));
    titleRow->addStretch(1);
    fit_ = new QPushButton(uiText("Fit to budget"), this);
    fit_->setObjectName("fitToBudget");
    setTextColour(fit_, errorColour());
    QPalette p = fit_->palette();
    p.setColor(QPalette::ButtonText, errorColour());
    fit_->setPalette(p);
    connect(fit_, &QPushButton::clicked, this, [fit = std::move(fit)] { fit(); });
    titleRow->addWidget(fit_);
    layout->addLayout(titleRow);

    auto* stats = new QHBoxLayout;
    stats->setSpacing(10);
    usable_ = makeStat("budget.usable");
    fixed_ = makeStat("budget.fixed");
    remainder_ = makeStat("budget.remainder");
    fat_ = makeStat("budget.fat");
    // Adding the cells through pointers to the members keeps them in this order from left to
    // right; the stretch after them keeps them together at the left.
    for (Stat* s : {&usable_, &fixed_, &remainder_, &fat_})
        stats->addWidget(s->cell);
    stats->addStretch(1);
    layout->addLayout(stats);

    // Space the other partitions leave, which the build adds to the last one: said, with the one
    // step that makes the editor show the size the last partition gets.
    unused_ = new QWidget(this);
    unused_->setObjectName("unusedSpace");
    auto* unusedRow = new QHBoxLayout(unused_);
    unusedRow->setContentsMargins(0, 0, 0, 0);
    unusedRow->setSpacing(8);
    unusedNote_ = new SymbolNote("info.circle", {}, unused_, "unusedSpaceNote");
    unusedRow->addWidget(unusedNote_, 1);
    auto* useRemaining = new QPushButton(uiText("Use remaining"), unused_);
    useRemaining->setObjectName("useUnusedSpace");
    useRemaining->setToolTip(
        uiText("Marks the last partition as taking the remaining space, so its size here is the one the "
               "build gives it."));
    connect(useRemaining, &QPushButton::clicked, this, [use = std::move(useUnusedSpace)] { use(); });
    unusedRow->addWidget(useRemaining);
    layout->addWidget(unused_);

    issues_ = new QWidget(this);
    issues_->setObjectName("layoutIssues");
    issueRows_ = column(issues_, 6);
    layout->addWidget(issues_);
}

// Creates the cell with its two labels still without text. The returned struct holds plain
// pointers; the widgets themselves belong to the panel through their parent.
PartitionBudgetPanel::Stat PartitionBudgetPanel::makeStat(const char* objectName) {
    Stat s;
    s.cell = new QWidget(this);
    s.cell->setObjectName(objectName);
    auto* c = column(s.cell, 2);
    s.title = new QLabel(s.cell);
    s.title->setObjectName("statTitle");
    s.title->setFont(scaledFont(s.title->font(), 0.78));
    s.value = new QLabel(s.cell);
    s.value->setObjectName("statValue");
    QFont font = scaledFont(s.value->font(), 0.85);
    font.setWeight(QFont::Medium);
    s.value->setFont(font);
    c->addWidget(s.title);
    c->addWidget(s.value);
    return s;
}

// Turns a number into text for the overload below, so 512 is shown as "512 MiB".
void PartitionBudgetPanel::setStat(Stat& stat, const QString& title, int64_t mib,
                                   const std::optional<QColor>& colour) {
    setStat(stat, title, QString::number(mib) + " MiB", colour);
}

// A given colour applies to both title and value. Without one the title takes the muted
// placeholder colour and the value the normal text colour. Setting the colours on each call also
// clears a red or a warning colour left by an earlier summary.
void PartitionBudgetPanel::setStat(Stat& stat, const QString& title, const QString& value,
                                   const std::optional<QColor>& colour) {
    setLabelText(stat.title, title);
    setLabelText(stat.value, value);
    const QColor titleColour = colour.value_or(palette().color(QPalette::PlaceholderText));
    const QColor valueColour = colour.value_or(palette().color(QPalette::WindowText));
    setTextColour(stat.title, titleColour);
    setTextColour(stat.value, valueColour);
}

// The figures are updated on every call, the issue rows only when the issues differ. The fit
// button is shown only while the layout is over budget.
void PartitionBudgetPanel::setSummary(const PartitionBudgetSummary& s, bool isPiStorm) {
    setShown(fit_, s.isOverBudget);
    setStat(usable_, uiText("Usable RDB"), s.usableRdbMiB, std::nullopt);
    setStat(fixed_, uiText("Fixed"), s.fixedMiB,
            s.isOverBudget ? std::optional(errorColour()) : std::nullopt);
    // The third figure has two meanings. Over budget it shows the excess, as text the summary has
    // already formatted, in the same error colour as the fixed figure. Otherwise it shows the
    // unallocated MiB under the summary's own title, coloured as a warning only when the remainder
    // is short.
    if (s.isOverBudget)
        setStat(remainder_, uiText("Over by"), s.overBudgetText, errorColour());
    else
        setStat(remainder_, s.remainderTitle, s.unallocatedMiB,
                s.remainderIsShort() ? std::optional(warningColour()) : std::nullopt);
    setShown(fat_.cell, isPiStorm);
    // The note's text is replaced only when there is unused space; an old text may stay in the
    // label, but its row is hidden.
    setShown(unused_, s.unusedSpace.has_value());
    if (s.unusedSpace)
        unusedNote_->setText(s.unusedSpace->note);
    setStat(fat_, uiText("Effective FAT"), s.effectiveFatMiB, std::nullopt);

    // The flag matters for a first summary without issues: it equals the empty `shownIssues_`, and
    // without the flag the function would return here and never add the "valid" line.
    if (shownOnce_ && s.issues == shownIssues_)
        return;
    shownOnce_ = true;
    shownIssues_ = s.issues;
    // Taking an item out of the layout leaves its widget alive under `issues_`, so the widget and
    // the item are each deleted. This also removes an earlier "valid" line.
    while (QLayoutItem* item = issueRows_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const auto& issue : s.issues)
        issueRows_->addWidget(layoutIssueRow(issue, issues_));
    // An empty list gets a line of its own, so that a layout without issues is confirmed instead
    // of leaving a blank space.
    if (s.issues.empty()) {
        auto* valid = new SymbolNote("checkmark.circle.fill", uiText("Partition layout is valid."), issues_,
                                     "layoutValid");
        issueRows_->addWidget(valid);
    }
}

} // namespace Orvane
