#pragma once

#include <memory>
#include <string>

#include "Orvane/core/desktop/Disk.hpp"
#include "diskkit/device/FileDescriptor.hpp"

namespace Orvane {

// What the file manager needs of whole disks: opening a disk's node (asking for authorisation as
// needed), and unmounting its volumes before and mounting them again after raw access. Every
// call blocks and runs on a worker thread. Failures are BrowserError device cases or the
// system's errors. The system's is systemBrowserDeviceAccess(); tests put a stand-in in its
// place.
class BrowserDeviceAccess {
public:
    virtual ~BrowserDeviceAccess() = default;
    virtual std::unique_ptr<DiskKit::FileDescriptor> openRawDevice(const Disk& disk, bool writable) = 0;
    virtual void unmountDisk(const std::string& bsdName, bool force) = 0;
    // Best effort: what fails is not reported.
    virtual void mountDisk(const std::string& bsdName) = 0;
};

} // namespace Orvane
