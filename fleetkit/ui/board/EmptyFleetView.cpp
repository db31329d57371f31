#include "fleetkit/ui/board/EmptyFleetView.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

#include "fleetkit/ui/look/ComputerSymbol.hpp"
#include "fleetkit/ui/look/WorkbenchLook.hpp"

namespace FleetKit {

namespace W = Workbench;

EmptyFleetView::EmptyFleetView(QWidget* parent) : QWidget(parent) {
    setObjectName("emptyFleet");
    auto* column = new QVBoxLayout(this);
    column->setSpacing(14);
    column->addStretch(1);
    auto* symbol = new ComputerSymbol(48, this);
    symbol->setColour(W::blue());
    column->addWidget(symbol, 0, Qt::AlignHCenter);
    column->addWidget(W::label(QStringLiteral("No machines yet"), 15, Qt::black, true, this), 0,
                      Qt::AlignHCenter);
    auto* explanation =
        W::label(QStringLiteral("varnel talks straight to the rovik daemon on each Amiga \u2014\n"
                                "there is no server to install. Start rovik on a machine\n"
                                "(with a token), then find it here."),
                 11, W::darkGray(), false, this);
    explanation->setAlignment(Qt::AlignHCenter);
    explanation->setWordWrap(true);
    // At most 380 points wide, but never narrower than its longest line: the system's fixed font
    // can be wider than the one these lines were broken for, and a line broken again reads badly.
    int longest = 0;
    for (const QString& line : explanation->text().split(u'\n'))
        longest = std::max(longest, explanation->fontMetrics().horizontalAdvance(line) + 2);
    explanation->setMaximumWidth(std::max(380, longest));
    // Centred by stretches rather than by alignment, so that the wrapped lines get their height.
    auto* centred = new QHBoxLayout;
    centred->addStretch(1);
    centred->addWidget(explanation, 100);
    centred->addStretch(1);
    column->addLayout(centred);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    scan_ = new WBButton(QStringLiteral("Scan my network"), this);
    scan_->setObjectName("scanNetwork");
    auto* add = new WBButton(QStringLiteral("Add a machine\u2026"), this);
    add->setObjectName("addMachine");
    buttons->addWidget(scan_);
    buttons->addWidget(add);
    buttons->addStretch(1);
    column->addLayout(buttons);
    column->addStretch(1);
    connect(scan_, &QPushButton::clicked, this, &EmptyFleetView::scanRequested);
    connect(add, &QPushButton::clicked, this, &EmptyFleetView::addRequested);
}

void EmptyFleetView::setScanning(bool scanning) {
    scan_->setText(scanning ? QStringLiteral("Scanning\u2026") : QStringLiteral("Scan my network"));
    scan_->setEnabled(!scanning);
    scan_->updateGeometry();
}

} // namespace FleetKit
