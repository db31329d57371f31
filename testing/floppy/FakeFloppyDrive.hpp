#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>

#include "Orvane/core/floppy/FloppyBackend.hpp"

namespace OrvaneTesting {

using DiskKit::Bytes;

// A floppy drive for tests: 80 cylinders × 2 heads holding a disk image, read and written track
// by track with progress after each track. It can fail at a chosen track, be stopped (the caller's
// stop token is checked before every track), record what is written and read it back for
// verification, where a chosen track can read back wrong.
class FakeFloppyDrive : public Orvane::FloppyBackend {
public:
    // `disk`: the floppy in the drive, an ADF image (DD or HD).
    explicit FakeFloppyDrive(Bytes disk);

    // The next operations fail at this track (0-159) with "Cannot read track N" / "Cannot write
    // track N", after the tracks before it.
    void failAtTrack(std::optional<int> track);
    // Track whose read-back after writing differs from what was written.
    void corruptVerifyAtTrack(std::optional<int> track);
    // Called on the worker before each track (a test cancels or waits from here).
    void onTrack(std::function<void(int track)> hook);

    Bytes disk() const;
    // The settings the last operation was given.
    Orvane::FloppyDriveSettings lastSettings() const;
    int tracksVerified() const { return tracksVerified_; }

    void readADF(const std::filesystem::path& adf, bool highDensity,
                 const Orvane::FloppyDriveSettings& settings, const ProgressHandler& progress,
                 std::stop_token stop) override;
    void writeADF(DiskKit::ByteView adf, const Orvane::FloppyDriveSettings& settings,
                  const ProgressHandler& progress, std::stop_token stop) override;
    // The flux of a track is stood in for by its bytes behind a small "SCP" header.
    void readSCP(const std::filesystem::path& scp, const Orvane::FloppyDriveSettings& settings,
                 const ProgressHandler& progress, std::stop_token stop) override;
    void writeSCP(DiskKit::ByteView scp, const Orvane::FloppyDriveSettings& settings,
                  const ProgressHandler& progress, std::stop_token stop) override;

private:
    size_t trackBytes() const;
    // Runs one step per track: false when stopped before the track.
    bool beforeTrack(int track, std::stop_token stop, const char* failure);
    // Every track of the disk into `out`, each reported as `status` with its number.
    void readTracks(std::ostream& out, const ProgressHandler& progress, std::stop_token stop,
                    const std::string& status);

    mutable std::mutex mutex_;
    Bytes disk_;
    std::optional<int> failAt_;
    std::optional<int> corruptAt_;
    std::function<void(int)> hook_;
    Orvane::FloppyDriveSettings lastSettings_;
    std::atomic<int> tracksVerified_{0};
};

} // namespace OrvaneTesting
