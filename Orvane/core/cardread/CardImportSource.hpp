#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <variant>

#include "Orvane/core/cardread/NetworkDisk.hpp"
#include "Orvane/core/desktop/Disk.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/device/FileDescriptor.hpp"

namespace Orvane {

class BuildActivityState;

// The mark that a whole disk is being read (BuildActivityState::retainDeviceReader), so that no
// card write starts on it. Made on the main thread; released there when the last holder lets go,
// wherever that happens.
class DeviceReaderClaim {
public:
    DeviceReaderClaim(std::string diskID, BuildActivityState& activity);
    ~DeviceReaderClaim();
    DeviceReaderClaim(const DeviceReaderClaim&) = delete;
    DeviceReaderClaim& operator=(const DeviceReaderClaim&) = delete;

private:
    std::string diskID_;
    BuildActivityState& activity_;
};

// A whole disk opened for reading, claimed as being read for as long as it is open; the last
// holder to let go closes the device, then the claim goes.
class HeldDevice {
public:
    HeldDevice(Disk disk, DiskKit::FileDescriptor fd, std::shared_ptr<DeviceReaderClaim> claim);
    ~HeldDevice();
    HeldDevice(const HeldDevice&) = delete;
    HeldDevice& operator=(const HeldDevice&) = delete;

    const Disk& disk() const { return disk_; }
    // A read-only block device (512-byte blocks) over a copy of the descriptor, for one worker.
    std::unique_ptr<DiskKit::BlockDevice> blockDevice() const;

private:
    Disk disk_;
    DiskKit::FileDescriptor fd_;
    std::shared_ptr<DeviceReaderClaim> claim_;
};

// A staging file of a network disk, removed when the last holder lets go.
class StagingFile {
public:
    explicit StagingFile(std::filesystem::path path) : path_(std::move(path)) {}
    ~StagingFile() { removeStagingFile(path_); }
    StagingFile(const StagingFile&) = delete;
    StagingFile& operator=(const StagingFile&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// What a partition import reads from: an opened card or disk of this computer, or a network
// disk with the local file that holds the metadata read to list its partitions.
struct CardImportSource {
    struct Device {
        Disk disk;
        std::shared_ptr<HeldDevice> handle;
    };
    struct Network {
        NetworkDisk disk;
        std::shared_ptr<StagingFile> staged;
    };
    std::variant<Device, Network> kind;

    // The disk's name (its kernel name when it has none), or "machine: device unit".
    std::string label() const;
};

} // namespace Orvane
