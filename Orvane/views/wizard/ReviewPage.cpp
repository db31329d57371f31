// The review page: the choices in one summary, whether inputs are still missing, and the errors
// and warnings the build validator found.

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "Orvane/core/buildscreen/BuildScreenContext.hpp"
#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "Orvane/core/wizard/GuidedBuild.hpp"
#include "Orvane/core/wizard/GuidedReview.hpp"
#include "Orvane/views/buildscreen/Symbols.hpp"
#include "Orvane/views/buildscreen/ViewText.hpp"
#include "Orvane/views/wizard/WizardBlocks.hpp"
#include "Orvane/views/wizard/WizardPages.hpp"

namespace Orvane {

using namespace BuildKit;

namespace {

// Shows the state of the guided build and changes none of it. refresh() rebuilds the summary grid
// and the issue list separately, each only when its data differs from the copy last shown.
class ReviewPage : public GuidedPage {
public:
    ReviewPage(GuidedBuild& guided, QWidget* parent) : GuidedPage(guided, parent) {
        setObjectName("page.review");
        addHeader(uiText("Review & build"), uiText("Check your choices below, then build. You'll get a final "
                                                   "confirmation before anything is written."));
        QVBoxLayout* summary = nullptr;
        column()->addWidget(insetPanel(this, &summary, "reviewSummary"));
        // The grid layout sits on a widget of its own, which refresh() gets back with
        // parentWidget() to use as the parent of new labels.
        auto* grid = new QWidget(this);
        rows_ = new QGridLayout(grid);
        rows_->setContentsMargins(0, 0, 0, 0);
        rows_->setHorizontalSpacing(10);
        rows_->setVerticalSpacing(6);
        rows_->setColumnMinimumWidth(0, 120);
        rows_->setColumnStretch(1, 1);
        summary->addWidget(grid);
        missing_ =
            new SymbolNote("exclamationmark.triangle.fill",
                           uiText("Some required inputs are still missing — go back and complete the earlier "
                                  "steps."),
                           this, "review.missingInputs");
        missing_->setColour(warningColour());
        column()->addWidget(missing_);
        QVBoxLayout* issues = nullptr;
        issuesPanel_ = insetPanel(this, &issues, "reviewIssues");
        issues_ = issues;
        column()->addWidget(issuesPanel_);
        column()->addStretch(1);
        // A change to the review issues has its own signal, which redraws the page as well.
        connect(&guided, &GuidedBuild::reviewIssuesChanged, this, [this] { refresh(); });
        follow();
    }

    void refresh() override {
        const auto rows = GuidedReview::reviewRows(vm(), guided().sizePreset());
        // Rebuilding deletes the labels, and with them a text selection the user may have made in
        // a value, so equal rows are left alone. The first pass starts with an empty shownRows_,
        // which matches the empty grid.
        if (rows != shownRows_) {
            shownRows_ = rows;
            // takeAt() gives up the layout item but does not delete it or its widget, so both are
            // deleted here, the widget first because it is reached through the item. The loop ends
            // when takeAt() returns null.
            while (QLayoutItem* item = rows_->takeAt(0)) {
                delete item->widget();
                delete item;
            }
            for (size_t i = 0; i < rows.size(); ++i) {
                auto* label = new QLabel(QString::fromStdString(rows[i].label), rows_->parentWidget());
                label->setFont(scaledFont(label->font(), 0.95));
                label->setForegroundRole(QPalette::PlaceholderText);
                auto* value = new QLabel(QString::fromStdString(rows[i].value), rows_->parentWidget());
                value->setObjectName(QString::fromStdString("review.value." + rows[i].label));
                // Values are shown literally; without this, angle brackets in a value could switch
                // the label to rich text.
                value->setTextFormat(Qt::PlainText);
                value->setWordWrap(true);
                value->setFont(scaledFont(value->font(), 0.95));
                value->setTextInteractionFlags(Qt::TextSelectableByMouse);
                rows_->addWidget(label, int(i), 0, Qt::AlignTop);
                rows_->addWidget(value, int(i), 1, Qt::AlignTop);
            }
        }
        const auto listed = guided().listedIssues();
        // The general note is a fallback: it appears only when the build is not ready and no error
        // is listed.
        setShown(missing_, !guided().hasListedError() && !guided().isReady());
        // Same scheme as the rows above. issues_ holds nothing but issue rows, so it can be
        // emptied completely.
        if (listed != shownIssues_) {
            shownIssues_ = listed;
            while (QLayoutItem* item = issues_->takeAt(0)) {
                delete item->widget();
                delete item;
            }
            for (const auto& issue : listed)
                issues_->addWidget(issueRow(issue));
        }
        // Runs even when the list is unchanged: on a first refresh without issues both lists are
        // empty, and the panel still has to be hidden.
        setShown(issuesPanel_, !listed.empty());
    }

private:
    // Severities other than error get the warning name, symbol and colour. The labels are children
    // of the row, so deleting the row in refresh() removes them too.
    QWidget* issueRow(const BuildIssue& issue) {
        auto* row = new QWidget(issuesPanel_);
        row->setObjectName(issue.severity == IssueSeverity::error ? "review.error" : "review.warning");
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        auto* mark = new QLabel(row);
        mark->setPixmap(issue.severity == IssueSeverity::error
                            ? tintedSymbol("xmark.circle.fill", errorColour(), 15)
                            : tintedSymbol("exclamationmark.triangle.fill", warningColour(), 15));
        line->addWidget(mark, 0, Qt::AlignTop);
        auto* text = new QVBoxLayout;
        text->setSpacing(1);
        auto* title = new QLabel(QString::fromStdString(issue.title), row);
        title->setObjectName("issueTitle");
        title->setTextFormat(Qt::PlainText);
        QFont font = scaledFont(title->font(), 0.95);
        font.setWeight(QFont::Medium);
        title->setFont(font);
        title->setWordWrap(true);
        text->addWidget(title);
        auto* detail = new QLabel(QString::fromStdString(issue.detail), row);
        detail->setObjectName("issueDetail");
        detail->setTextFormat(Qt::PlainText);
        detail->setWordWrap(true);
        detail->setFont(scaledFont(detail->font(), 0.85));
        detail->setForegroundRole(QPalette::PlaceholderText);
        text->addWidget(detail);
        line->addLayout(text, 1);
        return row;
    }

    QGridLayout* rows_;
    SymbolNote* missing_;
    QFrame* issuesPanel_;
    QVBoxLayout* issues_;
    // What the grid and the issue list show now, kept only for the comparisons in refresh().
    std::vector<GuidedReview::SummaryRow> shownRows_;
    std::vector<BuildIssue> shownIssues_;
};

} // namespace

// The returned page belongs to parent, or to the caller if parent is null.
QWidget* makeReviewPage(GuidedBuild& guided, QWidget* parent) {
    return new ReviewPage(guided, parent);
}

} // namespace Orvane
