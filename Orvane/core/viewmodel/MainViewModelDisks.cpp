// The view model's disk list: one listing at a time off the main thread, its outcome applied here.

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <exception>
#include <thread>
#include <variant>

#include "Orvane/core/desktop/DiskService.hpp"
#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "buildkit/model/Localization.hpp"

namespace Orvane {

void MainViewModel::setOnlyExternal(bool value) {
    assign(onlyExternal_, value, &MainViewModel::onlyExternalChanged);
}

void MainViewModel::setLastError(std::optional<std::string> value) {
    assign(lastError_, value, &MainViewModel::lastErrorChanged);
}

void MainViewModel::refreshDisks() {
    // A refresh asked for while one runs is dropped, not queued: the running one answers it.
    if (isRefreshingDisks_)
        return;
    assign(isRefreshingDisks_, true, &MainViewModel::isRefreshingDisksChanged);
    setLastError(std::nullopt);
    const bool externalOnly = onlyExternal_;
    std::shared_ptr<DiskService> service = diskService();
    QPointer<MainViewModel> self(this);
    std::thread([self, service, externalOnly] {
        std::variant<std::vector<Disk>, std::string> outcome;
        try {
            outcome = service->listDisks();
        } catch (const std::exception& error) {
            outcome = std::string(error.what());
        }
        QMetaObject::invokeMethod(
            qApp,
            [self, outcome = std::move(outcome), externalOnly] {
                if (!self)
                    return;
                self->assign(self->isRefreshingDisks_, false, &MainViewModel::isRefreshingDisksChanged);
                if (const auto* failure = std::get_if<std::string>(&outcome)) {
                    // The previous list and selection stay: a failed listing says nothing about
                    // which disks are gone.
                    self->setLastError(BuildKit::localized("Failed to list disks: ") + *failure);
                    return;
                }
                std::vector<Disk> disks = std::get<std::vector<Disk>>(outcome);
                if (externalOnly)
                    std::erase_if(disks, [](const Disk& disk) { return !disk.isExternal; });
                self->assign(self->disks_, disks, &MainViewModel::disksChanged);
                const auto& selected = self->selectedDiskID_;
                if (selected && std::none_of(disks.begin(), disks.end(),
                                             [&](const Disk& disk) { return disk.id == *selected; }))
                    self->setSelectedDiskID(std::nullopt);
            },
            Qt::QueuedConnection);
    }).detach();
}

} // namespace Orvane
