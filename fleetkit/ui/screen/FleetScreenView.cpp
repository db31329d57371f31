/*
 * Shows the session's frames and sends mouse and keyboard input back to it. Frames and sizes
 * arrive through watched fields: ScreenArea scales the picture to fit and lays the catcher over
 * it, and the catcher maps clicks back to screen pixels with the same size. FleetScreenView owns
 * the session, starts it when shown and stops it when hidden. Watches report the current value at
 * once, so whatever their callbacks touch must be built before them.
 */
#include "fleetkit/ui/screen/FleetScreenView.hpp"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "fleetkit/ui/look/WorkbenchLook.hpp"
#include "fleetkit/ui/qt/ImageOver.hpp"
#include "fleetkit/ui/screen/InspectorPanel.hpp"
#include "fleetkit/ui/screen/ScreenInput.hpp"

namespace FleetKit {

namespace W = Workbench;

RemoteInputCatcher::RemoteInputCatcher(std::weak_ptr<ScreenSession> session, QWidget* parent)
    : QWidget(parent), session_(std::move(session)) {
    setObjectName("screenCatcher");
    // Neither Tab nor a plain click gives focus by itself; click() calls setFocus, which works in
    // spite of this policy.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_NoSystemBackground);
}

// Both sizes belong together, as the mapping divides by one and multiplies by the other. Until the
// first call displayed_ is invalid, so screenPoint yields nothing and clicks are dropped.
void RemoteInputCatcher::setSizes(QSizeF displayed, ScreenSize screen) {
    displayed_ = displayed;
    screen_ = screen;
}

bool RemoteInputCatcher::event(QEvent* event) {
    // Every key goes to the Amiga, also those the program would take as shortcuts.
    if (event->type() == QEvent::ShortcutOverride) {
        // Accepting the override makes Qt deliver the key as an ordinary press, which reaches
        // keyPressEvent.
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

bool RemoteInputCatcher::focusNextPrevChild(bool) {
    return false; // Tab is a key of the Amiga
}

// Qt sends a normal press before the double-click event, so a double click reaches the session as
// count 1 and then count 2. Nothing is sent, and no focus taken, once the session is gone.
void RemoteInputCatcher::click(QMouseEvent* event, int count) {
    auto session = session_.lock();
    const auto point = screenPoint(event->position(), displayed_, screen_);
    if (!session || !point)
        return;
    session->click(point->x(), point->y(), agentButton(event->button()), count);
    if (event->button() == Qt::LeftButton)
        setFocus(Qt::MouseFocusReason);
}

void RemoteInputCatcher::mousePressEvent(QMouseEvent* event) {
    click(event, 1);
}

void RemoteInputCatcher::mouseDoubleClickEvent(QMouseEvent* event) {
    click(event, 2);
}

void RemoteInputCatcher::keyPressEvent(QKeyEvent* event) {
    auto session = session_.lock();
    if (!session)
        return;
    // At most one of key and text is set; with neither, the key press is swallowed.
    const ScreenKeyAction action = screenKeyAction(event->key(), event->text(), event->modifiers());
    if (action.key)
        session->press(*action.key);
    else if (action.text)
        session->type(action.text->toStdString());
}

void RemoteInputCatcher::keyReleaseEvent(QKeyEvent* event) {
    // The session is told of presses only; accepting the release keeps it from going on to the
    // parent widget.
    event->accept();
}

ScreenArea::ScreenArea(std::shared_ptr<ScreenSession> session, QWidget* parent)
    : QWidget(parent), session_(std::move(session)) {
    setObjectName("screenArea");
    setMinimumSize(160, 100);
    // Must exist before the watches below: the one on screenSize calls place() at once, and that
    // uses the catcher.
    catcher_ = new RemoteInputCatcher(session_, this);
    watches_.watch(session_->image, [this](const std::shared_ptr<const AmigaScreenshot>& shot) {
        // The image shares the screenshot's pixels and keeps them alive; without a screenshot it
        // becomes null, which brings up the waiting text.
        image_ = shot ? imageOver(shot, shot->rgba.data(), shot->width, shot->height, true) : QImage();
        update();
    });
    watches_.watch(session_->screenSize, [this](const ScreenSize&) { place(); });
}

QRectF ScreenArea::frameRect() const {
    const QSizeF shown = displayedSize(QSizeF(size()), session_->screenSize.get());
    // Centred, with the spare room split evenly: a frame 320 high in an area 500 high starts at
    // 90.
    return QRectF(QPointF((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown);
}

void ScreenArea::place() {
    const QRectF frame = frameRect();
    // The frame may fall on fractions of a pixel; the catcher takes the whole-pixel rectangle
    // around it. Its real size, not the fractional one, then goes to setSizes.
    catcher_->setGeometry(frame.toAlignedRect());
    catcher_->setSizes(QSizeF(catcher_->size()), session_->screenSize.get());
    update();
}

void ScreenArea::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void ScreenArea::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), W::over(W::darkGray(), 0.6, W::gray()));
    if (image_.isNull()) {
        painter.setPen(W::white());
        painter.setFont(W::font(12));
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("waiting for the first frame\u2026"));
        return;
    }
    // Each Amiga pixel a sharp block.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // Drawn into the catcher's rectangle rather than frameRect(), so that the picture and the
    // click mapping use the same bounds.
    painter.drawImage(QRectF(catcher_->geometry()), image_);
}

FleetScreenView::FleetScreenView(const FleetContext& context, const Uuid& machineID, QWidget* parent)
    : QWidget(parent), context_(context), machineID_(machineID) {
    setObjectName("fleetScreen");
    session_ = ScreenSession::make(context_.main, context_.workers);
    const auto [column, bar, row] = barredWindow(this, 8);
    title_ = W::label({}, 12, W::white(), true, bar);
    title_->setObjectName("screenTitle");
    status_ = W::label({}, 10, W::faded(W::white(), 0.8), false, bar);
    status_->setObjectName("screenStatus");
    inspect_ = W::barCheckBox(QStringLiteral("Inspect"), 11, bar);
    pause_ = W::barCheckBox(QStringLiteral("Pause"), 11, bar);
    row->addWidget(title_);
    row->addWidget(status_);
    row->addStretch(1);
    row->addWidget(inspect_);
    row->addWidget(pause_);
    column->addWidget(bar);
    main_ = new QHBoxLayout;
    main_->setSpacing(0);
    area_ = new ScreenArea(session_, this);
    main_->addWidget(area_, 1);
    column->addLayout(main_, 1);

    connect(inspect_, &QCheckBox::toggled, this, &FleetScreenView::showInspector);
    connect(pause_, &QCheckBox::toggled, this, [this](bool on) { session_->paused.set(on); });
    // The box and the field drive each other. The circle ends here, because setChecked emits
    // toggled only when the state really changes.
    watches_.watch(session_->paused, [this](bool on) { pause_->setChecked(on); });
    watches_.watch(session_->statusLine,
                   [this](const std::string& text) { status_->setText(W::text(text)); });
    // Looks the machine up again on every change of the list, so a new name shows at once and a
    // removed machine turns into the placeholder.
    watches_.watch(context_.store->machines, [this](const auto&) { showMachine(); });
}

void FleetScreenView::showMachine() {
    const Machine machine = context_.machineOrPlaceholder(machineID_);
    title_->setText(W::text(machine.name + " \u2014 live"));
    setWindowTitle(W::text(machine.name + " \u2014 screen"));
}

void FleetScreenView::showInspector(bool shown) {
    if (shown && !inspector_) {
        divider_ = new QFrame(this);
        static_cast<QFrame*>(divider_)->setFrameShape(QFrame::VLine);
        divider_->setObjectName("inspectorDivider");
        const AmigaClient client = context_.client(context_.machineOrPlaceholder(machineID_));
        // Held weakly, so that the inspector's callback does not keep the session alive after the
        // view lets go of it.
        std::weak_ptr<ScreenSession> session = session_;
        inspector_ = new InspectorPanel(
            context_, client,
            [session] {
                if (auto held = session.lock())
                    held->invalidateFrame();
            },
            this);
        main_->addWidget(divider_);
        main_->addWidget(inspector_);
    } else if (!shown && inspector_) {
        // Deleting the widgets also takes them out of the layout. inspector_ is a QPointer and
        // clears itself, but divider_ is a plain pointer and must be reset by hand.
        delete inspector_;
        delete divider_;
        divider_ = nullptr;
    }
}

void FleetScreenView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The client is made anew from the saved machine on each show. Restoring a minimised window
    // can also come through here, with the session still running.
    session_->start(context_.client(context_.machineOrPlaceholder(machineID_)));
}

void FleetScreenView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A minimised window keeps polling; one that is hidden or closed stops.
    if (!event->spontaneous())
        session_->stop();
}

} // namespace FleetKit
