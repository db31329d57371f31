/*
 * Supplies the build screen's views with translated texts, fixed colours and small helpers that
 * adapt a palette, a font or a text to the widget that shows it. Nothing here keeps state between
 * calls except a constant table of marks. The helpers that take a font or a colour work on copies
 * and hand back a result; setTextColour() is the one that changes a widget.
 */
#include "Orvane/views/buildscreen/ViewText.hpp"

#include <QFontMetrics>
#include <QPalette>
#include <QWidget>

#include <initializer_list>

#include "Orvane/core/buildscreen/ScreenText.hpp"

namespace Orvane {

QString uiText(const char* english) {
    return QString::fromStdString(screenText(english));
}

QString notYetAvailable() {
    return uiText("Not available in this version yet.");
}

QColor errorColour() {
    return QColor(215, 0, 21);
}

QColor warningColour() {
    return QColor(201, 100, 0);
}

QColor successColour() {
    return QColor(36, 138, 61);
}

QColor cautionColour() {
    return QColor(214, 168, 0);
}

QColor accentColour() {
    return QColor(0, 100, 210);
}

void setTextColour(QWidget* widget, const QColor& colour) {
    // Starting from the widget's present palette keeps its other roles. Labels draw with
    // WindowText and buttons with ButtonText, so setting both serves either kind.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::ButtonText, colour);
    // Views set their colours again on every refresh; a palette set again, even an equal one, is
    // worked out afresh against the widget's natural palette.
    const QPalette& current = widget->palette();
    // Palette equality ignores the resolve mask, so the mask is compared as well. A widget that
    // merely inherits equal colours lacks WA_SetPalette and still gets its own palette, which
    // keeps the colour when the parent's changes.
    if (widget->testAttribute(Qt::WA_SetPalette) && palette == current &&
        palette.resolveMask() == current.resolveMask())
        return;
    widget->setPalette(palette);
}

QFont scaledFont(const QFont& font, double scale) {
    QFont scaled = font;
    // Expects a font sized in points, as pointSizeF() is -1 for one sized in pixels. The
    // fractional setter keeps 10 pt at 0.85 as 8.5 pt.
    scaled.setPointSizeF(font.pointSizeF() * scale);
    return scaled;
}

QString withSymbolsTheFontHas(const QString& text, const QFont& font) {
    struct Mark {
        char32_t emoji;
        std::initializer_list<char32_t> symbols;
        const char* letters;
    };
    static const Mark marks[] = {
        {U'\u2705', {U'\u2714', U'\u2713'}, "OK"}, // ✅ -> ✔ ✓
        {U'\u274C', {U'\u2718', U'\u2717'}, "X"},  // ❌ -> ✘ ✗
        {U'\u26A0', {U'\u26A0'}, "!"},             // ⚠ (its emoji form drops the selector)
    };
    const QFontMetrics metrics(font);
    QString shown = text;
    shown.remove(QChar(0xFE0F)); // the emoji presentation selector, which only asks for colour
    for (const Mark& mark : marks) {
        const QString emoji = QString::fromUcs4(&mark.emoji, 1);
        if (!shown.contains(emoji) || metrics.inFontUcs4(mark.emoji))
            continue;
        // The letters stand unless a symbol is found, and the first one the font has wins. With
        // neither the emoji nor ✔ but with ✓, "✅ done" becomes "✓ done"; with none of them, "OK
        // done". For ⚠ the only symbol is the mark that has just failed the test above, so it ends
        // as "!".
        QString replacement = QString::fromLatin1(mark.letters);
        for (const char32_t symbol : mark.symbols) {
            if (metrics.inFontUcs4(symbol)) {
                replacement = QString::fromUcs4(&symbol, 1);
                break;
            }
        }
        shown.replace(emoji, replacement);
    }
    return shown;
}

} // namespace Orvane
