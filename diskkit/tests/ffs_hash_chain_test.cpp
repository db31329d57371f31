// A folder of many files shares each hash slot among several of them; the volume appends to a
// chain at the last header it linked there, which must still be that chain's end after entries
// leave it (deleted, renamed) and come back.

#include <gtest/gtest.h>

#include <sstream>

#include "diskkit/ffs/FFSFileSystem.hpp"
#include "diskkit/ffs/FFSFormatter.hpp"
#include "diskkit/volume/AmigaVolumeTypes.hpp"
#include "testing/FfsBitmapCheck.hpp"
#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"
#include "testing/VolumeTree.hpp"

using namespace DiskKit;
using namespace OrvaneTesting;
namespace fs = std::filesystem;

TEST(FfsHashChainPeer, ChainsStayWholeThroughAddsDeletesAndRenamesInOneFolder) {
    TempDir dir;
    FFSPartition partition;
    partition.driveName = "DF0";
    partition.dosType = 0x444F5301u;
    partition.highCyl = 1759;
    const fs::path image = dir.sparseImage("many.adf", 1760 * 512);
    {
        auto device = BlockDevice::open(image);
        FFSFormatter::format(*device, 0, partition, {"Many", amigaEpoch()});
    }
    VolumeTree expected;
    expected["D"] = "<dir>";
    auto put = [&](FFSFileSystem& volume, const std::string& name) {
        volume.writeFile("D/" + name, Bytes(name.begin(), name.end()), false, 0);
        expected["D/" + name] = name;
    };
    {
        FFSFileSystem volume(BlockDevice::open(image), 0, partition);
        volume.makeDirectory("D");
        // 72 slots: about four files to a chain.
        for (int i = 0; i < 300; ++i)
            put(volume, "f" + std::to_string(i));
        for (int i = 0; i < 300; i += 7) {
            volume.deleteItem("D/f" + std::to_string(i));
            expected.erase("D/f" + std::to_string(i));
        }
        for (int i = 3; i < 300; i += 11) {
            if (i % 7 == 0)
                continue;
            const std::string from = "f" + std::to_string(i), to = "r" + std::to_string(i);
            volume.rename("D/" + from, to);
            expected.erase("D/" + from);
            expected["D/" + to] = from;
        }
        for (int i = 300; i < 360; ++i)
            put(volume, "f" + std::to_string(i));
        // Names taken again after their entries left.
        for (int i = 0; i < 300; i += 49)
            put(volume, "f" + std::to_string(i));
        volume.flush();
    }
    FFSFileSystem reread(BlockDevice::open(image, 512, true), 0, partition);
    EXPECT_EQ(volumeTree(reread), expected);
    auto device = BlockDevice::open(image, 512, true);
    expectBitmapConsistent(*device, 0, 512, 1760, 2, 880, false);

    // unadf walks the same chains on its own.
    const fs::path out = dir / "unadf";
    fs::create_directories(out);
    const auto result = runTool({"unadf", image.string(), "-d", out.string()}, "unadf", 60);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(out / "D")) {
        const std::string name = entry.path().filename().string();
        EXPECT_EQ(expected.count("D/" + name), 1u) << name;
        ++files;
    }
    EXPECT_EQ(files + 1, expected.size());
}

// A copy of a host folder onto a path whose last folder it makes itself looks nothing up in it;
// onto a folder that is there already, every name it holds is replaced, never added twice.
TEST(FfsHashChainPeer, AFolderCopiedAgainOntoItselfReplacesEachFileOnce) {
    TempDir dir;
    FFSPartition partition;
    partition.driveName = "DF0";
    partition.dosType = 0x444F5301u;
    partition.highCyl = 1759;
    const fs::path image = dir.sparseImage("again.adf", 1760 * 512);
    {
        auto device = BlockDevice::open(image);
        FFSFormatter::format(*device, 0, partition, {"Again", amigaEpoch()});
    }
    const fs::path source = dir.path() / "src";
    fs::create_directories(source);
    auto writeHost = [&](int i, const std::string& version) {
        writeFile(source / ("f" + std::to_string(i)), Bytes(version.begin(), version.end()));
    };
    VolumeTree expected;
    expected["A"] = "<dir>";
    expected["A/D"] = "<dir>";
    for (int i = 0; i < 200; ++i)
        writeHost(i, "one " + std::to_string(i));
    {
        FFSFileSystem volume(BlockDevice::open(image), 0, partition);
        volume.copyFromHost(source, "A/D", false);
        for (int i = 0; i < 250; ++i) {
            const std::string content = (i < 200 && i % 2 ? "one " : "two ") + std::to_string(i);
            if (i % 2 == 0 || i >= 200)
                writeHost(i, content);
            expected["A/D/f" + std::to_string(i)] = content;
        }
        // The volume folds case: the host's F10 replaces the f10 there, and takes its name.
        fs::rename(source / "f10", source / "F10");
        expected.erase("A/D/f10");
        expected["A/D/F10"] = "two 10";
        volume.copyFromHost(source, "A/D", false);
        EXPECT_EQ(volume.listEntries("A/D").size(), 250u);
        volume.flush();
    }
    FFSFileSystem reread(BlockDevice::open(image, 512, true), 0, partition);
    EXPECT_EQ(reread.listEntries("A/D").size(), 250u);
    EXPECT_EQ(volumeTree(reread), expected);
    auto device = BlockDevice::open(image, 512, true);
    expectBitmapConsistent(*device, 0, 512, 1760, 2, 880, false);

    const fs::path out = dir.path() / "unadf";
    fs::create_directories(out);
    const auto result = runTool({"unadf", image.string(), "-d", out.string()}, "unadf", 60);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(out / "A" / "D")) {
        const std::string name = entry.path().filename().string();
        EXPECT_EQ(expected.count("A/D/" + name), 1u) << name;
        ++files;
    }
    EXPECT_EQ(files, 250u);
}
