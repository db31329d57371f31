#pragma once

// What the tests of the boot menu's work on the systems of a card share: an entry on a partition,
// a file read back, and a device that counts the writes made through it.

#include <filesystem>
#include <optional>
#include <string>

#include "buildkit/model/BootMenuPlan.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/open/OpenAmigaVolume.hpp"

namespace BootMenuSystemTesting {

// A menu entry whose boot member is `partition` on the card (its layout name differs).
inline BuildKit::BootMenuPlan::Entry entryOn(const std::string& partition, const std::string& title) {
    BuildKit::BootMenuPlan::Entry entry;
    entry.partitionName = "layout-" + partition;
    entry.title = title;
    entry.members = {{"layout-" + partition, partition, partition, true}};
    return entry;
}

inline std::string textOfBytes(const DiskKit::Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

inline DiskKit::Bytes bytesOfText(const std::string& text) {
    return DiskKit::Bytes(text.begin(), text.end());
}

// A load file of `size` bytes: the hunk header, then `fill`.
inline DiskKit::Bytes hunkFileOf(size_t size, uint8_t fill) {
    DiskKit::Bytes bytes(size, fill);
    bytes[0] = 0;
    bytes[1] = 0;
    bytes[2] = 3;
    bytes[3] = 0xF3;
    return bytes;
}

// The file's bytes as text, or none when it is not there.
inline std::optional<std::string> systemFile(const std::filesystem::path& image, const std::string& partition,
                                             const std::string& path) {
    const auto volume = DiskKit::openAmigaVolume(image, partition, std::nullopt, true);
    try {
        return textOfBytes(volume->readFile(path));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The card opened for writing, each write counted.
struct CountedDevice {
    DiskKit::BlockDevicePtr device;
    int writes = 0;
    explicit CountedDevice(const std::filesystem::path& image)
        : device(DiskKit::BlockDevice::open(image, 512, false)) {
        device->setWriteHook([this](int64_t, int64_t) {
            ++writes;
            return true;
        });
    }
    CountedDevice(const CountedDevice&) = delete;
    CountedDevice& operator=(const CountedDevice&) = delete;
};

} // namespace BootMenuSystemTesting
