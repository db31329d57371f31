#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "buildkit/inspect/NetworkDiskReader.hpp"
#include "diskkit/device/ByteFields.hpp"
#include "fleetkit/agent/AmigaClient.hpp"
#include "fleetkit/agent/AmigaDevices.hpp"
#include "fleetkit/fleet/FleetEndpoint.hpp"

namespace Orvane {

// A disk unit of an Amiga on the network, read through the Amiga's agent.
struct NetworkDisk {
    // Units below this size (floppy drives) are never offered.
    static constexpr int64_t minimumSizeBytes = 4 * 1024 * 1024;
    // Each raw read, and each half of a split one, waits this long for the agent.
    static constexpr double readTimeoutSeconds = 120;
    // A refused read longer than this is split in halves.
    static constexpr int64_t smallestSplitRead = 65536;

    std::string machine;
    FleetKit::AmigaClient client;
    FleetKit::AmigaDiskUnit unit;
    std::vector<std::string> drives; // partitions lying on the unit, in the agent's order
    int64_t sizeBytes = 0;

    // The unit's "device:unit": unique within one machine.
    std::string id() const { return unit.id(); }
    // "A1200: scsi.device 0"
    std::string label() const;

    // The record of one unit of the agent's list, or none when the unit is under 4 MiB or cannot
    // be sized: sectorSize × totalSectors, else (no size) the furthest end of its partitions.
    // A product that does not fit 64 bits makes the unit or partition unsized, never a wrapped
    // number.
    static std::optional<NetworkDisk> make(const FleetKit::AmigaDiskUnit& unit,
                                           const std::vector<FleetKit::AmigaDiskPartition>& partitions,
                                           const FleetKit::FleetEndpoint& endpoint);

    bool operator==(const NetworkDisk& other) const {
        return machine == other.machine && client == other.client && unit == other.unit &&
               drives == other.drives && sizeBytes == other.sizeBytes;
    }
};

// One raw read of the agent: exactly `length` bytes at `offset`, or a thrown AmigaWireError.
using AgentRawRead = std::function<DiskKit::Bytes(int64_t offset, uint32_t length)>;

// The agent's raw read of the disk's unit, with its 120-second limit.
AgentRawRead agentRawRead(const NetworkDisk& disk);

// Exactly `length` bytes at `offset`. A read over 64 KiB that the agent refuses for memory
// ("out of memory", or a text naming "Mask") is split at half its length rounded down to whole
// sectors, the halves read one after the other (splitting again as needed); any other failure is
// passed on.
DiskKit::Bytes readRaw(const AgentRawRead& read, int64_t offset, int64_t length);

// What the network disk reader reads the disk through: readRaw over the agent.
BuildKit::NetworkDiskReader::Source networkDiskSource(const NetworkDisk& disk, std::stop_token stop);
BuildKit::NetworkDiskReader::Source networkDiskSource(AgentRawRead read, std::stop_token stop);

// A new staging file for a network disk's metadata: "Orvane-net-" + a new upper-case UUID +
// ".img" in this user's private temporary folder, created empty (mode 0600, never through a
// link) so that the name is ours. Throws std::filesystem::filesystem_error when it cannot be made.
std::filesystem::path makeStagingFile();
// Removes a staging file; failures are ignored.
void removeStagingFile(const std::filesystem::path& staged) noexcept;

} // namespace Orvane
