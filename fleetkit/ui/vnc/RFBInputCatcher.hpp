#pragma once

#include <QPointF>
#include <QWidget>

#include <memory>

#include "fleetkit/sessions/RFBSession.hpp"
#include "fleetkit/ui/vnc/VncInput.hpp"

namespace FleetKit {

// Lies exactly over the VNC framebuffer as drawn and turns the mouse, the keyboard and file drops
// into RFB input and uploads. Buttons and modifiers it sent down go up again when it loses the
// keyboard or goes away, so that nothing stays held on the Amiga.
class RFBInputCatcher : public QWidget {
    Q_OBJECT
public:
    RFBInputCatcher(std::weak_ptr<RFBSession> session, QWidget* parent = nullptr);
    ~RFBInputCatcher() override;
    void setSizes(QSizeF displayed, ScreenSize screen);
    uint8_t buttonMask() const { return mask_; }
    // Sends up every modifier and button sent down, and clears them.
    void releaseHeld();

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    QPointF framebuffer(QPointF point) const;
    void sendPointer(QPointF point);
    void key(QKeyEvent* event, bool pressed);
    void showDropTarget(QPointF point);

    std::weak_ptr<RFBSession> session_;
    QSizeF displayed_;
    ScreenSize screen_{0, 0};
    uint8_t mask_ = 0;
    QPointF lastPoint_;
    VncKeyboard keyboard_;
};

} // namespace FleetKit
