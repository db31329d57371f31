#pragma once

#include <QColor>
#include <QFont>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <optional>
#include <string>

class QCheckBox;
class QHBoxLayout;
class QLabel;
class QPainter;
class QVBoxLayout;

namespace FleetKit {

// The Workbench look that every fleet window draws with: flat grey and blue surfaces, black
// monospaced text and 3-D edges made of a light and a dark line.
namespace Workbench {

QColor gray();     // 0.66
QColor midGray();  // 0.45
QColor darkGray(); // 0.22
QColor white();
QColor blue();   // 0, 0.33, 0.67
QColor orange(); // 1, 0.72, 0.2
QColor green();  // the status lights
QColor red();    // status lights and error texts
// `colour` at an opacity from 0 to 1.
QColor faded(QColor colour, double opacity);
// `colour` at `opacity` laid over `background`, as one opaque colour.
QColor over(const QColor& colour, double opacity, const QColor& background);

// The system's monospaced font, medium weight, at `points`.
QFont font(double points, bool bold = false);

// A raised (light top and left, dark right and bottom) or sunken edge of 2-point lines around
// `rect`; the right and bottom line is drawn last, over the corners where the two meet.
void paintBevel(QPainter& painter, const QRectF& rect, bool sunken);

// A label of the look. Its text is always plain text, never markup: names, titles and outputs
// come from the Amiga or the user.
QLabel* label(const QString& text, double points, const QColor& colour, bool bold = false,
              QWidget* parent = nullptr);
QString text(const std::string& utf8);

// A check box of the blue bars: white text at `points`.
QCheckBox* barCheckBox(const QString& text, double points, QWidget* parent);

// A tooltip that shows `text` as it is, even when it looks like markup.
QString plainToolTip(const QString& text);

} // namespace Workbench

// A surface of the look: a fill, and optionally a raised or sunken edge drawn over it. Children
// sit inside it with margins of at least 2 points, so that the edge stays visible.
class Surface : public QWidget {
    Q_OBJECT
public:
    enum class Edge { none, raised, sunken };
    explicit Surface(QColor fill, Edge edge = Edge::none, QWidget* parent = nullptr);
    void setFill(QColor fill);
    QColor fill() const { return fill_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor fill_;
    Edge edge_;
};

// A button of the look: grey face, black label, a raised edge at rest and a sunken one while it
// is held down (or checked). Disabled buttons are drawn like enabled ones and ignore clicks.
class WBButton : public QPushButton {
    Q_OBJECT
public:
    explicit WBButton(const QString& text, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A filled circle: green or red, or grey while it is not known which, with an optional thin dark
// outline.
class StatusLight : public QWidget {
    Q_OBJECT
public:
    explicit StatusLight(int diameter, bool outlined, QWidget* parent = nullptr);
    void setOn(bool on);
    bool isOn() const { return on_; }
    void setUnknown(bool unknown);
    bool isUnknown() const { return unknown_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool on_ = false;
    bool unknown_ = false;
    bool outlined_;
};

// A window (or panel) of the look: filled grey, its content one column without margins or
// spacing that starts with a blue bar, whose row is padded by `padding` with items as far apart.
struct BarredWindow {
    QVBoxLayout* column;
    Surface* bar;
    QHBoxLayout* row;
};
BarredWindow barredWindow(QWidget* window, int padding);

} // namespace FleetKit
