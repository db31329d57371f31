#include <cstdio>
#include <exception>
#include <ostream>

#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/partitions/DiskImage.hpp"
#include "diskkit/partitions/MBRPartitionTable.hpp"
#include "disktool/cli/CommandExit.hpp"
#include "disktool/cli/Parsing.hpp"
#include "disktool/commands/Commands.hpp"

using namespace VadozIrezEve;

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

// Read only: inspecting must work on write-protected files and cards and can never change them.
void diskInfo(const std::string& image, std::ostream& out) {
    auto device = BlockDevice::open(image, 512, true);
    const int64_t size = device->size();
    out << "Disk image: " << image << "\n";
    out << "Total size: " << formatByteSize(size) << "\n";
    const Bytes sector = device->readBlock(0);
    if (!MBRPartitionTable::hasSignature(sector)) {
        out << "Partition table: none (pure RDB)\n";
        return;
    }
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

void rdbInfo(const std::string& image, std::ostream& out) {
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
}

} // namespace

void diskInspect(const std::string& word, const Args& a, std::ostream& out, std::ostream& err) {
    try {
        if (word == "info")
            diskInfo(a[0], out);
        else
            rdbInfo(a[0], out);
    } catch (const std::exception& e) {
        out.flush();
        fail(err, "diskwright disk " + word + ": " + e.what(), 2);
    }
}

} // namespace diskwright
