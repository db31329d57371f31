/*
 * Keeps an opened disk marked as being read until its descriptor is closed, and hands workers
 * their own copies of that descriptor. The claim and the handle are shared by pointer, so the last
 * holder decides when the mark goes.
 */
#include "Orvane/core/cardread/CardImportSource.hpp"

#include <QCoreApplication>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>

#include "Orvane/core/browser/BackgroundWork.hpp"
#include "Orvane/core/run/BuildActivityState.hpp"

namespace Orvane {

DeviceReaderClaim::DeviceReaderClaim(std::string diskID, BuildActivityState& activity)
    : diskID_(std::move(diskID)), activity_(activity) {
    activity_.retainDeviceReader(diskID_);
}

DeviceReaderClaim::~DeviceReaderClaim() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        activity_.releaseDeviceReader(diskID_);
        return;
    }
    // The members are gone by the time this runs, so it carries the id by value; the activity
    // object must still exist then.
    onMainThread([activity = &activity_, id = diskID_] { activity->releaseDeviceReader(id); });
}

HeldDevice::HeldDevice(Disk disk, DiskKit::FileDescriptor fd, std::shared_ptr<DeviceReaderClaim> claim)
    : disk_(std::move(disk)), fd_(std::move(fd)), claim_(std::move(claim)) {}

HeldDevice::~HeldDevice() {
    // Members are destroyed in reverse order of declaration, which would let go of `claim_` while
    // the descriptor was still open.
    fd_ = DiskKit::FileDescriptor(); // closed before the claim goes
}

std::unique_ptr<DiskKit::BlockDevice> HeldDevice::blockDevice() const {
    const int copy = ::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        throw std::runtime_error(std::string("cannot read ") + disk_.id + ": " + std::strerror(errno));
    return std::make_unique<DiskKit::BlockDevice>(copy, 512, true);
}

std::string CardImportSource::label() const {
    if (const auto* device = std::get_if<Device>(&kind))
        return device->disk.name.empty() ? device->disk.id : device->disk.name;
    return std::get<Network>(kind).disk.label();
}

} // namespace Orvane
