/*
 * Builds the styled blocks that the wizard pages are put together from, and the page base class
 * that stacks them. Subtitles, tips and notes pass through boldMarkup(), which turns ** pairs into
 * bold HTML for rich text labels. Symbols pass through wizardSymbol(), which draws some itself and
 * leaves the rest to tintedSymbol(). Panels and boxes share one rounded frame helper. OptionCard
 * restyles itself when its selected state changes, and GuidedPage sets up one column that a page
 * fills from header to tip.
 */
#include "Orvane/views/wizard/WizardBlocks.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "Orvane/core/wizard/GuidedBuild.hpp"
#include "Orvane/views/buildscreen/SectionComponents.hpp"
#include "Orvane/views/buildscreen/Symbols.hpp"
#include "Orvane/views/buildscreen/ViewText.hpp"

namespace Orvane {

namespace {

// Alpha is written as 0 to 255, as alpha() gives it, and not as a fraction: half-transparent white
// becomes rgba(255,255,255,128).
QString cssColour(const QColor& c) {
    return QString("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// Replaces the alpha instead of multiplying it. The colour is a copy, so the caller's stays as it
// was.
QColor withAlpha(QColor colour, double alpha) {
    colour.setAlphaF(alpha);
    return colour;
}

// A frame named `name` with a rounded background of `fill`.
QFrame* roundedFrame(QWidget* parent, const char* name, const QColor& fill, int radius) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(name);
    // The selector names this one frame. QLabel derives from QFrame, so a bare QFrame rule would
    // also give the labels inside a background. name becomes a stylesheet id and must be a plain
    // word, since a dot in it would be read as a class selector.
    frame->setStyleSheet(QString("QFrame#%1 { background-color: %2; border-radius: %3px; }")
                             .arg(name, cssColour(fill))
                             .arg(radius));
    return frame;
}

QLabel* symbolLabel(const std::string& name, const QColor& colour, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(wizardSymbol(name, colour, size));
    label->setFixedSize(size, size);
    return label;
}

} // namespace

// After splitting at **, parts with an odd index stood behind an opening mark. "Pick **Back** now"
// gives three parts, and part 1 becomes bold. In "a **b" part 1 is also the last, so no closing
// mark followed and its ** is put back. The result is HTML and needs a rich text label.
QString boldMarkup(const QString& text) {
    const QStringList parts = text.split("**");
    QString html;
    for (int i = 0; i < parts.size(); ++i) {
        // Escaped before the tags are added, so the only tags in the result are the bold ones made
        // here.
        const QString escaped = parts[i].toHtmlEscaped();
        // An unpaired ** stays as written.
        if (i % 2 == 1 && i + 1 < parts.size())
            html += "<b>" + escaped + "</b>";
        else
            html += (i % 2 == 1 ? QString("**") : QString()) + escaped;
    }
    return html;
}

QColor secondaryColour(const QPalette& palette) {
    return palette.color(QPalette::PlaceholderText);
}

QPixmap wizardSymbol(const std::string& name, const QColor& colour, int size) {
    // Names drawn below. The last branch has no test of its own, so a name added here without a
    // branch would come out as memorychip.
    const bool own = name == "lightbulb" || name == "circle" || name == "square" ||
                     name == "checkmark.square.fill" || name == "memorychip";
    if (!own)
        return tintedSymbol(name, colour, size);
    // Drawn at double density: a size of 28 makes 56 by 56 real pixels.
    QPixmap picture(size * 2, size * 2);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    // The shapes use a 32 by 32 grid whatever the size. For size 28 the factor is 56 / 32 = 1.75.
    painter.scale(size * 2 / 32.0, size * 2 / 32.0);
    QPen pen(colour, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    if (name == "lightbulb") {
        painter.drawEllipse(QRectF(8, 3, 16, 16));
        painter.drawLine(QPointF(12, 18), QPointF(13, 23));
        painter.drawLine(QPointF(20, 18), QPointF(19, 23));
        painter.drawLine(QPointF(12, 25), QPointF(20, 25));
        painter.drawLine(QPointF(13, 28.5), QPointF(19, 28.5));
    } else if (name == "circle") {
        painter.drawEllipse(QRectF(4, 4, 24, 24));
    } else if (name == "square") {
        painter.drawRoundedRect(QRectF(5, 5, 22, 22), 5, 5);
    } else if (name == "checkmark.square.fill") {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawRoundedRect(QRectF(4, 4, 24, 24), 5, 5);
        painter.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPolyline(QPolygonF({QPointF(10, 16.5), QPointF(14.5, 21), QPointF(22.5, 11)}));
    } else { // memorychip
        painter.drawRoundedRect(QRectF(8, 8, 16, 16), 2, 2);
        for (int i = 0; i < 3; ++i) {
            // Pins sit at 11, 16 and 21, centred on the middle of the chip body, which spans 8 to
            // 24.
            const double at = 11 + i * 5;
            painter.drawLine(QPointF(at, 3), QPointF(at, 8));
            painter.drawLine(QPointF(at, 24), QPointF(at, 29));
            painter.drawLine(QPointF(3, at), QPointF(8, at));
            painter.drawLine(QPointF(24, at), QPointF(29, at));
        }
    }
    painter.end();
    // Set after painting, because a ratio of 2 on the pixmap would make the painter scale by 2
    // once more. With it the 56 pixels are laid out as 28.
    picture.setDevicePixelRatio(2);
    return picture;
}

QWidget* stepHeader(const QString& title, const QString& subtitle, QWidget* parent) {
    auto* header = new QWidget(parent);
    header->setObjectName("stepHeader");
    auto* stack = new QVBoxLayout(header);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    auto* heading = new QLabel(title, header);
    heading->setObjectName("stepTitle");
    heading->setTextFormat(Qt::PlainText);
    QFont font = scaledFont(heading->font(), 1.45);
    font.setWeight(QFont::DemiBold);
    heading->setFont(font);
    stack->addWidget(heading);
    auto* sub = new QLabel(boldMarkup(subtitle), header);
    sub->setObjectName("stepSubtitle");
    sub->setTextFormat(Qt::RichText);
    sub->setWordWrap(true);
    sub->setFont(scaledFont(sub->font(), 0.95));
    sub->setForegroundRole(QPalette::PlaceholderText);
    stack->addWidget(sub);
    return header;
}

QWidget* tipBox(const QString& text, QWidget* parent) {
    QFrame* box = roundedFrame(parent, "tipBox", QColor(255, 204, 0, 20), 8);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(8);
    row->setAlignment(Qt::AlignTop);
    auto* bulb = symbolLabel("lightbulb", QColor(220, 170, 0), 16, box);
    row->addWidget(bulb, 0, Qt::AlignTop);
    auto* label = new QLabel(boldMarkup(text), box);
    label->setObjectName("tipText");
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    label->setFont(scaledFont(label->font(), 0.95));
    label->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(label, 1);
    return box;
}

// content must not be null: it receives the inner layout, which belongs to the panel, so callers
// add to it but do not delete it. Without a parent the tint comes from a default palette.
QFrame* insetPanel(QWidget* parent, QVBoxLayout** content, const char* objectName) {
    QFrame* panel = roundedFrame(parent, objectName, panelTint(parent ? parent->palette() : QPalette()), 8);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);
    *content = column;
    return panel;
}

QFrame* fieldGroup(const QString& title, const QString& note, QWidget* content, QWidget* parent,
                   const char* objectName) {
    QFrame* group = roundedFrame(parent, objectName ? objectName : "fieldGroup",
                                 panelTint(parent ? parent->palette() : QPalette()), 8);
    auto* column = new QVBoxLayout(group);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(6);
    auto* heading = new QLabel(title, group);
    heading->setObjectName("fieldGroupTitle");
    QFont font = scaledFont(heading->font(), 0.95);
    font.setWeight(QFont::DemiBold);
    heading->setFont(font);
    column->addWidget(heading);
    // Content may be null for a group with only text. Otherwise the group becomes its parent and
    // owns it, which lets callers create it without one.
    if (content) {
        content->setParent(group);
        column->addWidget(content);
    }
    // An empty note makes no label, so looking up fieldGroupNote then finds nothing. A caller that
    // fills the note in later has to pass some text now.
    if (!note.isEmpty())
        column->addWidget(noteLabel(note, group, "fieldGroupNote"));
    return group;
}

QWidget* checklistRow(const QString& text, QWidget* parent) {
    auto* rowWidget = new QWidget(parent);
    rowWidget->setObjectName("checklistRow");
    auto* row = new QHBoxLayout(rowWidget);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* tick = symbolLabel("checkmark.circle.fill", successColour(), 13, rowWidget);
    tick->setContentsMargins(0, 2, 0, 0);
    row->addWidget(tick, 0, Qt::AlignTop);
    auto* label = new QLabel(boldMarkup(text), rowWidget);
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    label->setFont(scaledFont(label->font(), 0.95));
    row->addWidget(label, 1);
    return rowWidget;
}

QLabel* noteLabel(const QString& text, QWidget* parent, const char* objectName) {
    auto* label = new QLabel(boldMarkup(text), parent);
    if (objectName)
        label->setObjectName(objectName);
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    label->setFont(scaledFont(label->font(), 0.85));
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// ---- option card ----

OptionCard::OptionCard(const std::string& symbol, const QString& title, const QString& detail,
                       QWidget* parent, const char* objectName)
    : QPushButton(parent), symbol_(symbol) {
    if (objectName)
        setObjectName(objectName);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(14);
    icon_ = new QLabel(this);
    icon_->setFixedWidth(36);
    icon_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    row->addWidget(icon_, 0, Qt::AlignTop);
    auto* text = new QVBoxLayout;
    text->setSpacing(3);
    title_ = new QLabel(title, this);
    title_->setObjectName("optionTitle");
    QFont headline = scaledFont(title_->font(), 1.05);
    headline.setBold(true);
    title_->setFont(headline);
    text->addWidget(title_);
    detail_ = new QLabel(detail, this);
    detail_->setObjectName("optionDetail");
    detail_->setWordWrap(true);
    detail_->setFont(scaledFont(detail_->font(), 0.85));
    text->addWidget(detail_);
    row->addLayout(text, 1);
    mark_ = new QLabel(this);
    mark_->setFixedSize(18, 18);
    row->addWidget(mark_, 0, Qt::AlignTop);
    // The labels let clicks through to the card.
    for (QLabel* label : {icon_, title_, detail_, mark_})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Gives a new card its colours and symbols; the icon and mark labels are empty until this
    // call.
    setSelected(false);
}

void OptionCard::setSelected(bool selected) {
    // PlatformPage calls this on every refresh, so an unchanged state skips the restyling. While
    // styled_ is false a call goes through even if selected_ already has the wanted value.
    if (styled_ && selected == selected_)
        return;
    styled_ = true;
    selected_ = selected;
    const QColor accent = accentColour();
    const QColor secondary = secondaryColour(palette());
    const QColor text = palette().color(QPalette::WindowText);
    const QColor fill = selected ? accent : withAlpha(secondary, 0.08);
    const QColor border = selected ? accent : withAlpha(secondary, 0.18);
    // On a selected card fill and border are the same accent, so the focus border uses a darker
    // shade to stand out.
    setStyleSheet(QString("QPushButton { background-color: %1; border: 1px solid %2; border-radius: 10px; "
                          "text-align: left; } QPushButton:focus { border: 2px solid %3; }")
                      .arg(cssColour(fill), cssColour(border), cssColour(accent.darker(130))));
    icon_->setPixmap(wizardSymbol(symbol_, selected ? Qt::white : accent, 28));
    setTextColour(title_, selected ? Qt::white : text);
    setTextColour(detail_, selected ? withAlpha(Qt::white, 0.85) : secondary);
    mark_->setPixmap(selected ? wizardSymbol("checkmark.circle.fill", Qt::white, 18)
                              : wizardSymbol("circle", withAlpha(secondary, 0.4), 18));
}

// QPushButton sizes itself from its own text and icon, which this card does not use. The layout's
// hint counts the labels.
QSize OptionCard::sizeHint() const {
    return layout() ? layout()->sizeHint() : QPushButton::sizeHint();
}

// ---- page ----

GuidedPage::GuidedPage(GuidedBuild& guided, QWidget* parent)
    : SectionView(guided.context(), parent), guided_(guided) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(16);
}

void GuidedPage::addHeader(const QString& title, const QString& subtitle) {
    column_->addWidget(stepHeader(title, subtitle, this));
}

void GuidedPage::addTip(const QString& text) {
    // The stretch takes up the spare height and pushes the tip to the bottom. Call addTip() after
    // the content: widgets added later would land below the tip.
    column_->addStretch(1);
    column_->addWidget(tipBox(text, this));
}

} // namespace Orvane
