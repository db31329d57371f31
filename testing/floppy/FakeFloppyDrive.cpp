/*
 * Plays a floppy drive on a byte array in memory. Each operation records its settings and then
 * goes through the tracks in order, calling beforeTrack() ahead of each one and the progress
 * handler after it. A stop request ends an operation by a plain return, while failures throw, and
 * in both cases the tracks already done stay in the file or on the disk. The mutex is held only
 * for short copies, so hooks and progress handlers run without it.
 */
#include "testing/floppy/FakeFloppyDrive.hpp"

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <string>

namespace OrvaneTesting {

FakeFloppyDrive::FakeFloppyDrive(Bytes disk) : disk_(std::move(disk)) {}

void FakeFloppyDrive::failAtTrack(std::optional<int> track) {
    std::lock_guard lock(mutex_);
    failAt_ = track;
}

void FakeFloppyDrive::corruptVerifyAtTrack(std::optional<int> track) {
    std::lock_guard lock(mutex_);
    corruptAt_ = track;
}

void FakeFloppyDrive::onTrack(std::function<void(int)> hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
}

Bytes FakeFloppyDrive::disk() const {
    std::lock_guard lock(mutex_);
    return disk_;
}

Orvane::FloppyDriveSettings FakeFloppyDrive::lastSettings() const {
    std::lock_guard lock(mutex_);
    return lastSettings_;
}

size_t FakeFloppyDrive::trackBytes() const {
    // The size never changes after construction, because writes only overwrite bytes in place. A
    // double-density image of 901,120 bytes gives 5,632 per track.
    return disk_.size() / Orvane::floppyTracks;
}

bool FakeFloppyDrive::beforeTrack(int track, std::stop_token stop, const char* failure) {
    std::function<void(int)> hook;
    std::optional<int> failAt;
    {
        // Copied out so that the hook can call the setters without a deadlock. A failure track set
        // from inside the hook therefore counts from the next track on.
        std::lock_guard lock(mutex_);
        hook = hook_;
        failAt = failAt_;
    }
    if (hook)
        hook(track);
    // Comes after the hook, so a stop requested there takes effect before this track, and it wins
    // over a failure set for the same track.
    if (stop.stop_requested())
        return false;
    if (failAt == track)
        throw std::runtime_error(std::string(failure) + " track " + std::to_string(track));
    return true;
}

void FakeFloppyDrive::readTracks(std::ostream& out, const ProgressHandler& progress, std::stop_token stop,
                                 const std::string& status) {
    for (int track = 0; track < Orvane::floppyTracks; ++track) {
        if (!beforeTrack(track, stop, "Cannot read"))
            return;
        const Bytes image = disk();
        out.write(reinterpret_cast<const char*>(image.data()) + size_t(track) * trackBytes(),
                  std::streamsize(trackBytes()));
        // Puts the track in the file before it is reported, so a progress handler can already find
        // it there.
        out.flush();
        progress({track + 1, Orvane::floppyTracks, status + std::to_string(track + 1) + " of 160"});
    }
}

void FakeFloppyDrive::readADF(const std::filesystem::path& adf, bool highDensity,
                              const Orvane::FloppyDriveSettings& settings, const ProgressHandler& progress,
                              std::stop_token stop) {
    {
        std::lock_guard lock(mutex_);
        lastSettings_ = settings;
    }
    // Decided before the file is opened, so a density mismatch leaves an existing file untouched.
    const bool diskIsHigh = int64_t(disk_.size()) == Orvane::adfHighDensityBytes;
    if (highDensity != diskIsHigh)
        throw std::runtime_error(highDensity ? "No high-density disk in the drive"
                                             : "The disk is not double density");
    std::ofstream out(adf, std::ios::binary | std::ios::trunc);
    readTracks(out, progress, stop, "Reading track ");
    // Stream errors stick, so one look at the end covers the opening and every write.
    if (!out)
        throw std::runtime_error("Cannot write " + adf.string());
}

void FakeFloppyDrive::writeADF(DiskKit::ByteView adf, const Orvane::FloppyDriveSettings& settings,
                               const ProgressHandler& progress, std::stop_token stop) {
    {
        std::lock_guard lock(mutex_);
        lastSettings_ = settings;
        // Equal sizes also keep the per-track copies below inside both buffers.
        if (adf.size() != disk_.size())
            throw std::runtime_error("The disk in the drive has another density");
    }
    const bool verify = settings.deviceKind == Orvane::FloppyDeviceKind::drawbridge
                            ? settings.drawBridge.verifyWrites
                            : settings.greaseweazle.verifyWrites;
    for (int track = 0; track < Orvane::floppyTracks; ++track) {
        if (!beforeTrack(track, stop, "Cannot write"))
            return;
        const size_t at = size_t(track) * trackBytes();
        std::optional<int> corruptAt;
        {
            std::lock_guard lock(mutex_);
            std::copy_n(adf.data() + at, trackBytes(), disk_.begin() + int64_t(at));
            corruptAt = corruptAt_;
        }
        if (verify) {
            Bytes readBack = disk();
            // Flips a byte in the copy only, so the comparison fails while the disk keeps the
            // correct data. XOR with 0xFF changes any value.
            if (corruptAt == track)
                readBack[at] ^= 0xFF;
            // Tracks alternate between the two heads: track 33 is cylinder 16, head 1. A throw
            // here comes before the progress call, so a track that fails is not reported as done.
            if (!std::equal(adf.begin() + int64_t(at), adf.begin() + int64_t(at + trackBytes()),
                            readBack.begin() + int64_t(at)))
                throw std::runtime_error("Verify failed at cylinder " + std::to_string(track / 2) +
                                         ", head " + std::to_string(track % 2));
            ++tracksVerified_;
        }
        progress({track + 1, Orvane::floppyTracks, "Writing track " + std::to_string(track + 1) + " of 160"});
    }
}

void FakeFloppyDrive::readSCP(const std::filesystem::path& scp, const Orvane::FloppyDriveSettings& settings,
                              const ProgressHandler& progress, std::stop_token stop) {
    {
        std::lock_guard lock(mutex_);
        lastSettings_ = settings;
    }
    std::ofstream out(scp, std::ios::binary | std::ios::trunc);
    // Three letters and 13 zero bytes make the 16-byte header that writeSCP() skips.
    out << "SCP" << std::string(13, '\0');
    readTracks(out, progress, stop, "Reading flux of track ");
}

void FakeFloppyDrive::writeSCP(DiskKit::ByteView scp, const Orvane::FloppyDriveSettings& settings,
                               const ProgressHandler& progress, std::stop_token stop) {
    {
        std::lock_guard lock(mutex_);
        lastSettings_ = settings;
    }
    const DiskKit::ByteView tracks = scp.subspan(16);
    if (tracks.size() != disk_.size())
        throw std::runtime_error("The flux image does not fit the disk in the drive");
    // Flux writes are not read back, so neither tracksVerified() nor the corrupt track plays a
    // part here.
    for (int track = 0; track < Orvane::floppyTracks; ++track) {
        if (!beforeTrack(track, stop, "Cannot write"))
            return;
        {
            std::lock_guard lock(mutex_);
            std::copy_n(tracks.data() + size_t(track) * trackBytes(), trackBytes(),
                        disk_.begin() + int64_t(size_t(track) * trackBytes()));
        }
        progress({track + 1, Orvane::floppyTracks,
                  "Writing flux of track " + std::to_string(track + 1) + " of 160"});
    }
}

} // namespace OrvaneTesting
