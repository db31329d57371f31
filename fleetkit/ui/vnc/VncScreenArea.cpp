/*
 * Shows a VNC session as a picture centred on a dark ground, or as a status line, an install
 * prompt or a failure panel in its place. Both widgets watch the same session: the pane picks what
 * to show and paints it, while the area around it sets the pane's size and moves it in and out of
 * a scroller. Sizes flow one way, from arrange through setDisplayed to imageRect, which painting
 * and the input catcher share. The catcher exists only while there is a frame to show, so its
 * presence also records which state the pane is in.
 */
#include "fleetkit/ui/vnc/VncScreenArea.hpp"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include "fleetkit/ui/look/Badge.hpp"
#include "fleetkit/ui/look/ElidedText.hpp"
#include "fleetkit/ui/look/WorkbenchLook.hpp"
#include "fleetkit/ui/qt/ImageOver.hpp"
#include "fleetkit/ui/vnc/RFBInputCatcher.hpp"
#include "fleetkit/ui/vnc/VncInput.hpp"

namespace FleetKit {

namespace W = Workbench;
using Kind = RFBSession::Phase::Kind;

namespace {

// Fills both the pane's margins and the scroller's viewport, so that no edge shows between them.
QColor areaFill() {
    return W::over(W::darkGray(), 0.6, W::gray());
}

// A server gives its reason at any length (4096 bytes and more), words of any length among it:
// the panel shows its start, and a long word may break anywhere.
QString panelText(const std::string& text) {
    // Counted in UTF-16 units, before the break points go in. A word of 100 letters gets a
    // zero-width space before its 41st and its 81st letter: the letter after a break counts as the
    // first of a new run.
    constexpr qsizetype most = 400;
    constexpr qsizetype longestWord = 40;
    QString shown = W::text(text);
    if (shown.size() > most)
        shown = shown.left(most) + QChar(0x2026);
    QString out;
    qsizetype run = 0;
    for (const QChar c : shown) {
        run = c.isSpace() ? 0 : run + 1;
        if (run > longestWord) {
            out += QChar(0x200B);
            run = 1;
        }
        out += c;
    }
    return out;
}

// The phase and the image are watched separately, so one can be there without the other: streaming
// with no image yet still counts as no frame, and the status line stays up.
bool showsFrame(const RFBSession& session) {
    return session.phase.get().kind == Kind::streaming && session.image.get() != nullptr;
}

// A prompt over the dark area: padded by 24 points, 12 between its lines.
QWidget* prompt(QWidget* parent, const char* name, std::initializer_list<QWidget*> items) {
    // The items come without a parent; the box takes them over and deletes them with itself.
    auto* box = new QWidget(parent);
    box->setObjectName(QString::fromLatin1(name));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    for (QWidget* item : items) {
        item->setParent(box);
        column->addWidget(item, 0, Qt::AlignHCenter);
    }
    return box;
}

} // namespace

VncFramePane::VncFramePane(std::shared_ptr<RFBSession> session, const std::string& machineName,
                           QWidget* parent)
    : QWidget(parent), session_(std::move(session)) {
    setObjectName("vncFrame");
    // It covers itself whole (the margins' fill and an opaque picture): nothing under it is drawn
    // first, frame after frame.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The status names the server's desktop, at any length: shortened to the pane, never cut at
    // both ends.
    status_ = new ElidedText(W::font(12), W::white(), this);
    status_->setObjectName("vncStatus");

    installTitle_ = W::label({}, 13, W::white());
    installTitle_->setObjectName("installTitle");
    auto* install = new WBButton(QStringLiteral("Install AmiVNC"));
    install->setObjectName("installAmiVNC");
    install_ =
        prompt(this, "installPrompt",
               {installTitle_,
                W::label(QStringLiteral("Orvane can install it now with bundra (downloads from Aminet)."), 11,
                         W::faded(W::white(), 0.8)),
                install});
    // Writes into installTitle_, so it has to come after that label is made.
    setMachineName(machineName);

    failureText_ = W::label({}, 11, W::faded(W::white(), 0.85));
    failureText_->setObjectName("failureText");
    failureText_->setAlignment(Qt::AlignHCenter);
    failureText_->setWordWrap(true);
    failureText_->setMaximumWidth(460);
    auto* retry = new WBButton(QStringLiteral("Retry"));
    retry->setObjectName("retry");
    failure_ =
        prompt(this, "failurePanel",
               {W::label(QStringLiteral("VNC unavailable"), 13, W::white(), true), failureText_, retry});

    connect(install, &QPushButton::clicked, this, [this] { session_->installAmiVNC(); });
    connect(retry, &QPushButton::clicked, this, [this] { session_->connect(); });
    // The handlers use the widgets built above, so they are registered last.
    watches_.watch(session_->phase, [this](const auto&) { showPhase(); });
    watches_.watch(session_->statusLine, [this](const auto&) { showPhase(); });
    watches_.watch(session_->image, [this](const SharedFrame& frame) {
        // The frame's own bytes, no copy: the stream hands a new frame for every change.
        image_ = frame ? imageOver(frame, frame->rgba.data(), frame->width, frame->height, true) : QImage();
        // A mismatch means that the picture has just appeared or gone, which changes the widgets
        // too. Between two frames of a running stream only the picture's rectangle is repainted.
        if (showsFrame(*session_) != bool(catcher_))
            showPhase();
        update(imageRect());
    });
    // The whole pane, since the marker has to vanish from its old place and can reach past the
    // picture's edge into the margins.
    watches_.watch(session_->cursor, [this](const auto&) { update(); });
}

void VncFramePane::setMachineName(const std::string& name) {
    installTitle_->setText(W::text("AmiVNC isn\u2019t installed on " + name + "."));
}

// The catcher is moved along with the picture before the repaint, so that clicks land on what is
// drawn.
void VncFramePane::setDisplayed(QSizeF displayed) {
    displayed_ = displayed;
    place();
    update();
}

QRect VncFramePane::imageRect() const {
    // Whole points, so that the picture and the catcher over it match exactly.
    const QSize shown = displayed_.toSize();
    return QRect(QPoint((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown);
}

// Without a catcher nothing can be held, so there is nothing to send.
void VncFramePane::releaseInput() {
    if (catcher_)
        catcher_->releaseHeld();
}

// Exactly one of four things is up afterwards: the picture, the install prompt, the failure panel,
// or the status line for whatever remains. A picture rules out the other three because it needs
// the streaming phase.
void VncFramePane::showPhase() {
    const auto& phase = session_->phase.get();
    const bool frame = showsFrame(*session_);
    status_->setText(W::text(session_->statusLine.get()));
    status_->setVisible(!frame && phase.kind != Kind::needsInstall && phase.kind != Kind::offline);
    install_->setVisible(phase.kind == Kind::needsInstall);
    // A wrapping label asks for less width than its text takes on one line, so a minimum is set
    // from the measured text: 200 points of text give 202, 900 give 460 and wrap.
    failureText_->setText(panelText(phase.text));
    // Wrapped only beyond 460 points.
    failureText_->setMinimumWidth(
        std::min(460, QFontMetrics(failureText_->font()).horizontalAdvance(failureText_->text()) + 2));
    failure_->setVisible(phase.kind == Kind::offline);
    // The catcher is made once per run of frames. It needs its own show() because a child added to
    // a visible parent stays hidden, and deleting it below clears the QPointer, so the next frame
    // makes a new one.
    if (frame && !catcher_) {
        catcher_ = new RFBInputCatcher(session_, this);
        catcher_->show();
    } else if (!frame && catcher_) {
        delete catcher_; // a new picture starts with nothing held
    }
    // Changed texts have new size hints, and a new catcher has no geometry yet.
    place();
}

// Hidden widgets are placed too, so they are already centred when shown. Each is held to the
// pane's size, which keeps its corner from going negative in a small pane.
void VncFramePane::place() {
    const QRect area = rect();
    for (QWidget* centred : {static_cast<QWidget*>(status_), install_, failure_}) {
        const QSize hint = centred->sizeHint().boundedTo(area.size());
        centred->setGeometry(
            QRect(QPoint((area.width() - hint.width()) / 2, (area.height() - hint.height()) / 2), hint));
    }
    if (catcher_) {
        catcher_->setGeometry(imageRect());
        // Gets the rounded size that is painted, not displayed_, so that pointer positions are
        // scaled by the same rectangle as the picture.
        catcher_->setSizes(QSizeF(imageRect().size()), session_->screenSize.get());
    }
}

void VncFramePane::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void VncFramePane::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The pane promises to paint itself opaquely, so this path must fill all of it, as the margins
    // and the picture do together below.
    if (!showsFrame(*session_) || image_.isNull()) {
        painter.fillRect(rect(), areaFill());
        return;
    }
    // Only the margins around the picture: the picture covers the rest, and a stream repaints it
    // for every frame.
    painter.setClipRegion(QRegion(rect()).subtracted(imageRect()));
    painter.fillRect(rect(), areaFill());
    painter.setClipping(false);
    const QRectF target(imageRect());
    // Pixels stay sharp when enlarged.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(target, image_);
    // The cursor is in framebuffer pixels and is scaled to the target. With a 640 × 256 screen
    // drawn 1280 × 512 at (100, 50), a cursor at (320, 128) puts the tip at (740, 306).
    const auto cursor = session_->cursor.get();
    const ScreenSize screen = session_->screenSize.get();
    if (!cursor || screen.width <= 0)
        return;
    // The arrow's tip on the framebuffer point last sent.
    const QPointF tip(target.left() + cursor->first * target.width() / screen.width,
                      target.top() + cursor->second * target.height() / screen.height);
    // Drawn around its tip at (0, 0) and then moved, so it stays 11 by 17 points at every scale.
    // White with a black outline shows on light and dark pictures alike.
    QPainterPath arrow;
    arrow.moveTo(0, 0);
    for (const QPointF& p :
         {QPointF(0, 15), QPointF(4, 11), QPointF(7, 17), QPointF(9, 16), QPointF(6, 10), QPointF(11, 10)})
        arrow.lineTo(p);
    arrow.closeSubpath();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.translate(tip);
    painter.fillPath(arrow, Qt::white);
    painter.setPen(QPen(Qt::black, 0.7));
    painter.drawPath(arrow);
}

VncScreenArea::VncScreenArea(std::shared_ptr<RFBSession> session, const std::string& machineName,
                             QWidget* parent)
    : QWidget(parent), session_(std::move(session)) {
    setObjectName("vncScreenArea");
    setMinimumSize(200, 120);
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName("vncScroll");
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setAlignment(Qt::AlignCenter);
    // The pane keeps the size arrange gives it; a resizable scroller would stretch it to the
    // viewport.
    scroll_->setWidgetResizable(false);
    QPalette palette = scroll_->palette();
    palette.setColor(QPalette::Window, areaFill());
    scroll_->setPalette(palette);
    scroll_->viewport()->setPalette(palette);
    scroll_->viewport()->setAutoFillBackground(true);
    scroll_->hide();
    pane_ = new VncFramePane(session_, machineName, this);
    toast_ = new Badge(W::faded(W::blue(), 0.92), W::font(11), QMargins(12, 6, 12, 6), this);
    toast_->setObjectName("toast");
    toast_->hide();
    hint_ = new Badge(W::faded(W::orange(), 0.95), W::font(12, true), QMargins(14, 7, 14, 7), this);
    hint_->setObjectName("dropHint");
    hint_->hide();

    watches_.watch(session_->phase, [this](const auto&) { arrange(); });
    watches_.watch(session_->image, [this](const SharedFrame& frame) {
        // Runs for every frame, so the layout is redone only when the pane has to enter or leave
        // the scroller.
        if ((frame && actual_ && showsFrame(*session_)) != scrolled())
            arrange();
    });
    watches_.watch(session_->screenSize, [this](const auto&) { arrange(); });
    watches_.watch(session_->toast, [this](const std::optional<std::string>& text) {
        // The text is set before placing, because centring uses the badge's width.
        toast_->setText(W::text(text.value_or("")));
        toast_->setVisible(text.has_value());
        placeBadges();
    });
    watches_.watch(session_->dropTarget, [this](const std::optional<std::string>& target) {
        hint_->setText(W::text("Drop " + target.value_or("")));
        hint_->setVisible(target.has_value());
        placeBadges();
    });
}

// Read from where the pane sits, so there is no second flag to keep in step.
bool VncScreenArea::scrolled() const {
    return scroll_->widget() == pane_;
}

// Before streaming this only records the wish; the pane enters the scroller once a frame is there.
void VncScreenArea::setActualSize(bool actual) {
    actual_ = actual;
    arrange();
}

void VncScreenArea::arrange() {
    const ScreenSize screen = session_->screenSize.get();
    const bool scroll = actual_ && showsFrame(*session_);
    if (scroll) {
        if (!scrolled())
            scroll_->setWidget(pane_);
        // Pane and picture get the same size, so the margins are 0 and one framebuffer pixel takes
        // one point.
        pane_->resize(int(screen.width), int(screen.height));
        pane_->setDisplayed(QSizeF(screen.width, screen.height));
        scroll_->setGeometry(rect());
        scroll_->show();
        pane_->show();
    } else {
        if (scrolled()) {
            // takeWidget hands the pane back without a parent, so it must be adopted again;
            // setParent also hides it, hence the show() below.
            scroll_->takeWidget();
            pane_->setParent(this);
        }
        scroll_->hide();
        pane_->setGeometry(rect());
        // A 640 × 256 screen in an area of 1280 × 600 is shown at 1280 × 512, with 44 points left
        // above and below.
        pane_->setDisplayed(fitSize(QSizeF(size()), screen));
        pane_->show();
    }
    placeBadges();
}

// Raised each time, because a pane given back to this widget lands on top of its siblings and
// would cover the badges.
void VncScreenArea::placeBadges() {
    toast_->move((width() - toast_->width()) / 2, height() - 12 - toast_->height());
    hint_->move((width() - hint_->width()) / 2, 12);
    toast_->raise();
    hint_->raise();
}

void VncScreenArea::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange();
}

} // namespace FleetKit
