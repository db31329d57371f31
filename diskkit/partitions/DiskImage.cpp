#include "diskkit/partitions/DiskImage.hpp"

#include "diskkit/device/BlockDevice.hpp"

namespace DiskKit {

const RigidDiskBlock& DiskInfo::rdb() const {
    return std::visit([](const auto& l) -> const RigidDiskBlock& { return l.rdb; }, layout);
}

DiskInfo DiskImage::open(const std::filesystem::path& url) {
    BlockDevice device(url, 512, true);
    Bytes first = device.read(0, 512);
    if (MBRPartitionTable::hasSignature(first)) {
        auto mbr = MBRPartitionTable::parse(first);
        if (auto index = mbr.firstIndexOfType(MBRPartitionEntry::typeAmigaRDB)) {
            auto rdb = RigidDiskBlock::scan(device, mbr.partitions[*index].lbaStart);
            return {DiskInfo::MbrPlusRDB{std::move(mbr), int(*index), std::move(rdb)}};
        }
    }
    return {DiskInfo::PureRDB{RigidDiskBlock::scan(device, 0)}};
}

} // namespace DiskKit
