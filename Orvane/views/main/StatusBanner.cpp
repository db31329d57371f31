/*
 * Draws one progress strip from a StatusBannerContent. The constructor builds the widgets and
 * connects the button once; each present() then rewrites symbol, label, percentage, bar and button
 * and replaces the callback that a click runs, so an earlier content leaves no callback behind.
 */
#include "Orvane/views/main/StatusBanner.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "Orvane/views/buildscreen/Symbols.hpp"
#include "fonts/FixedPitchFont.hpp"

namespace Orvane {

StatusBanner::StatusBanner(QWidget* parent)
    : QFrame(parent), symbol_(new QLabel(this)), label_(new QLabel(this)), percent_(new QLabel(this)),
      bar_(new QProgressBar(this)), action_(new QPushButton(this)) {
    setObjectName("statusBanner");
    setFrameShape(QFrame::NoFrame);
    // A thin translucent strip with a line along its bottom edge.
    setStyleSheet("QFrame#statusBanner { background-color: rgba(127,127,127,18); "
                  "border-bottom: 1px solid rgba(127,127,127,70); }");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 8, 14, 8);
    row->setSpacing(12);
    row->addWidget(symbol_);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    auto* top = new QHBoxLayout;
    label_->setObjectName("bannerLabel");
    QFont medium = label_->font();
    medium.setWeight(QFont::Medium);
    label_->setFont(medium);
    label_->setTextFormat(Qt::PlainText);
    // Lets the label become narrower than its text, so that a long one does not widen the window;
    // present() puts the full text in the tool tip.
    label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    top->addWidget(label_, 1);
    percent_->setObjectName("bannerPercent");
    QFont digits = OrvaneFonts::fixedPitchFont();
    percent_->setFont(digits);
    percent_->setForegroundRole(QPalette::PlaceholderText);
    top->addWidget(percent_);
    column->addLayout(top);
    bar_->setObjectName("bannerBar");
    bar_->setTextVisible(false);
    bar_->setMaximumHeight(8);
    column->addWidget(bar_);
    row->addLayout(column, 1);
    action_->setObjectName("bannerAction");
    row->addWidget(action_);
    connect(action_, &QPushButton::clicked, this, [this] {
        if (onAction_)
            onAction_();
    });
}

void StatusBanner::present(const StatusBannerContent& content) {
    symbol_->setPixmap(symbolIcon(content.systemImage).pixmap(20, 20));
    label_->setText(QString::fromStdString(content.label));
    label_->setToolTip(label_->text());
    // Qualified because the member percentText() would hide the free function of that name.
    const auto percent = content.indeterminate ? std::nullopt : Orvane::percentText(content.fraction);
    percent_->setText(percent ? QString::fromStdString(*percent) : QString());
    percent_->setVisible(percent.has_value());
    if (content.indeterminate) {
        // An empty range makes Qt draw a busy bar without a value.
        bar_->setRange(0, 0);
    } else {
        bar_->setRange(0, 1000);
        // The bar counts in thousandths: a barFraction() of 0.4567 sets 456.
        bar_->setValue(int(content.barFraction() * 1000));
    }
    action_->setVisible(content.hasAction());
    action_->setText(content.actionTitle ? QString::fromStdString(*content.actionTitle) : QString());
    action_->setEnabled(!content.actionDisabled);
    onAction_ = content.action;
    // Presenting also shows the strip; hiding it is left to the owner.
    setVisible(true);
}

QString StatusBanner::labelText() const {
    return label_->text();
}

QString StatusBanner::percentText() const {
    // Asks for visibility relative to the strip, so the answer holds even while the strip or its
    // window is hidden.
    return percent_->isVisibleTo(this) ? percent_->text() : QString();
}

} // namespace Orvane
