/*
 * Reads and writes the four 16-byte primary entries of an MBR sector, whose numbers are
 * little-endian. parse throws on a bad sector, while ofFirstSector tests the signature first and
 * returns nothing instead. serialize builds a new sector from specifications; replaceEntry changes
 * one slot of an existing sector in place. The query methods work on the parsed entries and keep
 * table order, so an index they return can be passed to replaceEntry as a slot number.
 */
#include "diskkit/partitions/MBRPartitionTable.hpp"

#include <string>

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/Precondition.hpp"

namespace DiskKit {

MBRPartitionEntry MBRPartitionEntry::parse(ByteView data, size_t offset) {
    // The size is tested first because data.size() - 16 would wrap on a shorter buffer; comparing
    // this way also avoids overflow in offset + 16.
    if (data.size() < 16 || offset > data.size() - 16)
        throw AmigaDiskError::readFailed(int64_t(offset), 16, "MBR entry extends past data boundary");
    MBRPartitionEntry e;
    e.status = data[offset + 0];
    e.firstCHSHead = data[offset + 1];
    e.firstCHSSector = data[offset + 2];
    e.firstCHSCylinder = data[offset + 3];
    e.partitionType = data[offset + 4];
    e.lastCHSHead = data[offset + 5];
    e.lastCHSSector = data[offset + 6];
    e.lastCHSCylinder = data[offset + 7];
    e.lbaStart = readLE32(data, offset + 8);
    e.lbaSectors = readLE32(data, offset + 12);
    return e;
}

bool MBRPartitionTable::hasSignature(ByteView data) {
    // The length test must come first, as it guards the two reads behind it.
    return data.size() >= sectorSize && data[signatureOffset] == 0x55 && data[signatureOffset + 1] == 0xAA;
}

std::optional<MBRPartitionTable> MBRPartitionTable::ofFirstSector(ByteView firstSector) {
    if (!hasSignature(firstSector))
        return std::nullopt;
    // The signature test above covers both conditions parse checks, so a sector that gets here
    // does not make it throw.
    return parse(firstSector);
}

MBRPartitionTable MBRPartitionTable::parse(ByteView data) {
    if (data.size() < sectorSize)
        throw AmigaDiskError::readFailed(
            0, int64_t(sectorSize), "data too short for MBR (" + std::to_string(data.size()) + " bytes)");
    // Read little-endian, the bytes 0x55 0xAA give 0xAA55.
    uint16_t found = readLE16(data, signatureOffset);
    if (found != signature)
        throw AmigaDiskError::invalidMBRSignature(found);
    MBRPartitionTable table;
    // Entries start at 446, 462, 478 and 494; the last one ends at 510, where the signature
    // begins. Empty slots are kept, so position equals slot number.
    for (size_t i = 0; i < entryCount; ++i)
        table.partitions.push_back(MBRPartitionEntry::parse(data, partitionTableOffset + 16 * i));
    return table;
}

Bytes MBRPartitionTable::serialize(const std::vector<MBREntrySpec>& entries) {
    DISKKIT_PRECONDITION(entries.size() <= entryCount, "an MBR holds at most four primary entries");
    // Slots without a specification stay zero, which isEmpty() recognises as unused.
    Bytes sector(sectorSize, 0);
    sector[signatureOffset] = 0x55;
    sector[signatureOffset + 1] = 0xAA;
    for (size_t i = 0; i < entries.size(); ++i) {
        size_t base = partitionTableOffset + 16 * i;
        sector[base + 0] = entries[i].status;
        sector[base + 4] = entries[i].partitionType;
        writeLE32(sector, entries[i].lbaStart, base + 8);
        writeLE32(sector, entries[i].lbaSectors, base + 12);
    }
    return sector;
}

void MBRPartitionTable::replaceEntry(Bytes& sector, size_t index, const MBRPartitionEntry& entry) {
    DISKKIT_PRECONDITION(index < entryCount, "an MBR has four primary slots");
    parse(sector); // refuses a sector that is no MBR before anything is changed
    const size_t base = partitionTableOffset + 16 * index;
    sector[base + 0] = entry.status;
    sector[base + 1] = entry.firstCHSHead;
    sector[base + 2] = entry.firstCHSSector;
    sector[base + 3] = entry.firstCHSCylinder;
    sector[base + 4] = entry.partitionType;
    sector[base + 5] = entry.lastCHSHead;
    sector[base + 6] = entry.lastCHSSector;
    sector[base + 7] = entry.lastCHSCylinder;
    writeLE32(sector, entry.lbaStart, base + 8);
    writeLE32(sector, entry.lbaSectors, base + 12);
}

std::vector<MBRPartitionEntry> MBRPartitionTable::bootablePartitions() const {
    std::vector<MBRPartitionEntry> out;
    // Returns copies, and the slot numbers are lost; only a status of exactly 0x80 counts.
    for (const auto& e : partitions)
        if (e.isBootable())
            out.push_back(e);
    return out;
}

// Type 0 is not special: asking for it finds the first slot whose type byte is zero.
std::optional<size_t> MBRPartitionTable::firstIndexOfType(uint8_t type) const {
    for (size_t i = 0; i < partitions.size(); ++i)
        if (partitions[i].partitionType == type)
            return i;
    return std::nullopt;
}

std::vector<size_t> MBRPartitionTable::indicesOfType(uint8_t type) const {
    std::vector<size_t> out;
    for (size_t i = 0; i < partitions.size(); ++i)
        if (partitions[i].partitionType == type)
            out.push_back(i);
    return out;
}

} // namespace DiskKit
