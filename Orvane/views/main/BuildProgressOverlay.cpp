/*
 * Places a StatusBanner over the content that a BuildProgressStrip derives from the build
 * controller and the card write progress; the strip's changed signal drives the updates.
 */
#include "Orvane/views/main/BuildProgressOverlay.hpp"

#include <QVBoxLayout>

#include "Orvane/core/buildscreen/BuildProgressStrip.hpp"
#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "Orvane/views/main/StatusBanner.hpp"

namespace Orvane {

BuildProgressOverlay::BuildProgressOverlay(MainViewModel& vm, QWidget* parent)
    : QWidget(parent), strip_(new BuildProgressStrip(vm.buildController(), vm.cardWriteProgress(), this)),
      banner_(new StatusBanner(this)) {
    setObjectName("buildProgressOverlay");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(banner_);
    connect(strip_, &BuildProgressStrip::changed, this, &BuildProgressOverlay::refresh);
    refresh();
}

// Without content the overlay only hides; the banner keeps what it last presented, unseen, until
// there is something new.
void BuildProgressOverlay::refresh() {
    const auto content = strip_->content();
    setVisible(content.has_value());
    if (content)
        banner_->present(*content);
}

} // namespace Orvane
