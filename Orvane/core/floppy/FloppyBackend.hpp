#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "Orvane/core/settings/FloppyOptions.hpp"
#include "diskkit/device/ByteFields.hpp"

namespace Orvane {

// Sizes of the two ADF floppies: 80 cylinders × 2 heads × 11 (DD) or 22 (HD) sectors of 512 bytes.
inline constexpr int64_t adfDoubleDensityBytes = 901120;
inline constexpr int64_t adfHighDensityBytes = 1802240;
inline constexpr int floppyTracks = 160;

// One floppy drive behind a USB controller. Each operation runs on a worker thread, reports its
// progress through `progress` (on that thread), throws std::exception with a text for the user on
// failure and returns early, leaving its output unfinished, once `stop` is requested.
class FloppyBackend {
public:
    struct Progress {
        int64_t done = 0;  // tracks (or other steps) finished
        int64_t total = 0; // of this many
        std::string status;
    };
    using ProgressHandler = std::function<void(const Progress&)>;

    virtual ~FloppyBackend() = default;

    // The disk in the drive into `adf` (an empty file the caller made), track by track.
    virtual void readADF(const std::filesystem::path& adf, bool highDensity,
                         const FloppyDriveSettings& settings, const ProgressHandler& progress,
                         std::stop_token stop) = 0;
    // `adf` (a whole DD or HD image) onto the disk, each track read back and compared when the
    // settings ask for verification.
    virtual void writeADF(DiskKit::ByteView adf, const FloppyDriveSettings& settings,
                          const ProgressHandler& progress, std::stop_token stop) = 0;
    // The raw flux of the disk into an SCP image `scp`, and back.
    virtual void readSCP(const std::filesystem::path& scp, const FloppyDriveSettings& settings,
                         const ProgressHandler& progress, std::stop_token stop) = 0;
    virtual void writeSCP(DiskKit::ByteView scp, const FloppyDriveSettings& settings,
                          const ProgressHandler& progress, std::stop_token stop) = 0;
};

// What this version answers for every operation.
inline constexpr const char* floppyUnsupportedMessage = "Floppy drives are not supported in this version";

// The product's backend: this version speaks no controller protocol (Greaseweazle, DrawBridge)
// and decodes no flux, so every operation fails with floppyUnsupportedMessage.
class UnsupportedFloppyBackend : public FloppyBackend {
public:
    void readADF(const std::filesystem::path&, bool, const FloppyDriveSettings&, const ProgressHandler&,
                 std::stop_token) override;
    void writeADF(DiskKit::ByteView, const FloppyDriveSettings&, const ProgressHandler&,
                  std::stop_token) override;
    void readSCP(const std::filesystem::path&, const FloppyDriveSettings&, const ProgressHandler&,
                 std::stop_token) override;
    void writeSCP(DiskKit::ByteView, const FloppyDriveSettings&, const ProgressHandler&,
                  std::stop_token) override;
};

// The backend the application can hand to the file manager: none in this version, so its floppy
// menu stays disabled.
std::shared_ptr<FloppyBackend> availableFloppyBackend();

} // namespace Orvane
