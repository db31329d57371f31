#include "fleetkit/ui/vnc/RFBInputCatcher.hpp"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>

#include "fleetkit/sessions/DropTarget.hpp"

namespace FleetKit {

namespace {

const QString uriList = QStringLiteral("text/uri-list");

} // namespace

RFBInputCatcher::RFBInputCatcher(std::weak_ptr<RFBSession> session, QWidget* parent)
    : QWidget(parent), session_(std::move(session)) {
    setObjectName("vncCatcher");
    setMouseTracking(true);
    setAcceptDrops(true);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_NoSystemBackground);
}

RFBInputCatcher::~RFBInputCatcher() {
    releaseHeld();
}

void RFBInputCatcher::setSizes(QSizeF displayed, ScreenSize screen) {
    displayed_ = displayed;
    screen_ = screen;
}

QPointF RFBInputCatcher::framebuffer(QPointF point) const {
    return framebufferPoint(point, displayed_, screen_);
}

void RFBInputCatcher::sendPointer(QPointF point) {
    lastPoint_ = framebuffer(point);
    if (auto session = session_.lock())
        session->pointerEvent(mask_, lastPoint_.x(), lastPoint_.y());
}

bool RFBInputCatcher::event(QEvent* event) {
    // Every key goes to the Amiga, also those the program would take as shortcuts.
    if (event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

bool RFBInputCatcher::focusNextPrevChild(bool) {
    return false; // Tab is a key of the Amiga
}

void RFBInputCatcher::mousePressEvent(QMouseEvent* event) {
    mask_ |= rfbButtonBit(event->button());
    sendPointer(event->position());
    if (event->button() == Qt::LeftButton)
        setFocus(Qt::MouseFocusReason);
}

void RFBInputCatcher::mouseDoubleClickEvent(QMouseEvent* event) {
    mousePressEvent(event); // the second press of a double click
}

void RFBInputCatcher::mouseReleaseEvent(QMouseEvent* event) {
    mask_ &= uint8_t(~rfbButtonBit(event->button()));
    sendPointer(event->position());
}

void RFBInputCatcher::mouseMoveEvent(QMouseEvent* event) {
    // Moves without a button reach the Amiga only while this window has the keyboard.
    if (mask_ == 0 && !window()->isActiveWindow())
        return;
    sendPointer(event->position());
}

void RFBInputCatcher::key(QKeyEvent* event, bool pressed) {
    auto session = session_.lock();
    if (!session)
        return;
    const bool x11 = QGuiApplication::platformName() == QLatin1String("xcb");
    const VncKeyStroke stroke{event->key(),           pressed,
                              event->text(),          x11 ? event->nativeVirtualKey() : 0,
                              event->modifiers(),     event->isAutoRepeat(),
                              event->nativeScanCode()};
    for (const auto& [keysym, down] : keyboard_.key(stroke))
        session->keyEvent(keysym, down);
}

void RFBInputCatcher::keyPressEvent(QKeyEvent* event) {
    key(event, true);
}

void RFBInputCatcher::keyReleaseEvent(QKeyEvent* event) {
    key(event, false);
}

void RFBInputCatcher::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    releaseHeld();
}

void RFBInputCatcher::releaseHeld() {
    auto session = session_.lock();
    for (const auto& [keysym, down] : keyboard_.releaseAll())
        if (session)
            session->keyEvent(keysym, down);
    if (mask_ != 0) {
        mask_ = 0;
        if (session)
            session->pointerEvent(0, lastPoint_.x(), lastPoint_.y());
    }
}

void RFBInputCatcher::showDropTarget(QPointF point) {
    if (auto session = session_.lock()) {
        const QPointF at = framebuffer(point);
        session->dropTarget.set("\u2192 " + dropTargetPath(session->hoverWindows.get(), at.x(), at.y()));
    }
}

void RFBInputCatcher::dragEnterEvent(QDragEnterEvent* event) {
    // Only files can be dropped: other drags never enter.
    if (!event->mimeData()->hasFormat(uriList))
        return;
    if (auto session = session_.lock())
        session->refreshHoverWindows();
    showDropTarget(event->position());
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void RFBInputCatcher::dragMoveEvent(QDragMoveEvent* event) {
    showDropTarget(event->position());
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void RFBInputCatcher::dragLeaveEvent(QDragLeaveEvent*) {
    if (auto session = session_.lock()) {
        session->dropTarget.set(std::nullopt);
        session->hoverWindows.set({});
    }
}

void RFBInputCatcher::dropEvent(QDropEvent* event) {
    auto session = session_.lock();
    if (!session) {
        event->ignore();
        return;
    }
    session->dropTarget.set(std::nullopt);
    session->hoverWindows.set({});
    std::vector<std::filesystem::path> files;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            files.emplace_back(url.toLocalFile().toStdString());
    if (files.empty()) {
        event->setDropAction(Qt::IgnoreAction);
        event->ignore();
        return;
    }
    const QPointF at = framebuffer(event->position());
    session->dropFiles(files, at.x(), at.y());
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

} // namespace FleetKit
