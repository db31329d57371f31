/*
 * Adapts the file manager's disk access interface to DeviceAccess by forwarding its calls, behind
 * a factory that keeps the concrete class private to this translation unit.
 */
#include "Orvane/core/browser/SystemDeviceAccess.hpp"

#include "Orvane/core/devices/DeviceAccess.hpp"

namespace Orvane {

namespace {

class SystemDeviceAccess : public BrowserDeviceAccess {
public:
    std::unique_ptr<DiskKit::FileDescriptor> openRawDevice(const Disk& disk, bool writable) override {
        // release() gives up the first wrapper's ownership, so the new DiskKit::FileDescriptor
        // becomes the sole owner of the descriptor.
        return std::make_unique<DiskKit::FileDescriptor>(
            DeviceAccess::openRawDevice(disk, writable).release());
    }
    void unmountDisk(const std::string& bsdName, bool force) override {
        DeviceAccess::unmountDisk(bsdName, force);
    }
    void mountDisk(const std::string& bsdName) override {
        const auto environment = DeviceAccessEnvironment::standard();
        DeviceAccess::mountDisk(
            bsdName,
            [&](const std::string& line) {
                // A std::function may be empty, and calling an empty one throws, so without a log
                // the line is dropped.
                if (environment.systemLog)
                    environment.systemLog("[Orvane] " + line);
            },
            environment);
    }
};

} // namespace

std::shared_ptr<BrowserDeviceAccess> systemBrowserDeviceAccess() {
    return std::make_shared<SystemDeviceAccess>();
}

} // namespace Orvane
