#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <string>

class QWidget;

namespace Orvane {

// A fixed text of the windows in the user's language.
QString uiText(const char* english);
// A text from the model, shown as it is.
inline QString shownText(const std::string& text) {
    return QString::fromStdString(text);
}
// What a control that this version cannot serve yet says in its tooltip.
QString notYetAvailable();

// The colours the build screen uses for errors and for warnings and hints.
QColor errorColour();
QColor warningColour();
// Marks of something checked and fine, of something present but not verified, and of a detected
// version named beside a summary.
QColor successColour();
QColor cautionColour();
QColor accentColour();
// Draws a label's (or a button's) text in `colour`.
void setTextColour(QWidget* widget, const QColor& colour);
// `font` at `scale` times its size: captions (0.85), headlines (1.1)...
QFont scaledFont(const QFont& font, double scale);
// The text with the marks the log uses (✅, ❌, ⚠️) drawn as symbols `font` has (✔, ✘, ⚠), or as
// plain letters where it has none of them, so that no mark shows as an empty box. A font that has
// a mark itself keeps it.
QString withSymbolsTheFontHas(const QString& text, const QFont& font);

} // namespace Orvane
