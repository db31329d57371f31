/*
 * Supplies the tinted frames, the copyable value box, the number texts and the colour arithmetic
 * that sections share. The frames get their look from style sheet rules tied to an object name, so
 * the name is set before the rule is made. The value box keeps the value apart from what its label
 * shows: setValue() stores it, elide() derives the shortened text from it again after each resize,
 * and copying reads the stored value. For label colours, labelColourOn() first blends with
 * seenColour() and then compares contrastRatio() for white and black.
 */
#include "Orvane/views/buildscreen/SectionComponents.hpp"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPalette>
#include <QVBoxLayout>

#include <cmath>

namespace Orvane {

namespace {

// Taking the text colour makes the tint darken a light window and lighten a dark one.
QColor cardTint(const QPalette& palette) {
    QColor tint = palette.color(QPalette::WindowText);
    tint.setAlphaF(0.05);
    return tint;
}

QString rgba(const QColor& c) {
    return QString("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

} // namespace

void shapeAsCard(QFrame* frame) {
    frame->setFrameShape(QFrame::NoFrame);
    frame->setAutoFillBackground(false);
    // The object name becomes part of the selector, which keeps the background off the labels
    // inside, since QLabel is a QFrame too. Without a name the rule would match no frame.
    frame->setStyleSheet(QString("QFrame#%1 { background-color: %2; border-radius: 12px; }")
                             .arg(frame->objectName(), rgba(cardTint(frame->palette()))));
}

QFrame* sectionCard(const QString& title, QWidget* content, QWidget* parent) {
    auto* card = new QFrame(parent);
    card->setObjectName("sectionCard");
    shapeAsCard(card);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);
    auto* heading = new QLabel(title, card);
    heading->setObjectName("sectionCardTitle");
    QFont font = heading->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.1);
    heading->setFont(font);
    column->addWidget(heading);
    // Null content is allowed and gives a card with only its title.
    if (content)
        column->addWidget(content);
    // The card may widen but not grow taller than its contents ask for, so spare height goes
    // elsewhere in the layout.
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    return card;
}

QFrame* sectionPanel(QWidget* content, QWidget* parent) {
    auto* panel = new QFrame(parent);
    panel->setObjectName("sectionPanel");
    panel->setStyleSheet(QString("QFrame#sectionPanel { background-color: %1; border-radius: 8px; }")
                             .arg(rgba(panelTint(panel->palette()))));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);
    if (content)
        column->addWidget(content);
    return panel;
}

SelectableValueBox::SelectableValueBox(const QString& title, const std::optional<QString>& value,
                                       const QString& placeholder, QWidget* parent)
    : QFrame(parent), valueLabel_(new QLabel(this)), placeholder_(placeholder) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    // An empty title adds no caption, and the box is then just the value.
    if (!title.isEmpty()) {
        auto* caption = new QLabel(title, this);
        caption->setObjectName("valueBoxTitle");
        QFont small = caption->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        caption->setFont(small);
        caption->setForegroundRole(QPalette::PlaceholderText);
        column->addWidget(caption);
    }
    valueLabel_->setObjectName("valueBoxValue");
    // A value that looks like markup is shown letter by letter instead of being formatted.
    valueLabel_->setTextFormat(Qt::PlainText);
    valueLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The 6 above and 6 below are the 12 added to the font height for the minimum height, so the
    // two change together.
    valueLabel_->setContentsMargins(8, 6, 8, 6);
    // The label's own text width is ignored; otherwise a long value would widen the box instead of
    // being shortened to fit it.
    valueLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // Same height with or without text.
    valueLabel_->setMinimumHeight(valueLabel_->fontMetrics().height() + 12);
    valueLabel_->setAutoFillBackground(false);
    QColor box = palette().color(QPalette::Base);
    box.setAlphaF(0.7);
    valueLabel_->setStyleSheet(QString("QLabel#valueBoxValue { background-color: rgba(%1,%2,%3,%4); "
                                       "border-radius: 6px; }")
                                   .arg(box.red())
                                   .arg(box.green())
                                   .arg(box.blue())
                                   .arg(box.alpha()));
    column->addWidget(valueLabel_);
    // The label holds the shortened text: copying takes the whole value instead.
    valueLabel_->installEventFilter(this);
    // Replaces the label's built-in menu, whose copy command would take the shortened text.
    valueLabel_->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* copy = new QAction(QObject::tr("Copy"), valueLabel_);
    copy->setObjectName("copyValue");
    connect(copy, &QAction::triggered, this, &SelectableValueBox::copyWhole);
    valueLabel_->addAction(copy);
    setValue(value);
}

bool SelectableValueBox::eventFilter(QObject* watched, QEvent* event) {
    // The event type is tested before the cast, which is valid only for key events. Returning true
    // keeps the label from handling the shortcut and copying its shortened selection; even with
    // part of the text selected, the whole value is copied.
    if (watched == valueLabel_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
        copyWhole();
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

void SelectableValueBox::copyWhole() const {
    // Without a value the clipboard keeps its contents; the placeholder is not copied.
    if (value_)
        QApplication::clipboard()->setText(*value_);
}

void SelectableValueBox::setValue(const std::optional<QString>& value) {
    // An empty string still counts as a value: it shows as an empty box, not as the placeholder,
    // and copying it is allowed.
    value_ = value;
    full_ = value ? *value : placeholder_;
    valueLabel_->setForegroundRole(value ? QPalette::WindowText : QPalette::PlaceholderText);
    valueLabel_->setToolTip(value ? *value : QString());
    elide();
}

void SelectableValueBox::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    elide();
}

void SelectableValueBox::elide() {
    // Starts from the full text each time, so a box that grows again regains the letters it had
    // lost. The pair \r\n is replaced first, or one line break would show as two marks.
    QString shown = full_;
    shown.replace(QLatin1String("\r\n"), QStringLiteral("\u23CE"))
        .replace('\n', QChar(0x23CE))
        .replace('\r', QChar(0x23CE));
    // The margins of 8 on both sides are already taken off: a label 200 wide leaves 184. With no
    // room at all, the text is set unshortened until a resize provides some.
    const int room = std::max(0, valueLabel_->contentsRect().width());
    valueLabel_->setText(room > 0 ? valueLabel_->fontMetrics().elidedText(shown, Qt::ElideMiddle, room)
                                  : shown);
}

SelectableValueBox* selectableValueBox(const QString& title, const std::optional<QString>& value,
                                       const QString& placeholder, QWidget* parent) {
    return new SelectableValueBox(title, value, placeholder, parent);
}

QString WholeNumberFormat::format(int64_t value) const {
    // The cast picks one overload of toString(), as int64_t is not the same type as qlonglong on
    // every platform.
    return QLocale().toString(static_cast<qlonglong>(value));
}

std::optional<int64_t> WholeNumberFormat::parse(const QString& text) const {
    bool ok = false;
    // ok turns false for empty text, for other text that is no whole number and for one beyond 64
    // bits. A US English locale reads " 1,024 " as 1024, while -5 parses but is refused below.
    const qlonglong value = QLocale().toLongLong(text.trimmed(), &ok);
    if (!ok || value < 0)
        return std::nullopt;
    return value;
}

const WholeNumberFormat& wholeNumberFormat() {
    static const WholeNumberFormat format;
    return format;
}

const std::array<QColor, 8>& partitionPalette() {
    // The order matters, as partitions take colours by position: position 9 gives 9 mod 8 = 1,
    // green.
    static const std::array<QColor, 8> colours{
        QColor(255, 149, 0),  // orange
        QColor(52, 199, 89),  // green
        QColor(175, 82, 222), // purple
        QColor(50, 173, 230), // cyan
        QColor(255, 45, 85),  // pink
        QColor(255, 204, 0),  // yellow
        QColor(48, 176, 199), // teal
        QColor(88, 86, 214),  // indigo
    };
    return colours;
}

namespace {

// The relative luminance of an sRGB colour.
double luminance(const QColor& colour) {
    // Undoes the sRGB curve so that the channels can be added as amounts of light: a channel of
    // 0.5 counts as about 0.214.
    const auto linear = [](double c) {
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    // The weights add up to 1, so black gives 0 and white gives 1.
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
           0.0722 * linear(colour.blueF());
}

} // namespace

double contrastRatio(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    // The lighter colour goes on top, so the order of the arguments does not matter. The 0.05
    // keeps the divisor above zero: white and black give 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor seenColour(const QColor& fill, const QColor& under) {
    const double alpha = fill.alphaF();
    // Each channel is mixed by the fill's alpha, and the result is opaque: black at 6 % over white
    // gives 0.94 in each channel.
    return QColor::fromRgbF(float(fill.redF() * alpha + under.redF() * (1 - alpha)),
                            float(fill.greenF() * alpha + under.greenF() * (1 - alpha)),
                            float(fill.blueF() * alpha + under.blueF() * (1 - alpha)));
}

QColor labelColourOn(const QColor& fill, const QColor& under) {
    const QColor seen = seenColour(fill, under);
    const QColor white(Qt::white), black(Qt::black);
    // A tie goes to white. Opaque orange from the palette has a contrast of about 2.2 with white
    // and 9.6 with black, so its label is black.
    return contrastRatio(white, seen) >= contrastRatio(black, seen) ? white : black;
}

// Slightly stronger than the 5 % that cardTint() uses for cards.
QColor panelTint(const QPalette& palette) {
    QColor tint = palette.color(QPalette::WindowText);
    tint.setAlphaF(0.06);
    return tint;
}

} // namespace Orvane
