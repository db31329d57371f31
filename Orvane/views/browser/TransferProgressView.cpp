/*
 * Turns a transfer's status into a bar position and one line of text. The free functions work from
 * what they are passed, and the bar and the percentage come from the same transferFraction. The
 * widget keeps the last status and updates both parts together in setStatus.
 */
#include "Orvane/views/browser/TransferProgressView.hpp"

#include <QLabel>
#include <QProgressBar>
#include <QStringList>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "Orvane/views/buildscreen/ViewText.hpp"
#include "diskkit/formats/ByteCountText.hpp"
#include "fonts/FixedPitchFont.hpp"

namespace Orvane {

namespace {

QString bytes(int64_t count) {
    return QString::fromStdString(DiskKit::byteCountText(count));
}

} // namespace

double transferFraction(const TransferStatus& status) {
    if (status.total < 1)
        return 0;
    return std::min(double(status.done) / double(status.total), 1.0);
}

QString transferTimeLeft(const TransferStatus& status) {
    // Written as a negated test so that a NaN rate is caught along with zero and negative ones.
    if (!status.bytesPerSecond || !(*status.bytesPerSecond > 0))
        return uiText("estimating time left…");
    const double seconds = double(status.total - status.done) / *status.bytesPerSecond;
    if (seconds < 60)
        return uiText("less than a minute left");
    // Minutes are used below 90 of them: 300 s left reads "about 5 min", while 5400 s reads "about
    // 1.5 h".
    if (seconds < 5400)
        return uiText("about %1 min left").arg(qint64(std::round(seconds / 60)));
    return uiText("about %1 h left").arg(QString::asprintf("%.1f", seconds / 3600));
}

QString transferCaption(const QString& title, const TransferStatus& status) {
    QStringList parts{title};
    // Cut off, not rounded: a fraction of 0.999 reads 99 %, not 100 %.
    parts << QString::number(int(transferFraction(status) * 100)) + uiText(" %");
    parts << uiText("%1 of %2").arg(bytes(status.done), bytes(status.total));
    if (status.bytesPerSecond) {
        const double rate = *status.bytesPerSecond;
        // Converting a double beyond the range of int64_t is undefined, so the rate is held below
        // that limit of about 9.22e18; NaN and infinity become 0.
        const int64_t whole = std::isfinite(rate) ? int64_t(std::clamp(rate, 0.0, 9.0e18)) : 0;
        parts << bytes(whole) + uiText("/s");
    }
    parts << transferTimeLeft(status);
    return parts.join(QStringLiteral(" · "));
}

TransferProgressView::TransferProgressView(QString title, QWidget* parent)
    : QWidget(parent), title_(std::move(title)) {
    setObjectName("transferProgress");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    bar_ = new QProgressBar(this);
    bar_->setObjectName("transferBar");
    // A thousand steps let the bar move in tenths of a percent.
    bar_->setRange(0, 1000);
    bar_->setTextVisible(false);
    layout->addWidget(bar_);
    caption_ = new QLabel(this);
    caption_->setObjectName("transferCaption");
    caption_->setTextFormat(Qt::PlainText);
    QFont font = OrvaneFonts::fixedPitchFont();
    font.setPointSizeF(caption_->font().pointSizeF() * 0.85);
    caption_->setFont(font);
    caption_->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(caption_);
    setStatus({});
}

void TransferProgressView::setStatus(const TransferStatus& status) {
    status_ = status;
    bar_->setValue(int(std::lround(transferFraction(status) * 1000)));
    caption_->setText(transferCaption(title_, status));
}

} // namespace Orvane
