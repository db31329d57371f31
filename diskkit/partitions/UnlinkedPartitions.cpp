#include <algorithm>
#include <set>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/partitions/RdbAreaWalk.hpp"
#include "diskkit/partitions/RigidDiskBlock.hpp"

namespace DiskKit {

namespace {
// Blocks of the Rigid Disk Block's area read in one request (64 KiB of 512-byte blocks).
constexpr uint64_t kAreaRunBlocks = 128;

std::string upper(const std::string& utf8) {
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), int32_t(utf8.size())));
    s.toUpper(icu::Locale::getRoot());
    std::string out;
    s.toUTF8String(out);
    return out;
}
} // namespace

std::vector<PartitionBlock> RigidDiskBlock::unlinkedPartitions(BlockDevice& device,
                                                               int64_t sliceStartLBA) const {
    std::vector<PartitionBlock> found;
    if (rdbBlockHi < rdbBlockLo)
        return found;
    std::set<std::string> names;
    std::vector<std::pair<uint32_t, uint32_t>> occupied;
    for (const auto& p : partitionBlocks) {
        names.insert(upper(p.driveName));
        occupied.emplace_back(p.lowCyl, p.highCyl);
    }
    uint64_t lastBlock = std::min<uint64_t>(uint64_t(rdbBlockLo) + 16383, rdbBlockHi);
    // Blocks past the end of a cut-off image hold nothing: stop there rather than fail each read.
    const int64_t deviceBlocks = device.size() / device.blockSize() - sliceStartLBA;
    if (deviceBlocks <= int64_t(rdbBlockLo))
        return found;
    lastBlock = std::min<uint64_t>(lastBlock, uint64_t(deviceBlocks - 1));
    const auto last = uint32_t(lastBlock);
    const uint32_t cylinderLimit = std::max(cylinders, hiCylinder);
    // The area is read a run of blocks at a time: a request a block made the thousands of empty
    // blocks of a card's reserved cylinders as many waits on a cold disk. A run that cannot be
    // read is read again block by block, so a bad block hides no partition block beside it.
    const auto blockBytes = static_cast<size_t>(device.blockSize());
    std::optional<Bytes> run;
    uint64_t runFirst = 0;
    uint64_t runEnd = 0;
    for (uint64_t b = rdbBlockLo; b <= last; ++b) {
        if (b >= runEnd) {
            runFirst = b;
            runEnd = std::min<uint64_t>(b + kAreaRunBlocks, uint64_t(last) + 1);
            run.reset();
            if (const auto offset = sliceBlockOffset(sliceStartLBA, b, device.blockSize())) {
                try {
                    run = device.read(*offset, int64_t((runEnd - runFirst) * blockBytes));
                } catch (const AmigaDiskError&) {
                }
            }
        }
        std::optional<Bytes> alone;
        ByteView data;
        if (run && run->size() == (runEnd - runFirst) * blockBytes) {
            data = ByteView(*run).subspan(size_t(b - runFirst) * blockBytes, blockBytes);
        } else if ((alone = RdbAreaWalk::readBlock(device, sliceStartLBA, uint32_t(b)))) {
            data = *alone;
        }
        if (data.size() < 512 || readBE32(data, 0) != PartitionBlock::identifier)
            continue;
        PartitionBlock p;
        try {
            p = PartitionBlock::parse(data, uint32_t(b));
        } catch (const AmigaDiskError&) {
            continue;
        }
        if (p.driveName.empty() || p.highCyl < p.lowCyl || p.lowCyl < loCylinder || p.highCyl > cylinderLimit)
            continue;
        auto name = upper(p.driveName);
        if (names.count(name))
            continue;
        bool overlaps = std::any_of(occupied.begin(), occupied.end(), [&](const auto& range) {
            return range.second >= p.lowCyl && p.highCyl >= range.first;
        });
        if (overlaps)
            continue;
        names.insert(name);
        occupied.emplace_back(p.lowCyl, p.highCyl);
        found.push_back(std::move(p));
    }
    return found;
}

} // namespace DiskKit
