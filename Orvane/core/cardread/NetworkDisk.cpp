/*
 * Describes an Amiga's disk from what its agent reports, reads raw ranges of it and provides the
 * local file such a disk is staged in. make checks a unit and works out its size; agentRawRead
 * binds the disk to its client, and networkDiskSource wraps that in readRaw, which splits reads
 * the agent finds too large. The staging file is created separately and belongs to the caller
 * until removeStagingFile.
 */
#include "Orvane/core/cardread/NetworkDisk.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Orvane/core/desktop/PrivateTemporaryFolder.hpp"
#include "diskkit/device/Uuid.hpp"
#include "fleetkit/agent/AmigaWireError.hpp"

namespace Orvane {

using DiskKit::Bytes;

namespace {

// Multiplies step by step and gives none at the first overflow: 512 and 2,000,000 give
// 1,024,000,000.
std::optional<int64_t> checkedProduct(std::initializer_list<int64_t> factors) {
    int64_t product = 1;
    for (const int64_t factor : factors)
        if (__builtin_mul_overflow(product, factor, &product))
            return std::nullopt;
    return product;
}

// The text the split rule looks at: the error's kind and the agent's words.
std::string diagnosticText(const std::exception& error) {
    if (const auto* wire = dynamic_cast<const FleetKit::AmigaWireError*>(&error))
        return wire->fullText();
    return error.what();
}

// The search respects case, and either phrase is enough for a failed read to be tried again in
// halves.
bool asksForSmallerReads(const std::string& text) {
    return text.find("out of memory") != std::string::npos || text.find("Mask") != std::string::npos;
}

} // namespace

std::string NetworkDisk::label() const {
    return machine + ": " + unit.device + " " + std::to_string(unit.unit);
}

std::optional<NetworkDisk> NetworkDisk::make(const FleetKit::AmigaDiskUnit& unit,
                                             const std::vector<FleetKit::AmigaDiskPartition>& partitions,
                                             const FleetKit::FleetEndpoint& endpoint) {
    std::vector<const FleetKit::AmigaDiskPartition*> kept;
    // Unit numbers repeat between devices, so both the device name and the number have to match.
    for (const auto& partition : partitions)
        if (partition.device == unit.device && partition.unit == unit.unit)
            kept.push_back(&partition);
    const auto product = checkedProduct({unit.sectorSize, unit.totalSectors});
    if (!product)
        return std::nullopt; // a size past 64 bits is no size one could stage
    int64_t size = *product;
    // A unit that reports no size gets one from its partitions: the end of the one that reaches
    // furthest.
    if (size <= 0) {
        if (kept.empty())
            return std::nullopt;
        size = 0;
        for (const auto* partition : kept) {
            // Cylinders count from 0, so the end is highCyl + 1. A highCyl of 999 with 16
            // surfaces, 63 blocks per track and 512-byte blocks ends at 1000 * 16 * 63 * 512 =
            // 516,096,000 bytes.
            int64_t cylinders = 0;
            if (__builtin_add_overflow(partition->highCyl, int64_t(1), &cylinders))
                return std::nullopt;
            const auto end = checkedProduct(
                {cylinders, partition->surfaces, partition->blocksPerTrack, partition->blockBytes});
            if (!end)
                return std::nullopt;
            size = std::max(size, *end);
        }
    }
    if (size < minimumSizeBytes)
        return std::nullopt;
    NetworkDisk disk;
    disk.machine = endpoint.name;
    disk.client = endpoint.client;
    disk.unit = unit;
    for (const auto* partition : kept)
        disk.drives.push_back(partition->name);
    disk.sizeBytes = size;
    return disk;
}

AgentRawRead agentRawRead(const NetworkDisk& disk) {
    // Client and unit are captured by value, so the function can outlive the disk it was made
    // from.
    return [client = disk.client, unit = disk.unit](int64_t offset, uint32_t length) {
        return client.rawRead(unit.device, unit.unit, unit.flags, uint64_t(offset), length,
                              NetworkDisk::readTimeoutSeconds);
    };
}

Bytes readRaw(const AgentRawRead& read, int64_t offset, int64_t length) {
    // The agent's length is an unsigned 32-bit number; without this test the casts below would
    // quietly change a larger or negative value.
    if (offset < 0 || length < 0 || length > int64_t(UINT32_MAX))
        throw std::invalid_argument("raw read outside the agent's range");
    try {
        return read(offset, uint32_t(length));
    } catch (const std::exception& error) {
        // Other errors, and reads already at the smallest split size, go to the caller unchanged;
        // this also ends the recursion.
        if (length <= NetworkDisk::smallestSplitRead || !asksForSmallerReads(diagnosticText(error)))
            throw;
    }
    // Rounded down to whole 512-byte sectors, so the second half starts on a sector boundary if
    // the first did. A length of 200,192 splits into 99,840 and 100,352.
    const int64_t first = (length / 2) & ~int64_t(511);
    // Each half may be split again. They are read in order, and if either fails for good, no
    // partial data is returned.
    Bytes bytes = readRaw(read, offset, first);
    const Bytes second = readRaw(read, offset + first, length - first);
    bytes.insert(bytes.end(), second.begin(), second.end());
    return bytes;
}

BuildKit::NetworkDiskReader::Source networkDiskSource(AgentRawRead read, std::stop_token stop) {
    BuildKit::NetworkDiskReader::Source source;
    // The token passed to each read is not used, so a read that has begun runs until it returns or
    // throws.
    source.read = [read = std::move(read)](int64_t offset, int64_t length, std::stop_token) {
        return readRaw(read, offset, length);
    };
    source.stop = std::move(stop);
    return source;
}

BuildKit::NetworkDiskReader::Source networkDiskSource(const NetworkDisk& disk, std::stop_token stop) {
    return networkDiskSource(agentRawRead(disk), std::move(stop));
}

std::filesystem::path makeStagingFile() {
    const auto folder = privateTemporaryRoot();
    for (int attempt = 0;; ++attempt) {
        const auto path = folder / ("Orvane-net-" + DiskKit::Uuid::random().text() + ".img");
        // O_EXCL makes the call fail if the name exists, so no other file is opened or
        // overwritten; mode 0600 keeps access to the owner.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            // The file exists and is empty from here on, which reserves its name until the caller
            // writes to it.
            return path;
        }
        // Only a name already taken is tried again, with a new random one, up to nine attempts in
        // all; other errors throw at once.
        if (errno != EEXIST || attempt >= 8)
            throw std::filesystem::filesystem_error("cannot create a staging file", path,
                                                    std::error_code(errno, std::generic_category()));
    }
}

// An empty path means there is nothing to remove. A failed unlink is ignored, so this can run
// during cleanup without raising an error of its own.
void removeStagingFile(const std::filesystem::path& staged) noexcept {
    if (!staged.empty())
        ::unlink(staged.c_str());
}

} // namespace Orvane
