#include <cstdio>
#include <exception>
#include <filesystem>
#include <ostream>
#include <variant>
#include <vector>

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"
#include "diskkit/partitions/DiskImage.hpp"
#include "diskkit/partitions/MBRPartitionTable.hpp"
#include "disktool/cli/CommandExit.hpp"
#include "disktool/cli/Parsing.hpp"
#include "disktool/commands/Commands.hpp"

using namespace DiskKit;

namespace diskwright {

namespace {

std::string printed(const char* format, long long a, long long b) {
    char text[64];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

std::string mbrTypeText(uint8_t type) {
    if (type == 0x0B || type == 0x0C)
        return "FAT32";
    if (type == 0x76)
        return "AmigaRDB";
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", unsigned(type));
    return text;
}

// What a disk without an MBR holds: an RDB (a damaged one is an error, not "none"), a floppy's
// volume, or nothing known.
std::string layoutWithoutMBR(BlockDevice& device, ByteView firstBlock) {
    try {
        (void)RigidDiskBlock::scan(device, 0);
        return "none (pure RDB)";
    } catch (const AmigaDiskError& error) {
        // No RDSK block in the blocks searched (or fewer blocks than that): no RDB. One that is
        // there but fails its checks is a damaged disk.
        if (error.kind() != AmigaDiskError::Kind::rdskNotFound &&
            error.kind() != AmigaDiskError::Kind::readFailed)
            throw;
    }
    if (firstBlock.size() >= 4 && firstBlock[0] == 'D' && firstBlock[1] == 'O' && firstBlock[2] == 'S')
        return "none (floppy image, DOS\\" + std::to_string(firstBlock[3] & 0x0F) + ")";
    return "none";
}

// Partitions that end past the end of the image (a copy cut short), as "DH1 ends at ...".
std::vector<std::string> partitionsPastTheEnd(const std::string& image, const DiskInfo& info);

bool hasAmigaSlot(const std::string& image) {
    BlockDevice device(image, 512, true);
    const auto table = MBRPartitionTable::ofFirstSector(device.readBlock(0));
    return table && !table->indicesOfType(MBRPartitionEntry::typeAmigaRDB).empty();
}

// What is wrong with the volume or table the layout line names, one line each; empty when it
// reads. A floppy's volume must open and list its root; an RDB's partitions must lie within the
// image.
std::vector<std::string> damageOf(const std::string& image, const std::string& layout) {
    try {
        if (layout.starts_with("none (floppy image")) {
            auto volume = FFSFileSystem::openADF(image, true);
            (void)volume->volumeInfo();
            (void)volume->listEntries("");
        } else if (layout == "none (pure RDB)" || (layout == "MBR" && hasAmigaSlot(image))) {
            return partitionsPastTheEnd(image, DiskImage::open(image));
        }
    } catch (const std::exception& error) {
        return {describeError(error)};
    }
    return {};
}

// Read only: inspecting must work on write-protected files and cards and can never change them.
// A damaged volume or table is told after what could be read, with status 2.
void diskInfo(const std::string& image, std::ostream& out, std::ostream& err) {
    auto device = BlockDevice::open(image, 512, true);
    const int64_t size = device->size();
    out << "Disk image: " << image << "\n";
    out << "Total size: " << formatByteSize(size) << "\n";
    const Bytes sector = device->readBlock(0);
    std::string layout = "MBR";
    if (!MBRPartitionTable::hasSignature(sector)) {
        // Worked out before the line starts, so a table that cannot be read leaves no half line.
        layout = layoutWithoutMBR(*device, sector);
        out << "Partition table: " << layout << "\n";
    } else {
        out << "Partition table: MBR\n";
        const MBRPartitionTable table = MBRPartitionTable::parse(sector);
        out << "\n  #  Type      LBAStart     LBASectors   Size\n";
        int n = 0;
        for (const auto& e : table.partitions) {
            ++n;
            if (e.isEmpty())
                continue;
            out << "  " << (e.status == 0x80 ? "*" : " ") << n << "  "
                << padRight(mbrTypeText(e.partitionType), 8) << "  "
                << printed("%12lld  %12lld", e.lbaStart, e.lbaSectors) << "   "
                << formatByteSize(int64_t(e.lbaSectors) * 512) << "\n";
        }
    }
    const auto damage = damageOf(image, layout);
    if (!damage.empty()) {
        out.flush();
        for (const auto& line : damage)
            err << "diskwright disk info: damaged: " << line << "\n";
        throw CommandExit{2};
    }
}

// Partitions that end past the end of the image (a copy cut short), as "DH1 ends at ...".
std::vector<std::string> partitionsPastTheEnd(const std::string& image, const DiskInfo& info) {
    std::error_code ec;
    const auto size = int64_t(std::filesystem::file_size(image, ec));
    int64_t slice = 0;
    if (const auto* both = std::get_if<DiskInfo::MbrPlusRDB>(&info.layout))
        slice = int64_t(both->mbr.partitions.at(size_t(both->rdbSlotIndex)).lbaStart);
    std::vector<std::string> past;
    // Where each partition ends by its own geometry, as its size above and its filesystem count.
    for (const auto& p : info.rdb().partitionBlocks) {
        const int64_t end = p.deviceByteRange(slice).end;
        if (!ec && end > size)
            past.push_back(p.driveName + " ends at byte " + std::to_string(end) + ", past the image's " +
                           std::to_string(size));
    }
    return past;
}

void rdbInfo(const std::string& image, std::ostream& out, std::ostream& err) {
    const DiskInfo info = DiskImage::open(image);
    const RigidDiskBlock& rdb = info.rdb();
    out << "Rigid Disk Block:\n";
    out << "  Cylinders : " << rdb.cylinders << "  Heads: " << rdb.heads << "  Sectors: " << rdb.sectors
        << "\n";
    out << "  Block size: " << rdb.blockSize << "   RDB block hi: " << rdb.rdbBlockHi << "\n";
    out << "  CylBlocks : " << uint32_t(rdb.sectors * rdb.heads) << "  LoCylinder: " << rdb.loCylinder
        << "  HiCylinder: " << rdb.hiCylinder << "\n";
    if (!rdb.diskVendor.empty() || !rdb.diskProduct.empty())
        out << "  Vendor    : " << rdb.diskVendor << "  Product: " << rdb.diskProduct
            << "  Revision: " << rdb.diskRevision << "\n";
    if (!rdb.fileSystemHeaders.empty()) {
        out << "\nFile Systems:\n  #  DosType    Version  Name\n";
        int n = 0;
        for (const auto& h : rdb.fileSystemHeaders)
            out << "  " << ++n << "  " << padRight(h.dosTypeFormatted(), 10) << " "
                << padRight(h.versionFormatted(), 7) << "  " << (h.name.empty() ? h.fileSystemName() : h.name)
                << "\n";
    }
    if (!rdb.partitionBlocks.empty()) {
        out << "\nPartitions:\n"
            << "  #  Name    Size             LowCyl   HighCyl  DosType    FsBlk  Boot  NoMnt  BootPri\n";
        int n = 0;
        for (const auto& p : rdb.partitionBlocks) {
            char fsBlock[16];
            std::snprintf(fsBlock, sizeof fsBlock, "%4u", unsigned(p.fileSystemBlockSize));
            out << "  " << ++n << "  " << padRight(p.driveName, 6) << "  "
                << padRight(formatByteSize(p.sizeBytes()), 16) << "  "
                << printed("%6lld   %6lld", p.lowCyl, p.highCyl) << "   "
                << padRight(p.dosTypeFormatted(), 10) << " " << fsBlock << "   "
                << padRight((p.flags & 1) ? "yes" : "no", 5) << " "
                << padRight((p.flags & 2) ? "yes" : "no", 5) << "  " << p.bootPriority << "\n";
        }
    }
    // The image is cut short: what lies past its end is not there to read.
    const auto past = partitionsPastTheEnd(image, info);
    if (!past.empty()) {
        out.flush();
        for (const auto& line : past)
            err << "diskwright disk rdb-info: " << line << "\n";
        throw CommandExit{2};
    }
}

} // namespace

void diskInspect(const std::string& word, const Args& a, std::ostream& out, std::ostream& err) {
    try {
        if (word == "info")
            diskInfo(a[0], out, err);
        else
            rdbInfo(a[0], out, err);
    } catch (const CommandExit&) {
        throw;
    } catch (const std::exception& e) {
        out.flush();
        fail(err, "diskwright disk " + word + ": " + e.what(), 2);
    }
}

} // namespace diskwright
