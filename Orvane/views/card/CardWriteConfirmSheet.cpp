/*
 * Asks whether a card may be erased and passes the answer to a callback as true or false. The
 * constructor builds the whole sheet from the request: a header, a warning, three selectable
 * details and two buttons. It then fixes the height to the wrapped content. accept() and reject()
 * replace QDialog's own versions and do nothing but call the callback, so hiding the sheet is left
 * to its owner. detail() reads a shown value back by its label.
 */
#include "Orvane/views/card/CardWriteConfirmSheet.hpp"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

#include "Orvane/views/buildscreen/Symbols.hpp"
#include "Orvane/views/buildscreen/ViewText.hpp"
#include "fonts/FixedPitchFont.hpp"

namespace Orvane {

namespace {

// A value the user can select and copy, in a monospaced face, wrapping anywhere (a long path has
// no spaces to wrap at) and as tall as its text at the width it gets.
class DetailValue : public QTextEdit {
public:
    DetailValue(const QString& text, QWidget* parent) : QTextEdit(parent) {
        setReadOnly(true);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setFont(OrvaneFonts::fixedPitchFont());
        setPlainText(text);
        // The viewport and the style sheet both leave the background unpainted, so the rounded box
        // behind the values shows through.
        viewport()->setAutoFillBackground(false);
        setStyleSheet("QTextEdit { background: transparent; }");
        // A document has a margin by default; without it the measured height is that of the text
        // alone and the value lines up with its label.
        document()->setDocumentMargin(0);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // Layouts ask for heightForWidth() when the size policy says so, therefore the flag is
        // needed beside the override.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        // Measuring happens on a copy, because setting a text width on the live document would lay
        // out the visible text anew. The height is rounded up, so 33.2 becomes 34 and the last
        // line is not cut off; there is no scroll bar to reach it.
        std::unique_ptr<QTextDocument> measured(document()->clone());
        measured->setTextWidth(width);
        return int(std::ceil(measured->size().height()));
    }
    QSize sizeHint() const override { return {200, heightForWidth(200)}; }
    // Before the first layout there may be no useful width, so 200 stands in, as in sizeHint().
    QSize minimumSizeHint() const override { return {60, heightForWidth(width() > 0 ? width() : 200)}; }
};

QLabel* wrappingLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

} // namespace

CardWriteConfirmSheet::CardWriteConfirmSheet(CardWriteConfirmRequest request,
                                             std::function<void(bool)> onResolve, QWidget* parent)
    : QDialog(parent), request_(std::move(request)), onResolve_(std::move(onResolve)),
      erase_(new QPushButton(uiText("Erase and Write"), this)),
      cancel_(new QPushButton(uiText("Cancel"), this)) {
    setObjectName("cardWriteConfirmSheet");
    setWindowTitle(shownText(request_.title));
    setFixedWidth(460);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(18);

    // Header: the program's icon, "Orvane" and the question.
    auto* header = new QHBoxLayout;
    header->setSpacing(14);
    const QIcon appIcon = QApplication::windowIcon();
    // Without an application icon the label is left out, and the titles take the full width.
    if (!appIcon.isNull()) {
        auto* icon = new QLabel(this);
        icon->setObjectName("appIcon");
        icon->setPixmap(appIcon.pixmap(52, 52));
        header->addWidget(icon, 0, Qt::AlignVCenter);
    }
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* app = new QLabel(QStringLiteral("Orvane"), this);
    app->setFont(scaledFont(app->font(), 0.85));
    app->setForegroundRole(QPalette::PlaceholderText);
    titles->addWidget(app);
    auto* title = wrappingLabel(shownText(request_.title), this);
    title->setObjectName("sheetTitle");
    // The title comes from the request. Plain text keeps characters such as "<" as they are, where
    // QLabel would otherwise guess whether the text is markup. The warning below is a fixed text
    // with bold tags and asks for rich text instead.
    title->setTextFormat(Qt::PlainText);
    QFont headline = scaledFont(title->font(), 1.1);
    headline.setBold(true);
    title->setFont(headline);
    titles->addWidget(title);
    header->addLayout(titles, 1);
    column->addLayout(header);

    // The warning and what will be erased with what.
    auto* warning = new QHBoxLayout;
    warning->setSpacing(10);
    auto* symbol = new QLabel(this);
    symbol->setPixmap(symbolIcon("exclamationmark.triangle.fill").pixmap(24, 24));
    warning->addWidget(symbol, 0, Qt::AlignTop);
    auto* explanation = new QVBoxLayout;
    explanation->setSpacing(8);
    auto* text =
        wrappingLabel(uiText("This will <b>erase all data</b> on the card below and cannot be undone. "
                             "Make sure this is the right one."),
                      this);
    text->setObjectName("warningText");
    text->setTextFormat(Qt::RichText);
    explanation->addWidget(text);

    auto* details = new QFrame(this);
    details->setObjectName("details");
    QColor box = palette().color(QPalette::Base);
    // The style sheet takes the alpha as a number up to 255, so 0.6 goes in as 153. The colour
    // comes from the palette when the sheet is built and does not follow a later change of theme.
    box.setAlphaF(0.6);
    details->setStyleSheet(
        QStringLiteral("QFrame#details { background: rgba(%1, %2, %3, %4); border-radius: 8px; }")
            .arg(box.red())
            .arg(box.green())
            .arg(box.blue())
            .arg(box.alpha()));
    auto* rows = new QVBoxLayout(details);
    rows->setContentsMargins(10, 10, 10, 10);
    rows->setSpacing(3);
    // The dash is added together with the size, so a card without one shows its name alone.
    const QString card =
        shownText(request_.cardName) +
        (request_.cardSize.empty() ? QString() : QStringLiteral(" — ") + shownText(request_.cardSize));
    const std::pair<QString, QString> lines[] = {{uiText("Card"), card},
                                                 {uiText("Device"), shownText(request_.devNode)},
                                                 {uiText("Write"), shownText(request_.imageName)}};
    for (const auto& [label, value] : lines) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* name = new QLabel(label, details);
        name->setFont(scaledFont(name->font(), 0.85));
        name->setForegroundRole(QPalette::PlaceholderText);
        // One width for all the labels makes the values start at the same place.
        name->setFixedWidth(52);
        row->addWidget(name, 0, Qt::AlignTop);
        auto* shown = new DetailValue(value, details);
        // The label is already translated, so the object name depends on the user's language.
        // detail() builds the same name and must be given the label as it is shown.
        shown->setObjectName("detail" + label);
        row->addWidget(shown, 1);
        rows->addLayout(row);
    }
    explanation->addWidget(details);
    warning->addLayout(explanation, 1);
    column->addLayout(warning);

    // The answers.
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    cancel_->setObjectName("cancelErase");
    // In a dialog, a focused button with autoDefault takes over the default role. With it off,
    // Return keeps pressing the erase button set as default below, and Space presses Cancel when
    // that has the focus.
    cancel_->setAutoDefault(false);
    buttons->addWidget(cancel_);
    erase_->setObjectName("eraseAndWrite");
    erase_->setDefault(true);
    erase_->setStyleSheet("QPushButton#eraseAndWrite { background: #c62828; color: white; border: none; "
                          "border-radius: 5px; padding: 5px 14px; font-weight: bold; }"
                          "QPushButton#eraseAndWrite:pressed { background: #8e1c1c; }");
    buttons->addWidget(erase_);
    column->addLayout(buttons);

    connect(erase_, &QPushButton::clicked, this, &CardWriteConfirmSheet::accept);
    connect(cancel_, &QPushButton::clicked, this, &CardWriteConfirmSheet::reject);
    // As tall as its content at its width: the wrapped title, warning and values decide.
    column->activate();
    setFixedHeight(column->totalHeightForWidth(width()));
}

QString CardWriteConfirmSheet::detail(const QString& label) const {
    // The search covers nested children, which is needed as the values sit inside the details
    // frame. An unknown label gives an empty string.
    const auto* value = findChild<QTextEdit*>("detail" + label);
    return value ? value->toPlainText() : QString();
}

// Both answers leave the sheet open: the window closes it when the question is gone. Closing it
// any other way comes here too (QDialog's close answers through reject()).
void CardWriteConfirmSheet::accept() {
    // An empty callback is allowed and makes the answer do nothing. No answer is remembered, so
    // each further click calls the callback again until the owner closes the sheet.
    if (onResolve_)
        onResolve_(true);
}

void CardWriteConfirmSheet::reject() {
    if (onResolve_)
        onResolve_(false);
}

} // namespace Orvane
