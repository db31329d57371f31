#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/fat32/FAT32Formatter.hpp"
#include "diskkit/fat32/FAT32Volume.hpp"
#include "testing/ExpectDiskError.hpp"
#include "testing/TempFiles.hpp"

using namespace DiskKit;
using OrvaneTesting::TempDir;

namespace {

// A fresh 40 MiB FAT32 volume in `path`, with what `fill` writes on it.
BlockDevicePtr freshVolume(const std::filesystem::path& path, const std::function<void(FAT32Volume&)>& fill) {
    constexpr int64_t size = 40ll * 1024 * 1024;
    auto device = BlockDevice::open(path);
    // clock-ok: a timestamp written into the new volume
    FAT32Formatter::format(device, 0, size, "FUZZ", std::chrono::system_clock::now(), std::nullopt, 63, 255,
                           512);
    FAT32Volume volume(device, 0, size);
    fill(volume);
    return device;
}

// Marks `cluster` free in every copy of the table, as a damaged card's table may.
void markFree(const BlockDevicePtr& device, const std::filesystem::path& path, uint32_t cluster) {
    const Bytes image = OrvaneTesting::readFile(path);
    const uint32_t reserved = readLE16(image, 14);
    const uint32_t fats = image[16];
    const uint32_t fatSectors = readLE32(image, 36);
    const Bytes zero(4, 0);
    for (uint32_t copy = 0; copy < fats; ++copy)
        device->write(zero, int64_t(reserved + copy * fatSectors) * 512 + int64_t(cluster) * 4);
    device->sync();
}

} // namespace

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

// A table that marks the root folder's own cluster free (a damaged card's boot partition) would
// hand that cluster to the next new file and write the file over the folder: writes into such a
// folder are refused and leave the partition as it was.
TEST(Fat32Fuzzed, AFolderWhoseClustersTheTableHoldsFreeTakesNoWrites) {
    TempDir dir;
    const auto path = dir.sparseImage("fat.img", 40ll * 1024 * 1024);
    auto device = freshVolume(path, [](FAT32Volume& volume) {
        volume.writeFile(Bytes{1, 2, 3}, {"a.txt"});
        volume.makeDirectory("SUB");
    });
    markFree(device, path, readLE32(OrvaneTesting::readFile(path), 44));
    const Bytes damaged = OrvaneTesting::readFile(path);

    FAT32Volume volume(device, 0, 40ll * 1024 * 1024);
    ASSERT_EQ(volume.listDirectory("").size(), 2u) << "the folder still reads";
    OrvaneTesting::expectDiskError([&] { volume.writeFile(Bytes(5000, 7), {"kickstart.cfg"}); });
    OrvaneTesting::expectDiskError([&] { volume.makeDirectory("NEW"); });
    OrvaneTesting::expectDiskError([&] { volume.deleteEntry("a.txt"); });
    // Any new file could land on the root's clusters, so a sound folder takes none either.
    OrvaneTesting::expectDiskError([&] { volume.writeFile(Bytes{4}, {"SUB", "fine.txt"}); });
    EXPECT_EQ(OrvaneTesting::readFile(path), damaged) << "nothing was written";
}

// A folder other than the root whose last cluster the table holds free takes no new entry.
TEST(Fat32Fuzzed, ASubfolderWhoseChainEndsFreeTakesNoWrites) {
    TempDir dir;
    const auto path = dir.sparseImage("fat.img", 40ll * 1024 * 1024);
    uint32_t sub = 0;
    auto device = freshVolume(path, [&](FAT32Volume& volume) {
        volume.makeDirectory("SUB");
        sub = volume.listDirectory("").at(0).firstCluster;
    });
    markFree(device, path, sub);
    const Bytes damaged = OrvaneTesting::readFile(path);

    FAT32Volume volume(device, 0, 40ll * 1024 * 1024);
    OrvaneTesting::expectDiskError([&] { volume.writeFile(Bytes{4}, {"SUB", "file.txt"}); });
    OrvaneTesting::expectDiskError([&] { volume.makeDirectory("SUB/inner"); });
    EXPECT_EQ(OrvaneTesting::readFile(path), damaged) << "nothing was written";
}

// A file whose cluster the table holds free (a damaged card's kick.rom) would lose it to the next new
// file anywhere on the partition, so the partition takes no write until it is repaired.
TEST(Fat32Fuzzed, AFileWhoseClusterTheTableHoldsFreeStopsEveryWrite) {
    TempDir dir;
    const auto path = dir.sparseImage("fat.img", 40ll * 1024 * 1024);
    uint32_t kick = 0;
    auto device = freshVolume(path, [&](FAT32Volume& volume) {
        volume.makeDirectory("SUB");
        volume.writeFile(Bytes(300, 9), {"kick.rom"});
        for (const auto& entry : volume.listDirectory(""))
            if (entry.name == "kick.rom")
                kick = entry.firstCluster;
    });
    ASSERT_NE(kick, 0u);
    markFree(device, path, kick);
    const Bytes damaged = OrvaneTesting::readFile(path);

    FAT32Volume volume(device, 0, 40ll * 1024 * 1024);
    EXPECT_EQ(volume.readFile("kick.rom"), Bytes(300, 9)) << "it still reads";
    OrvaneTesting::expectDiskError([&] { volume.writeFile(Bytes(600, 1), {"kickstart.cfg"}); });
    OrvaneTesting::expectDiskError([&] { volume.writeFile(Bytes{4}, {"SUB", "fine.txt"}); });
    EXPECT_EQ(OrvaneTesting::readFile(path), damaged) << "nothing was written";
}
