/*
 * Draws one banner from the state of a card write and hides itself when there is nothing to tell.
 * A change signal from the progress and a real change of suppression both end in refresh, which
 * works the content out anew.
 */
#include "Orvane/views/card/CardWriteOverlay.hpp"

#include <QVBoxLayout>

#include "Orvane/core/cardwrite/CardWriteBanner.hpp"
#include "Orvane/core/cardwrite/CardWriteProgress.hpp"
#include "Orvane/views/main/StatusBanner.hpp"

namespace Orvane {

CardWriteOverlay::CardWriteOverlay(CardWriteProgress& progress, QWidget* parent)
    : QWidget(parent), progress_(progress), banner_(new StatusBanner(this)) {
    setObjectName("cardWriteOverlay");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(banner_);
    connect(&progress_, &CardWriteProgress::changed, this, &CardWriteOverlay::refresh);
    // No change has been signalled yet, so the starting state is drawn here.
    refresh();
}

void CardWriteOverlay::setSuppressed(bool suppressed) {
    if (suppressed_ == suppressed)
        return;
    suppressed_ = suppressed;
    refresh();
}

void CardWriteOverlay::refresh() {
    const auto content = cardWriteBanner(progress_, suppressed_);
    // Without content the strip hides and the banner is left as it was.
    setVisible(content.has_value());
    if (content)
        banner_->present(*content);
}

} // namespace Orvane
