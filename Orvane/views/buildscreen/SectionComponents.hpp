#pragma once

#include <QColor>
#include <QFrame>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

class QLabel;
class QPalette;

namespace Orvane {

// The containers and value displays every section of the build screen is built from, so the main
// window and the guided build look and behave alike.

// A titled card: the title in a headline font over the content, 12 points inside a rounded,
// lightly tinted background that fills the width. Takes ownership of `content`.
QFrame* sectionCard(const QString& title, QWidget* content, QWidget* parent = nullptr);

// Gives `frame` the look of a section card: the rounded, lightly tinted background, without a
// frame line. The frame must have its object name already.
void shapeAsCard(QFrame* frame);

// An untitled tinted panel (panelTint) around a section's rows, 10 points inside.
QFrame* sectionPanel(QWidget* content, QWidget* parent = nullptr);

// A one-line value that the user can select and copy: an optional caption, then the value (or
// the placeholder, greyed, when there is none), shortened in the middle when too long, line breaks
// shown as marks. Copying (the shortcut or the context menu) copies the whole value.
class SelectableValueBox : public QFrame {
    Q_OBJECT
public:
    SelectableValueBox(const QString& title, const std::optional<QString>& value, const QString& placeholder,
                       QWidget* parent = nullptr);

    void setValue(const std::optional<QString>& value);
    // The whole value (not the shortened one shown), or the placeholder.
    QString text() const { return full_; }
    bool showsPlaceholder() const { return !value_.has_value(); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void elide();
    void copyWhole() const;

    QLabel* valueLabel_;
    std::optional<QString> value_;
    QString placeholder_;
    QString full_;
};

SelectableValueBox* selectableValueBox(const QString& title, const std::optional<QString>& value,
                                       const QString& placeholder = {}, QWidget* parent = nullptr);

// Whole, non-negative numbers as the user's locale groups them.
struct WholeNumberFormat {
    QString format(int64_t value) const;
    // Nothing for text that is not a whole number of at least 0.
    std::optional<int64_t> parse(const QString& text) const;
};
const WholeNumberFormat& wholeNumberFormat();

// The colours of the partitions: the one at position i takes colour i mod 8.
const std::array<QColor, 8>& partitionPalette();

// The contrast ratio of two opaque colours, from 1 (equal) to 21 (black on white).
double contrastRatio(const QColor& a, const QColor& b);
// What the eye sees of `fill` (which may be translucent) laid over the opaque `under`.
QColor seenColour(const QColor& fill, const QColor& under);
// White or black, whichever reads better on `fill` laid over `under`.
QColor labelColourOn(const QColor& fill, const QColor& under);

// The background of section panels and hardware tiles: the palette's text colour at 6 %.
QColor panelTint(const QPalette& palette);

} // namespace Orvane
