/*
 * Shows the state of the floppy controller as one row with a status text, a bar and a Cancel
 * button. The connected signals run follow(), which rereads the whole state, so it does not matter
 * in which order they arrive. Cancel only calls the controller; the row changes when the
 * controller reports back.
 */
#include "Orvane/views/floppy/FloppyProgressBar.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>

#include "Orvane/core/floppy/FloppyController.hpp"

namespace Orvane {

FloppyProgressBar::FloppyProgressBar(FloppyController& floppy, QWidget* parent)
    : QWidget(parent), floppy_(floppy) {
    setObjectName("floppyProgressBar");
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 6, 10, 6);
    layout->setSpacing(10);
    auto* symbol = new QLabel(this);
    symbol->setPixmap(style()->standardIcon(QStyle::SP_DriveFDIcon).pixmap(16, 16));
    layout->addWidget(symbol);
    status_ = new QLabel(this);
    status_->setObjectName("floppyStatus");
    status_->setTextFormat(Qt::PlainText);
    status_->setMinimumWidth(220);
    layout->addWidget(status_, 1);
    bar_ = new QProgressBar(this);
    bar_->setObjectName("floppyProgress");
    // A thousand steps move the bar more finely than percents would: a progress of 0.4567 becomes
    // 456.
    bar_->setRange(0, 1000);
    bar_->setTextVisible(false);
    bar_->setMaximumWidth(260);
    layout->addWidget(bar_, 1);
    cancel_ = new QPushButton(tr("Cancel"), this);
    cancel_->setObjectName("floppyCancel");
    layout->addWidget(cancel_);
    connect(cancel_, &QPushButton::clicked, this, [this] { floppy_.cancel(); });
    // Both signals must have the same member pointer type to share this list.
    for (auto signal : {&FloppyController::statusLineChanged, &FloppyController::lastErrorChanged})
        connect(&floppy_, signal, this, [this] { follow(); });
    connect(&floppy_, &FloppyController::busyChanged, this, [this] { follow(); });
    connect(&floppy_, &FloppyController::progressChanged, this, [this] { follow(); });
    follow();
}

// After an operation the row can stay visible for its status line, with Cancel disabled.
void FloppyProgressBar::follow() {
    setVisible(floppy_.isBusy() || floppy_.statusLine().has_value());
    status_->setText(floppy_.statusLine().value_or(QString()));
    bar_->setValue(int(floppy_.progress() * 1000));
    cancel_->setEnabled(floppy_.isBusy());
}

} // namespace Orvane
