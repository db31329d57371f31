#include "fleetkit/ui/vnc/FleetRFBView.hpp"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

#include "fleetkit/ui/board/BoardText.hpp"
#include "fleetkit/ui/files/FleetFilesPanel.hpp"
#include "fleetkit/ui/look/ElidedText.hpp"
#include "fleetkit/ui/look/WorkbenchLook.hpp"
#include "fleetkit/ui/look/WrappedText.hpp"
#include "fleetkit/ui/vnc/VncScreenArea.hpp"

namespace FleetKit {

namespace W = Workbench;
using Kind = RFBSession::Phase::Kind;

FleetRFBView::FleetRFBView(const FleetContext& context, const Uuid& machineID, QWidget* parent)
    : QWidget(parent), context_(context), machineID_(machineID) {
    setObjectName("fleetVNC");
    session_ =
        RFBSession::make(context_.main, context_.workers, context_.secrets, context_.pins, context_.vnc);
    const auto [column, bar, row] = barredWindow(this, 8);
    title_ = W::label({}, 12, W::white(), true, bar);
    title_->setObjectName("vncTitle");
    // The server names its desktop, at any length: the line never widens the window.
    status_ = new ElidedText(W::font(10), W::faded(W::white(), 0.85), bar);
    status_->setObjectName("vncStatusLine");
    status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    fit_ = new WBButton(QStringLiteral("Fit"), bar);
    fit_->setObjectName("fit");
    actual_ = new WBButton(QStringLiteral("1\u00d7"), bar);
    actual_->setObjectName("actualSize");
    auto* scale = new QButtonGroup(bar);
    for (WBButton* segment : {fit_, actual_}) {
        segment->setCheckable(true);
        segment->setFixedWidth(42);
        scale->addButton(segment);
    }
    fit_->setChecked(true);
    // The full-screen sign (U+26F6) is missing from most monospaced fonts: the style's symbol.
    auto* fullScreen = new WBButton(QString(), bar);
    fullScreen->setIcon(style()->standardIcon(QStyle::SP_TitleBarMaxButton));
    fullScreen->setObjectName("fullScreen");
    fullScreen->setToolTip(QStringLiteral("Full screen"));
    fast_ = W::barCheckBox(QStringLiteral("Fast"), 11, bar);
    fast_->setToolTip(
        QStringLiteral("Low-bandwidth 256-colour mode (BGR233) \u2014 4\u00d7 less data, ideal on real 68k"));
    filesBox_ = W::barCheckBox(QStringLiteral("Files"), 11, bar);
    filesBox_->setToolTip(QStringLiteral("Browse the Amiga's drives and drag files to this computer"));
    dot_ = new StatusLight(9, false, bar);
    dot_->setObjectName("connectionDot");
    row->addWidget(title_);
    row->addWidget(status_, 1);
    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    segments->addWidget(fit_);
    segments->addWidget(actual_);
    row->addLayout(segments);
    row->addWidget(fullScreen);
    row->addWidget(fast_);
    row->addWidget(filesBox_);
    row->addWidget(dot_);
    column->addWidget(bar);

    // Whatever the agent's transport, the screen comes from the Amiga's own VNC server in plain
    // RFB: said once the window first connects, until the user has read it.
    plainNote_ = new Surface(W::orange(), Surface::Edge::none, this);
    plainNote_->setObjectName("vncPlainNote");
    auto* noteRow = new QHBoxLayout(plainNote_);
    noteRow->setContentsMargins(8, 5, 8, 5);
    noteRow->setSpacing(8);
    auto* noteText = new WrappedText(W::font(11), Qt::black, plainNote_);
    noteText->setObjectName("vncPlainNoteText");
    noteText->setText(QString::fromLatin1(vncUnencryptedNote));
    auto* noted = new WBButton(QStringLiteral("OK"), plainNote_);
    noted->setObjectName("vncPlainNoteOK");
    noteRow->addWidget(noteText, 1);
    noteRow->addWidget(noted, 0, Qt::AlignTop);
    plainNote_->hide();
    column->addWidget(plainNote_);
    connect(noted, &QPushButton::clicked, plainNote_, &QWidget::hide);

    bottom_ = new QHBoxLayout;
    bottom_->setSpacing(0);
    const Machine machine = context_.machineOrPlaceholder(machineID_);
    area_ = new VncScreenArea(session_, machine.name, this);
    bottom_->addWidget(area_, 1);
    column->addLayout(bottom_, 1);

    connect(actual_, &QAbstractButton::toggled, this, [this](bool on) { area_->setActualSize(on); });
    connect(fullScreen, &QPushButton::clicked, this, [] {
        if (QWidget* window = QApplication::activeWindow())
            window->setWindowState(window->windowState() ^ Qt::WindowFullScreen);
    });
    connect(fast_, &QCheckBox::toggled, this, [this](bool on) { session_->setFast(on); });
    connect(filesBox_, &QCheckBox::toggled, this, &FleetRFBView::showFiles);
    watches_.watch(session_->fast, [this](bool on) {
        const QSignalBlocker quiet(fast_);
        fast_->setChecked(on);
    });
    watches_.watch(session_->statusLine,
                   [this](const std::string& text) { status_->setText(W::text(text)); });
    watches_.watch(session_->phase, [this](const RFBSession::Phase& phase) {
        dot_->setOn(phase.kind == Kind::streaming);
        if (phase.kind == Kind::streaming && !noteShown_) {
            noteShown_ = true;
            plainNote_->show();
        }
    });
    watches_.watch(context_.store->machines, [this](const auto&) { showMachine(); });
}

QWidget* FleetRFBView::plainNote() const {
    return plainNote_;
}

void FleetRFBView::showMachine() {
    const Machine machine = context_.machineOrPlaceholder(machineID_);
    title_->setText(W::text(machine.name + " \u2014 VNC"));
    setWindowTitle(W::text(machine.name + " \u2014 VNC"));
    area_->pane()->setMachineName(machine.name);
}

void FleetRFBView::showFiles(bool shown) {
    if (shown && !files_) {
        // A new panel every time: it starts over at "SYS:".
        divider_ = new QFrame(this);
        static_cast<QFrame*>(divider_)->setFrameShape(QFrame::VLine);
        files_ =
            new FleetFilesPanel(context_, context_.client(context_.machineOrPlaceholder(machineID_)), this);
        bottom_->addWidget(divider_);
        bottom_->addWidget(files_);
    } else if (!shown && files_) {
        delete files_;
        delete divider_;
        divider_ = nullptr;
    }
}

void FleetRFBView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    session_->start(context_.machineOrPlaceholder(machineID_));
}

void FleetRFBView::stopSession() {
    area_->pane()->releaseInput();
    session_->stop();
}

void FleetRFBView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A minimised window keeps its stream; one that is hidden or closed ends it.
    if (!event->spontaneous())
        stopSession();
}

void FleetRFBView::closeEvent(QCloseEvent* event) {
    stopSession();
    QWidget::closeEvent(event);
}

} // namespace FleetKit
