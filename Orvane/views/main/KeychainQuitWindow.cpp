/*
 * Shows the two texts of a KeychainQuitWait and passes the user's wish to quit back to it. The
 * wait drives the window: textChanged redraws both labels and finished closes it. The window holds
 * only a reference, so the wait has to outlive it.
 */
#include "Orvane/views/main/KeychainQuitWindow.hpp"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "Orvane/core/secrets/KeychainQuitWait.hpp"
#include "Orvane/views/buildscreen/ViewText.hpp"

namespace Orvane {

KeychainQuitWindow::KeychainQuitWindow(KeychainQuitWait& wait, QWidget* parent)
    : QWidget(parent, Qt::Dialog), wait_(wait) {
    setObjectName("keychainQuitWindow");
    setWindowTitle(QStringLiteral("Orvane"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 20, 20, 16);
    row->setSpacing(16);
    auto* icon = new QLabel(this);
    const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(
        style()->standardIcon(QStyle::SP_MessageBoxInformation, nullptr, this).pixmap(size, size));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(8);
    headline_ = new QLabel(this);
    headline_->setObjectName("headline");
    // The scaled font is set first and then read back as a copy, so that bold is added to the
    // larger size.
    headline_->setFont(scaledFont(font(), 1.1));
    QFont bold = headline_->font();
    bold.setBold(true);
    headline_->setFont(bold);
    detail_ = new QLabel(this);
    detail_->setObjectName("detail");
    detail_->setWordWrap(true);
    // Wide enough that the lines do not change as the seconds count down.
    detail_->setMinimumWidth(fontMetrics().averageCharWidth() * 52);
    quitAnyway_ = new QPushButton(uiText("Quit Anyway"), this);
    quitAnyway_->setObjectName("quitAnyway");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(quitAnyway_);
    column->addWidget(headline_);
    column->addWidget(detail_);
    column->addSpacing(4);
    column->addLayout(buttons);
    row->addLayout(column, 1);

    // The button only tells the wait; the window itself closes when the wait reports finished.
    connect(quitAnyway_, &QPushButton::clicked, &wait, &KeychainQuitWait::quitAnyway);
    connect(&wait, &KeychainQuitWait::textChanged, this, &KeychainQuitWindow::present);
    connect(&wait, &KeychainQuitWait::finished, this, &QWidget::close);
    // The signal covers later changes only, so the first texts are fetched here.
    present();
}

void KeychainQuitWindow::present() {
    headline_->setText(wait_.headline());
    detail_->setText(wait_.detail());
}

// A close that comes from finished passes through here too, so quitAnyway is also called on a wait
// that has already ended and must accept that.
void KeychainQuitWindow::closeEvent(QCloseEvent* event) {
    wait_.quitAnyway();
    QWidget::closeEvent(event);
}

} // namespace Orvane
