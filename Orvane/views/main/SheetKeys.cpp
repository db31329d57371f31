/*
 * Watches the key presses of the whole application and acts on two of them, Ctrl+W and Ctrl+Q,
 * when they reach a visible dialog whose parent lies in the given window.
 */
#include "Orvane/views/main/SheetKeys.hpp"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QPointer>

namespace Orvane {

namespace {

class SheetKeyFilter : public QObject {
public:
    // Owned by the window, so the filter goes when the window does.
    explicit SheetKeyFilter(QWidget* window) : QObject(window), window_(window) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        // A key press arrives only when no shortcut took it first.
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() != Qt::ControlModifier || (key->key() != Qt::Key_W && key->key() != Qt::Key_Q))
            return false;
        auto* sheet = qobject_cast<QDialog*>(static_cast<QWidget*>(watched)->window());
        // A dialog over another dialog belongs to that one's window, not to window_, and keeps its
        // keys.
        if (!sheet || !sheet->isVisible() || !window_ || !sheet->parentWidget() ||
            sheet->parentWidget()->window() != window_)
            return false;
        if (key->key() == Qt::Key_W)
            sheet->reject();
        else
            QApplication::closeAllWindows();
        return true;
    }

private:
    QPointer<QWidget> window_;
};

} // namespace

void addSheetKeys(QWidget* window) {
    qApp->installEventFilter(new SheetKeyFilter(window));
}

} // namespace Orvane
