/*
 * Makes small shared parts for the browser's views: a divider, a scaled fixed-width font and a
 * read-only tag; each widget belongs to the parent passed in.
 */
#include "Orvane/views/browser/BrowserWidgets.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>

#include "Orvane/views/buildscreen/Symbols.hpp"
#include "Orvane/views/buildscreen/ViewText.hpp"
#include "fonts/FixedPitchFont.hpp"

namespace Orvane {

QFrame* horizontalDivider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QFont monospacedFont(double scale) {
    QFont font = OrvaneFonts::fixedPitchFont();
    // The factor applies to the point size, so 10 points at 0.85 become 8.5; at exactly 1.0 the
    // font is returned untouched.
    if (scale != 1.0)
        font.setPointSizeF(font.pointSizeF() * scale);
    return font;
}

QWidget* readOnlyTag(QWidget* parent) {
    auto* tag = new QWidget(parent);
    tag->setObjectName("readOnlyTag");
    auto* row = new QHBoxLayout(tag);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(3);
    auto* text = new QLabel(uiText("Read-Only"), tag);
    text->setObjectName("readOnlyLabel");
    text->setFont(scaledFont(text->font(), 0.85));
    text->setForegroundRole(QPalette::PlaceholderText);
    auto* lock = new QLabel(tag);
    lock->setObjectName("readOnlyLock");
    // Measured after the label got its smaller font, so the padlock is as tall as the text beside
    // it.
    const int side = text->fontMetrics().height();
    lock->setPixmap(tintedSymbol("lock.fill", text->palette().color(QPalette::PlaceholderText), side));
    row->addWidget(lock);
    row->addWidget(text);
    return tag;
}

} // namespace Orvane
