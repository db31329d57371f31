#include "Orvane/views/buildscreen/ScrollWheelGuard.hpp"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QScrollBar>
#include <QWheelEvent>

namespace Orvane::ScrollWheelGuard {

namespace {

// A control whose value the wheel changes; scroll bars are what scrolling is for.
bool changesValueOnWheel(QWidget* widget) {
    if (qobject_cast<QScrollBar*>(widget))
        return false;
    return qobject_cast<QComboBox*>(widget) || qobject_cast<QAbstractSpinBox*>(widget) ||
           qobject_cast<QAbstractSlider*>(widget);
}

QAbstractScrollArea* scrollingPaneOf(QWidget* widget) {
    for (QWidget* up = widget->parentWidget(); up && !up->isWindow(); up = up->parentWidget())
        if (auto* area = qobject_cast<QAbstractScrollArea*>(up))
            return area;
    return nullptr;
}

// A real wheel event gives the focus to the control under the pointer before any filter sees it
// when the control's policy includes the wheel (combo and spin boxes by default), and a focused
// control takes the wheel. A guarded control takes the focus only from a click or Tab.
void keepFocusFromTheWheel(QWidget* widget) {
    if ((widget->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus && changesValueOnWheel(widget))
        widget->setFocusPolicy(Qt::StrongFocus);
}

class Filter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        // A control shows (again after a move to another parent) before the wheel can reach it.
        if (event->type() == QEvent::Show) {
            keepFocusFromTheWheel(widget);
            return false;
        }
        if (event->type() != QEvent::Wheel)
            return false;
        if (!changesValueOnWheel(widget) || widget->hasFocus())
            return false;
        // Outside a scrolling pane there is nothing for the wheel to move.
        QAbstractScrollArea* pane = scrollingPaneOf(widget);
        if (!pane)
            return true;
        // The pane scrolls as if the pointer were over an empty part of it.
        auto* wheel = static_cast<QWheelEvent*>(event);
        const QPointF at = pane->viewport()->mapFromGlobal(wheel->globalPosition());
        QWheelEvent forwarded(at, wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(),
                              wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted(),
                              wheel->source());
        QCoreApplication::sendEvent(pane->viewport(), &forwarded);
        return true;
    }
};

} // namespace

void install() {
    static Filter* filter = nullptr;
    if (filter || !qApp)
        return;
    filter = new Filter(qApp);
    qApp->installEventFilter(filter);
    for (QWidget* widget : QApplication::allWidgets())
        keepFocusFromTheWheel(widget);
}

} // namespace Orvane::ScrollWheelGuard
