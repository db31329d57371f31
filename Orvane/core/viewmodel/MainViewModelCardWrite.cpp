// The view model's side of card writing: the state the card flow reads and changes, and the
// entries that hand over to it.

#include "Orvane/core/desktop/LsblkDiskService.hpp"
#include "Orvane/core/viewmodel/CardWriteFlow.hpp"
#include "Orvane/core/viewmodel/MainViewModel.hpp"

namespace Orvane {

void MainViewModel::flashSelectedImage() {
    cardWriteFlow_->flashSelectedImage();
}

bool MainViewModel::writeImageToCardAfterBuild(std::stop_token stop) {
    return cardWriteFlow_->writeImageToCardAfterBuild(stop);
}

void MainViewModel::setPendingCardWriteConfirm(const std::optional<CardWriteConfirmRequest>& request) {
    assign(pendingCardWriteConfirm_, request, &MainViewModel::pendingCardWriteConfirmChanged);
}

void MainViewModel::resolveCardWriteConfirm(bool answer) {
    cardWriteFlow_->resolveConfirm(answer);
}

const DeviceAccessEnvironment& MainViewModel::deviceAccessEnvironment() const {
    if (!deviceAccess_)
        deviceAccess_ = DeviceAccessEnvironment::standard();
    return *deviceAccess_;
}

std::shared_ptr<DiskService> MainViewModel::diskService() {
    if (!diskService_)
        diskService_ = std::make_shared<LsblkDiskService>();
    return diskService_;
}

} // namespace Orvane
