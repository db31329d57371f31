#include "Orvane/views/main/BuildProgressOverlay.hpp"

#include <QVBoxLayout>

#include "Orvane/core/cardwrite/CardWriteProgress.hpp"
#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "Orvane/views/main/StatusBanner.hpp"

namespace Orvane {

BuildProgressOverlay::BuildProgressOverlay(MainViewModel& vm, QWidget* parent)
    : QWidget(parent), vm_(vm), banner_(new StatusBanner(this)) {
    setObjectName("buildProgressOverlay");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(banner_);
    BuildController& build = vm_.buildController();
    connect(&build, &BuildController::isBuildingChanged, this, &BuildProgressOverlay::refresh);
    connect(&build, &BuildController::isCancellingBuildChanged, this, &BuildProgressOverlay::refresh);
    connect(build.progress(), &BuildProgress::changed, this, &BuildProgressOverlay::refresh);
    connect(&vm_.cardWriteProgress(), &CardWriteProgress::changed, this, &BuildProgressOverlay::refresh);
    refresh();
}

void BuildProgressOverlay::refresh() {
    const auto content = buildProgressBanner(vm_.buildController(), vm_.cardWriteProgress());
    setVisible(content.has_value());
    if (content)
        banner_->present(*content);
}

} // namespace Orvane
