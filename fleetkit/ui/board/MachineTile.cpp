#include "fleetkit/ui/board/MachineTile.hpp"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QStyle>
#include <QVBoxLayout>

#include "fleetkit/fleet/FleetDiskImageRequest.hpp"
#include "fleetkit/fleet/FleetWindowID.hpp"
#include "fleetkit/ui/board/BoardText.hpp"
#include "fleetkit/ui/look/ComputerSymbol.hpp"
#include "fleetkit/ui/look/ElidedText.hpp"
#include "fleetkit/ui/look/WorkbenchLook.hpp"
#include "fleetkit/ui/look/WrappedText.hpp"

namespace FleetKit {

namespace W = Workbench;

MachineTile::MachineTile(const FleetContext& context, const Machine& machine, const MachineStatus& status,
                         QWidget* parent)
    : QWidget(parent), context_(context), machine_(machine) {
    setObjectName("machineTile");
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* frame = new Surface(W::gray(), Surface::Edge::raised, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(2, 2, 2, 2);
    column->setSpacing(0);

    titleBar_ = new Surface(W::midGray(), Surface::Edge::none, frame);
    auto* title = new QHBoxLayout(titleBar_);
    title->setContentsMargins(8, 5, 8, 5);
    title->setSpacing(6);
    light_ = new StatusLight(9, true, titleBar_);
    name_ = W::label({}, 12, W::white(), true, titleBar_);
    name_->setObjectName("tileName");
    host_ = W::label({}, 10, W::faded(W::white(), 0.75), false, titleBar_);
    host_->setObjectName("tileHost");
    latency_ = W::label({}, 10, W::faded(W::white(), 0.75), false, titleBar_);
    latency_->setObjectName("tileLatency");
    transport_ = W::label({}, 10, W::orange(), true, titleBar_);
    transport_->setObjectName("tileTransport");
    transport_->setToolTip(W::plainToolTip(QString::fromLatin1(unencryptedHelp)));
    title->addWidget(light_);
    title->addWidget(name_);
    title->addWidget(host_);
    title->addStretch(1);
    title->addWidget(transport_);
    title->addWidget(latency_);
    column->addWidget(titleBar_);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(8, 8, 8, 8);
    body->setSpacing(10);
    auto* well = new Surface(W::faded(W::white(), 0.35), Surface::Edge::sunken, frame);
    well->setFixedSize(52, 52);
    auto* wellLayout = new QVBoxLayout(well);
    wellLayout->setContentsMargins(0, 0, 0, 0);
    symbol_ = new ComputerSymbol(34, well);
    wellLayout->addWidget(symbol_, 0, Qt::AlignCenter);
    body->addWidget(well, 0, Qt::AlignTop);
    auto* facts = new QVBoxLayout;
    facts->setSpacing(3);
    for (const char* name : {"Agent", "CPU", "RAM"}) {
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        auto* key = W::label(QString::fromLatin1(name), 11, W::darkGray(), false, frame);
        key->setFixedWidth(44);
        auto* value = new ElidedText(W::font(11), Qt::black, frame);
        value->setObjectName(QStringLiteral("fact") + QString::fromLatin1(name));
        row->addWidget(key);
        row->addWidget(value, 1);
        factValues_.push_back(value);
        facts->addLayout(row);
    }
    error_ = new WrappedText(W::font(10), W::red(), frame);
    error_->setObjectName("tileError");
    facts->addWidget(error_);
    body->addLayout(facts, 1);
    column->addLayout(body);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(8, 0, 8, 8);
    buttons->setSpacing(8);
    screen_ = new WBButton(QStringLiteral("Screen"), frame);
    vnc_ = new WBButton(QStringLiteral("VNC"), frame);
    vnc_->setToolTip(QStringLiteral("Native VNC view (starts AmiVNC and renders it in Orvane)"));
    report_ = new WBButton(QStringLiteral("Report"), frame);
    moveToTls_ = new WBButton(QStringLiteral("Use TLS\u2026"), frame);
    moveToTls_->setObjectName("moveToTls");
    moveToTls_->setToolTip(W::plainToolTip(
        QStringLiteral("Its agent now offers TLS: check the key it shows and move to TLS, so that its "
                       "commands, token and file transfers no longer cross the network readable.")));
    buttons->addWidget(screen_);
    buttons->addWidget(vnc_);
    buttons->addWidget(report_);
    buttons->addWidget(moveToTls_);
    buttons->addStretch(1);
    column->addLayout(buttons);

    connect(screen_, &QPushButton::clicked, this, [this] { open(FleetWindowID::screen); });
    connect(vnc_, &QPushButton::clicked, this, [this] { open(FleetWindowID::vnc); });
    connect(report_, &QPushButton::clicked, this, [this] { open(FleetWindowID::detail); });
    connect(moveToTls_, &QPushButton::clicked, this, [this] { emit moveToTlsRequested(machine_); });
    present(machine, status);
}

void MachineTile::present(const Machine& machine, const MachineStatus& status) {
    machine_ = machine;
    const TileLook look = tileLook(status, context_.store->tokenPending(machine.id));
    light_->setOn(look.online);
    light_->setUnknown(look.waiting);
    titleBar_->setFill(look.online ? W::blue() : W::midGray());
    symbol_->setColour(look.online ? W::blue() : W::midGray());
    name_->setText(W::text(machine.name));
    host_->setText(W::text(machine.host));
    latency_->setText(W::text(look.latency));
    latency_->setVisible(!look.latency.empty());
    const auto note = transportNote(machine.transport, status);
    transport_->setText(W::text(note.value_or("")));
    transport_->setVisible(note.has_value());
    for (size_t i = 0; i < factValues_.size() && i < look.facts.size(); ++i)
        factValues_[i]->setText(W::text(look.facts[i].second));
    error_->setText(W::text(look.note ? *look.note : look.error.value_or("")));
    error_->setColour(look.note ? W::darkGray() : W::red());
    error_->setVisible(look.error.has_value() || look.note.has_value());
    screen_->setEnabled(look.online);
    vnc_->setEnabled(look.online);
    moveToTls_->setVisible(offersMoveToTls(machine, status));
}

void MachineTile::open(const char* window) {
    if (context_.openWindow)
        context_.openWindow(window, machine_.id);
}

QMenu* MachineTile::makeContextMenu() {
    auto* menu = new QMenu(this);
    menu->addAction(QStringLiteral("Open Screen"), this, [this] { open(FleetWindowID::screen); });
    menu->addAction(QStringLiteral("Open VNC"), this, [this] { open(FleetWindowID::vnc); });
    menu->addAction(QStringLiteral("Report && Shell"), this, [this] { open(FleetWindowID::detail); });
    if (context_.saveDiskWindowID) {
        menu->addAction(QStringLiteral("Save Disk as Image\u2026"), this, [this] {
            FleetDiskImageRequest::shared().machineID.set(machine_.id);
            if (context_.openWindow)
                context_.openWindow(*context_.saveDiskWindowID, std::nullopt);
        });
    }
    menu->addAction(QStringLiteral("Edit\u2026"), this, [this] { emit editRequested(machine_); });
    menu->addSeparator();
    QAction* remove = menu->addAction(style()->standardIcon(QStyle::SP_TrashIcon), QStringLiteral("Remove"));
    // Later, not from inside the menu: the tile and its menu go with the machine.
    connect(remove, &QAction::triggered, this, [store = context_.store, id = machine_.id] {
        QMetaObject::invokeMethod(
            qApp, [store, id] { store->remove(id); }, Qt::QueuedConnection);
    });
    return menu;
}

void MachineTile::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = makeContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

} // namespace FleetKit
