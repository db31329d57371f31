// Adding a filesystem handler to the Rigid Disk Block area of an existing (hostile) disk image,
// as a build does for PFS3: the walk of the area's chains (RdbAreaWalk) and the registration
// (FileSystemRegistrar), new and replacing. Only the kit's errors may come out, and no partition
// block the area held, linked or stored, may be written over. The image lives in memory (a memfd
// rewritten for each input), so a run costs the walk and the registration, not the disk.

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <set>

#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/partitions/FileSystemRegistrar.hpp"
#include "diskkit/partitions/RdbAreaWalk.hpp"
#include "fuzz/FuzzSupport.hpp"

using namespace DiskKit;
using OrvaneFuzz::expectKitErrorsOnly;

namespace {

// A handler binary: one code hunk holding a version string.
Bytes standInHandler() {
    std::string version = "$VER: pfs3aio 19.2 (01.01.2020)";
    version.resize((version.size() + 4) / 4 * 4, '\0');
    const auto longs = uint8_t(version.size() / 4);
    Bytes b = {0, 0, 0x03, 0xF3, 0, 0, 0, 0,     0, 0, 0,    1,    0, 0, 0, 0,
               0, 0, 0,    0,    0, 0, 0, longs, 0, 0, 0x03, 0xE9, 0, 0, 0, longs};
    b.insert(b.end(), version.begin(), version.end());
    for (uint8_t x : {0, 0, 0x03, 0xF2})
        b.push_back(x);
    return b;
}

// The partition blocks of the area and their bytes, as the RDSK block (block 0) names them.
std::map<uint32_t, Bytes> partitionBlocksOf(BlockDevice& device) {
    std::map<uint32_t, Bytes> blocks;
    const auto rdsk = RdbAreaWalk::readBlock(device, 0, 0);
    if (!rdsk || rdsk->size() < 140)
        return blocks;
    std::set<uint32_t> numbers = RdbAreaWalk::partitionBlocks(device, 0, readBE32(*rdsk, 28));
    numbers.merge(RdbAreaWalk::storedPartitionBlocks(device, 0, readBE32(*rdsk, 128), readBE32(*rdsk, 132)));
    for (const uint32_t n : numbers)
        if (auto bytes = RdbAreaWalk::readBlock(device, 0, n))
            blocks[n] = std::move(*bytes);
    return blocks;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Bytes handler = standInHandler();
    const auto device = OrvaneFuzz::memoryDevice(int64_t((size + 511) / 512 * 512), [&](int memory) {
        if (size > 0 && ::pwrite(memory, data, size, 0) != ssize_t(size))
            std::abort();
    });
    const auto before = partitionBlocksOf(*device);
    for (const bool replace : {false, true}) {
        expectKitErrorsOnly([&] {
            (void)FileSystemRegistrar::addFileSystem(*device, 0, handler, 0x50465303, "pfs3aio", std::nullopt,
                                                     replace);
        });
    }
    for (const auto& [block, bytes] : before)
        if (RdbAreaWalk::readBlock(*device, 0, block) != bytes)
            std::abort();
    (void)FileSystemRegistrar::versionFromBinary(ByteView(data, size));
    return 0;
}
