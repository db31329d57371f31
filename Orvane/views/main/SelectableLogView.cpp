/*
 * Shows a BuildLog as selectable text and keeps the two in step. Each revisionChanged of the log
 * runs refresh(), which compares the generation and the number of chunks it showed last with those
 * of the log, then appends the missing chunks or replaces the whole text. The scroll position is
 * read before the text changes and decides afterwards whether the view goes to the end. A find
 * bar, hidden until the Find shortcut, searches the text from the cursor on.
 */
#include "Orvane/views/main/SelectableLogView.hpp"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

#include "Orvane/core/run/BuildLog.hpp"
#include "Orvane/views/buildscreen/ViewText.hpp"
#include "buildkit/model/Localization.hpp"
#include "fonts/FixedPitchFont.hpp"

namespace Orvane {

namespace {

// Joins the chunks from index `from` on with a line break between two and none in front: "a", "b",
// "c" from 1 gives "b", a line break, "c".
QString joined(const std::vector<std::string>& chunks, size_t from) {
    QString text;
    for (size_t i = from; i < chunks.size(); ++i) {
        if (i > from)
            text += '\n';
        text += QString::fromUtf8(chunks[i].data(), qsizetype(chunks[i].size()));
    }
    return text;
}

} // namespace

SelectableLogView::SelectableLogView(BuildLog& log, QWidget* parent)
    : QWidget(parent), log_(log), text_(new QPlainTextEdit(this)), findBar_(new QWidget(this)),
      findField_(new QLineEdit(findBar_)) {
    setObjectName("selectableLogView");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    text_->setObjectName("logText");
    text_->setReadOnly(true);
    text_->setUndoRedoEnabled(false);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    text_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text_->setFrameShape(QFrame::NoFrame);
    QFont font = OrvaneFonts::fixedPitchFont();
    font.setPointSizeF(QFontDatabase::systemFont(QFontDatabase::GeneralFont).pointSizeF() * 0.85);
    // Set before the first refresh(), which measures lines with this font and hands it to
    // withSymbolsTheFontHas().
    text_->setFont(font);
    text_->document()->setDocumentMargin(6);
    text_->viewport()->setAutoFillBackground(false);
    text_->setStyleSheet("QPlainTextEdit#logText { background: transparent; }");
    column->addWidget(text_, 1);

    findBar_->setObjectName("logFindBar");
    auto* findRow = new QHBoxLayout(findBar_);
    findRow->setContentsMargins(6, 4, 6, 4);
    findField_->setObjectName("logFindField");
    findField_->setPlaceholderText(QString::fromStdString(BuildKit::localized("Find in log")));
    findRow->addWidget(findField_, 1);
    auto* previous = new QPushButton("◀", findBar_);
    auto* next = new QPushButton("▶", findBar_);
    auto* done = new QPushButton(QString::fromStdString(BuildKit::localized("Done")), findBar_);
    for (auto* button : {previous, next})
        button->setMaximumWidth(32);
    findRow->addWidget(previous);
    findRow->addWidget(next);
    findRow->addWidget(done);
    findBar_->hide();
    column->addWidget(findBar_);
    connect(findField_, &QLineEdit::returnPressed, this, [this] { find(false); });
    connect(next, &QPushButton::clicked, this, [this] { find(false); });
    connect(previous, &QPushButton::clicked, this, [this] { find(true); });
    connect(done, &QPushButton::clicked, findBar_, &QWidget::hide);
    // Works while the keyboard focus is in this view or a child of it, so other views of the
    // window can use the same keys.
    auto* shortcut =
        new QShortcut(QKeySequence::Find, this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] {
        findBar_->show();
        findField_->setFocus();
        findField_->selectAll();
    });

    connect(&log_, &BuildLog::revisionChanged, this, &SelectableLogView::refresh);
    refresh();
}

void SelectableLogView::setFollowLog(bool follow) {
    if (follow == followLog_)
        return;
    followLog_ = follow;
    refresh();
}

QString SelectableLogView::text() const {
    return text_->toPlainText();
}

bool SelectableLogView::isAtEnd() const {
    const QScrollBar* bar = text_->verticalScrollBar();
    // Text that fits without scrolling has value and maximum both 0, which counts as at the end.
    return bar->value() >= bar->maximum();
}

void SelectableLogView::refresh() {
    // Where the user was before the text changes, so following reflects their place, not the
    // new length. The plain-text view scrolls by lines; a line is fontMetrics().lineSpacing().
    const QScrollBar* bar = text_->verticalScrollBar();
    // With a line spacing of 15, three lines from the end give 45, which is below nearEndPoints
    // (60) and scrolls along; four lines give 60, which does not.
    const double fromEnd = double(bar->maximum() - bar->value()) * text_->fontMetrics().lineSpacing();
    const auto& chunks = log_.chunks();
    // Relies on the log growing only at its end within a generation: a shown chunk altered in
    // place would not be drawn again.
    if (generation_ == log_.generation()) {
        if (size_t(shownChunks_) < chunks.size()) {
            // A new block is separated from the text before it by one line break.
            text_->appendPlainText(
                withSymbolsTheFontHas(joined(chunks, size_t(shownChunks_)), text_->font()));
            shownChunks_ = int64_t(chunks.size());
        }
    } else {
        text_->setPlainText(withSymbolsTheFontHas(joined(chunks, 0), text_->font()));
        generation_ = log_.generation();
        shownChunks_ = int64_t(chunks.size());
    }
    if (followLog_ || fromEnd < nearEndPoints)
        text_->verticalScrollBar()->setValue(text_->verticalScrollBar()->maximum());
}

void SelectableLogView::find(bool backwards) {
    const QString needle = findField_->text();
    if (needle.isEmpty())
        return;
    const QTextDocument::FindFlags flags =
        backwards ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    // Starts from the cursor, which stands on the last match, so each call goes one match further.
    // Letter case is ignored, as no case flag is given.
    if (!text_->find(needle, flags)) {
        // Wrap around once.
        QTextCursor cursor = text_->textCursor();
        cursor.movePosition(backwards ? QTextCursor::End : QTextCursor::Start);
        text_->setTextCursor(cursor);
        // A text found nowhere leaves the cursor at that end with nothing selected.
        text_->find(needle, flags);
    }
}

} // namespace Orvane
