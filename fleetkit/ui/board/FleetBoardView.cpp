#include "fleetkit/ui/board/FleetBoardView.hpp"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "fleetkit/ui/board/BoardText.hpp"
#include "fleetkit/ui/board/EmptyFleetView.hpp"
#include "fleetkit/ui/board/MachineSheets.hpp"
#include "fleetkit/ui/board/MachineTile.hpp"
#include "fleetkit/ui/look/WorkbenchLook.hpp"
#include "fleetkit/ui/look/WrappedText.hpp"

namespace FleetKit {

namespace W = Workbench;

namespace {

constexpr int minimumColumnWidth = 300;
constexpr int gap = 12;

} // namespace

FleetBoardView::FleetBoardView(const FleetContext& context, QWidget* parent)
    : QWidget(parent), context_(context) {
    setObjectName("fleetBoard");
    setMinimumSize(480, 320);
    const auto [column, header, row] = barredWindow(this, 8);
    row->addWidget(W::label(QStringLiteral("varnel"), 13, W::white(), true, header));
    count_ = W::label({}, 11, W::faded(W::white(), 0.8), false, header);
    count_->setObjectName("countLine");
    row->addWidget(count_);
    row->addStretch(1);
    scan_ = new WBButton(QStringLiteral("Scan LAN"), header);
    scan_->setObjectName("scanLAN");
    auto* add = new WBButton(QStringLiteral("Add\u2026"), header);
    add->setObjectName("add");
    auto* refresh = new WBButton(QStringLiteral("Refresh"), header);
    refresh->setObjectName("refresh");
    row->addWidget(scan_);
    row->addWidget(add);
    row->addWidget(refresh);
    column->addWidget(header);

    // A token the keychain refused lives only until the program ends: the user must know now.
    // The same bar says when the keychain is being asked.
    problemBar_ = new Surface(W::orange(), Surface::Edge::none, this);
    problemBar_->setObjectName("storeProblemBar");
    auto* problemRow = new QHBoxLayout(problemBar_);
    problemRow->setContentsMargins(8, 5, 8, 5);
    problem_ = new WrappedText(W::font(11), Qt::black, problemBar_);
    problem_->setObjectName("storeProblem");
    problemRow->addWidget(problem_, 1);
    // A locked keychain the user has since unlocked, or one that answers again.
    askAgain_ = new WBButton(QStringLiteral("Ask Again"), problemBar_);
    askAgain_->setObjectName("askKeychainAgain");
    problemRow->addWidget(askAgain_, 0, Qt::AlignTop);
    column->addWidget(problemBar_);

    content_ = new QStackedWidget(this);
    empty_ = new EmptyFleetView(content_);
    content_->addWidget(empty_);
    scroll_ = new QScrollArea(content_);
    scroll_->setObjectName("tileScroll");
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    grid_ = new QWidget;
    grid_->setObjectName("tileGrid");
    auto* gridColumn = new QVBoxLayout(grid_);
    gridColumn->setContentsMargins(gap, gap, gap, gap);
    gridLayout_ = new QGridLayout;
    gridLayout_->setSpacing(gap);
    gridColumn->addLayout(gridLayout_);
    gridColumn->addStretch(1);
    scroll_->setWidget(grid_);
    scroll_->viewport()->installEventFilter(this);
    grid_->setAutoFillBackground(false); // the scroller turns it on
    scroll_->viewport()->setAutoFillBackground(false);
    content_->addWidget(scroll_);
    column->addWidget(content_, 1);

    connect(scan_, &QPushButton::clicked, this, &FleetBoardView::openScanSheet);
    connect(add, &QPushButton::clicked, this, &FleetBoardView::openAddSheet);
    connect(refresh, &QPushButton::clicked, this, [this] { context_.store->refresh(); });
    connect(askAgain_, &QPushButton::clicked, this, [this] { context_.store->askKeychainAgain(); });
    connect(empty_, &EmptyFleetView::scanRequested, this, &FleetBoardView::openScanSheet);
    connect(empty_, &EmptyFleetView::addRequested, this, &FleetBoardView::openAddSheet);

    watches_.watch(context_.store->machines, [this](const auto&) { showMachines(); });
    watches_.watch(context_.store->status, [this](const auto&) { showStatus(); });
    watches_.watch(context_.store->tokensBeingRead, [this](size_t) { showStatus(); });
    watches_.watch(context_.store->scanning, [this](bool scanning) { showScanning(scanning); });
    watches_.watch(context_.store->storeProblem, [this](const auto&) { showKeychain(); });
    watches_.watch(context_.store->askingKeychain, [this](bool) { showKeychain(); });
}

std::vector<MachineTile*> FleetBoardView::tiles() const {
    std::vector<MachineTile*> out;
    for (const auto& machine : context_.store->machines.get()) {
        if (const auto found = tiles_.find(machine.id); found != tiles_.end())
            out.push_back(found->second);
    }
    return out;
}

void FleetBoardView::showMachines() {
    const auto& machines = context_.store->machines.get();
    const auto& status = context_.store->status.get();
    std::map<Uuid, MachineTile*> kept;
    for (const auto& machine : machines) {
        auto found = tiles_.find(machine.id);
        MachineTile* tile = nullptr;
        if (found != tiles_.end()) {
            tile = found->second;
            tiles_.erase(found);
            tile->present(machine, statusOf(status, machine.id));
        } else {
            tile = new MachineTile(context_, machine, statusOf(status, machine.id), grid_);
            connect(tile, &MachineTile::editRequested, this, &FleetBoardView::openEditSheet);
            connect(tile, &MachineTile::moveToTlsRequested, this, &FleetBoardView::openMoveToTls);
        }
        kept[machine.id] = tile;
    }
    for (const auto& [id, tile] : tiles_) {
        tile->hide();
        tile->deleteLater();
    }
    tiles_ = std::move(kept);
    columns_ = 0; // place every tile again, in the store's order
    placeTiles();
    content_->setCurrentWidget(machines.empty() ? static_cast<QWidget*>(empty_) : scroll_);
    showStatus();
}

void FleetBoardView::showStatus() {
    const auto& machines = context_.store->machines.get();
    const auto& status = context_.store->status.get();
    count_->setText(W::text(boardCountLine(machines, status, context_.store->tokensBeingRead.get() > 0)));
    for (const auto& machine : machines) {
        if (const auto found = tiles_.find(machine.id); found != tiles_.end())
            found->second->present(machine, statusOf(status, machine.id));
    }
}

// Every machine the keychain failed, one line each, and whether it is being asked now (it may be
// waiting for the user at a desktop prompt).
void FleetBoardView::showKeychain() {
    const auto& problem = context_.store->storeProblem.get();
    const bool asking = context_.store->askingKeychain.get();
    QStringList lines;
    if (asking)
        lines << QStringLiteral(
            "Asking the keychain\u2026 If the desktop asks to unlock or create a keyring, "
            "answer it there.");
    if (problem) {
        for (QString line : W::text(*problem).split('\n')) {
            if (!line.isEmpty())
                line[0] = line[0].toUpper();
            lines << line;
        }
    }
    problem_->setText(lines.join('\n'));
    problemBar_->setFill(problem ? W::orange() : W::faded(W::white(), 0.55));
    problemBar_->setVisible(!lines.isEmpty());
    askAgain_->setVisible(!asking && context_.store->canAskKeychainAgain());
}

void FleetBoardView::showScanning(bool scanning) {
    scan_->setText(scanning ? QStringLiteral("Scanning\u2026") : QStringLiteral("Scan LAN"));
    scan_->setEnabled(!scanning);
    scan_->updateGeometry();
    empty_->setScanning(scanning);
}

// As many columns of at least 300 points as the width holds, sharing it equally.
void FleetBoardView::placeTiles() {
    const int width = scroll_->viewport()->width();
    const int columns = std::max(1, (width - 2 * gap + gap) / (minimumColumnWidth + gap));
    if (columns == columns_)
        return;
    columns_ = columns;
    while (gridLayout_->count() > 0)
        delete gridLayout_->takeAt(0);
    for (int c = 0; c < gridLayout_->columnCount(); ++c) {
        gridLayout_->setColumnStretch(c, 0);
        gridLayout_->setColumnMinimumWidth(c, 0);
    }
    const auto ordered = tiles();
    for (size_t i = 0; i < ordered.size(); ++i)
        gridLayout_->addWidget(ordered[i], int(i) / columns, int(i) % columns, Qt::AlignTop);
    for (int c = 0; c < columns; ++c) {
        gridLayout_->setColumnStretch(c, 1);
        gridLayout_->setColumnMinimumWidth(c, minimumColumnWidth);
    }
}

bool FleetBoardView::eventFilter(QObject* watched, QEvent* event) {
    // The columns follow the width the tiles actually get.
    if (watched == scroll_->viewport() && event->type() == QEvent::Resize)
        placeTiles();
    return QWidget::eventFilter(watched, event);
}

void FleetBoardView::openAddSheet() {
    auto* sheet = new MachineSheet(context_, std::nullopt, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
}

void FleetBoardView::openEditSheet(const Machine& machine) {
    auto* sheet = new MachineSheet(context_, machine, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
}

void FleetBoardView::openMoveToTls(const Machine& machine) {
    auto* sheet = new MachineSheet(context_, machine, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    sheet->checkAgain();
}

void FleetBoardView::openScanSheet() {
    auto* sheet = new ScanSheet(context_, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
}

} // namespace FleetKit
