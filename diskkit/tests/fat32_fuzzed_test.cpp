#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/fat32/FAT32Formatter.hpp"
#include "diskkit/fat32/FAT32Volume.hpp"
#include "testing/ExpectDiskError.hpp"
#include "testing/TempFiles.hpp"

using namespace DiskKit;
using OrvaneTesting::TempDir;

// A directory entry whose first cluster is no cluster (damage the fuzzer made) lists as empty;
// writing into it used to extend a chain that does not exist and crashed.
TEST(Fat32Fuzzed, WritingIntoADirectoryWithoutClustersIsRefused) {
    TempDir dir;
    constexpr int64_t size = 40ll * 1024 * 1024;
    auto path = dir.sparseImage("fat.img", size);
    auto device = BlockDevice::open(path);
    // clock-ok: a timestamp written into the new volume
    FAT32Formatter::format(device, 0, size, "FUZZ", std::chrono::system_clock::now(), std::nullopt, 63, 255,
                           512);
    {
        FAT32Volume volume(device, 0, size);
        volume.makeDirectory("BROKEN");
    }
    // Point the folder's short entry at cluster 1, which no chain can start at.
    Bytes image = OrvaneTesting::readFile(path);
    const std::string name = "BROKEN     ";
    auto at = std::search(image.begin(), image.end(), name.begin(), name.end());
    ASSERT_NE(at, image.end());
    const size_t slot = size_t(at - image.begin());
    Bytes patch(32);
    std::copy(image.begin() + std::ptrdiff_t(slot), image.begin() + std::ptrdiff_t(slot + 32), patch.begin());
    writeLE16(patch, 0, 20);
    writeLE16(patch, 1, 26);
    device->write(patch, int64_t(slot));

    FAT32Volume volume(device, 0, size);
    EXPECT_TRUE(volume.listDirectory("BROKEN").empty());
    OrvaneTesting::expectDiskError([&] { volume.writeFile(Bytes{1, 2, 3}, {"BROKEN", "file.txt"}); });
    OrvaneTesting::expectDiskError([&] { volume.makeDirectory("BROKEN/sub"); });
    volume.writeFile(Bytes{4}, {"fine.txt"}); // the rest of the volume still takes writes
    EXPECT_EQ(volume.readFile("fine.txt"), Bytes{4});
}
