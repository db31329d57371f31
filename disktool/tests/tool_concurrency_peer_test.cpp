// Twelve diskwright processes started at once on one card: four copy into the FFS partition,
// four into the PFS3 partition, four into the FAT32 slot. Every run ends with its files present
// or with a clear "image is in use" refusal, and the peer checkers find every volume clean.
#include <gtest/gtest.h>

#include <thread>

#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/partitions/DiskImage.hpp"
#include "disktool/tests/ToolRun.hpp"
#include "testing/PartitionPeers.hpp"
#include "testing/Pfs3Checker.hpp"
#include "testing/TempFiles.hpp"
#include "testing/TreeListing.hpp"

using namespace OrvaneTesting;
using namespace DiskKit;
using ToolTest::runExecutable;
namespace fs = std::filesystem;

TEST(ToolConcurrentWritersPeer, TwelveWritersOnOneCard) {
    TempDir dir;
    const std::string card = (dir / "card.img").string();
    const int64_t fatStart = 2048, fatSectors = 69632, rdbStart = 71680;
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"disk", "rdb-build", card, "134217728", "--mbr", "--fat-sectors", std::to_string(fatSectors),
              "--rdb-lba", std::to_string(rdbStart), "--part", "DH0:DOS3:20", "--part", "DH1:PDS3"},
             {"disk", "fat-format", card, "BOOT"},
             {"disk", "rdb-format", card, "DH0", "System"},
             {"disk", "rdb-format", card, "DH1", "Work"}}) {
        auto r = runExecutable(args);
        ASSERT_EQ(r.status, 0) << args[1] << ": " << r.err;
    }
    // Each writer brings its own folder of small files, so lost updates show as missing files.
    struct Writer {
        std::vector<std::string> args;
        std::string target; // "DH0:Name", "DH1:Name" or "FAT:/Name"
        fs::path source;
        ToolTest::Result result;
    };
    std::vector<Writer> writers;
    for (int i = 0; i < 12; ++i) {
        const std::string name = "W" + std::to_string(i);
        const fs::path source = dir / "src" / name;
        fs::create_directories(source);
        for (int f = 0; f < 25; ++f)
            writeFile(source / ("file" + std::to_string(f) + ".bin"),
                      pseudoRandomBytes(size_t(300 + 97 * f), uint32_t(i * 100 + f)));
        Writer w;
        w.source = source;
        if (i < 4) {
            w.args = {"disk", "fs", "copy", card, "DH0", source.string(), name};
            w.target = "DH0:" + name;
        } else if (i < 8) {
            w.args = {"disk", "fs", "copy", card, "DH1", source.string(), name};
            w.target = "DH1:" + name;
        } else {
            w.args = {"disk", "fat", "copydir", card, source.string(), "/" + name};
            w.target = "FAT:/" + name;
        }
        writers.push_back(std::move(w));
    }
    {
        std::vector<std::thread> running;
        for (auto& w : writers)
            running.emplace_back([&w] { w.result = runExecutable(w.args, 300); });
        for (auto& t : running)
            t.join();
    }
    int finished = 0;
    for (auto& w : writers) {
        if (w.result.status != 0) {
            EXPECT_NE(w.result.err.find("image is in use"), std::string::npos)
                << w.target << ": " << w.result.err;
            continue;
        }
        ++finished;
        const fs::path back = dir / "back" / w.target.substr(0, 3) / w.source.filename();
        auto r = w.target.rfind("FAT:", 0) == 0
                     ? runExecutable({"disk", "fat", "dir", card, w.target.substr(4)})
                     : runExecutable({"disk", "fs", "extract", card, w.target.substr(0, 3),
                                      w.target.substr(4), back.string()});
        ASSERT_EQ(r.status, 0) << w.target << ": " << r.err;
        if (w.target.rfind("FAT:", 0) == 0) {
            for (int f = 0; f < 25; ++f) {
                const std::string name = "file" + std::to_string(f) + ".bin";
                const fs::path copy = dir / "back" / (w.source.filename().string() + name);
                auto x = runExecutable(
                    {"disk", "fat", "extract", card, w.target.substr(4) + "/" + name, copy.string()});
                ASSERT_EQ(x.status, 0) << w.target << "/" << name << ": " << x.err;
                EXPECT_EQ(readFile(copy), readFile(w.source / name)) << w.target << "/" << name;
            }
        } else {
            EXPECT_EQ(treeListing(back), treeListing(w.source)) << w.target;
        }
    }
    // The bounded wait lets writers that queue behind each other through; refusals are allowed,
    // but a run where nothing got through would show nothing.
    EXPECT_GT(finished, 0);

    // The boot slot, as fsck.fat reads it (free-cluster summary included).
    const fs::path fat = dir / "fat.img";
    ddExtract(card, fatStart, fatSectors, fat);
    auto fsck = runTool({"fsck.fat", "-n", "-v", fat.string()}, "dosfstools", 120);
    EXPECT_EQ(fsck.exitCode, 0) << fsck.out << fsck.err;
    EXPECT_EQ(fsck.out.find("Free cluster summary"), std::string::npos) << fsck.out;

    const DiskInfo layout = DiskImage::open(card);
    // The FFS partition, as unadf reads it: every folder that was copied lists its files once.
    const auto range0 = layout.rdb().findPartition("DH0")->deviceByteRange(rdbStart);
    const fs::path dh0 = dir / "dh0.hdf";
    ddExtract(card, range0.start / 512, range0.size() / 512, dh0);
    fs::create_directories(dir / "unadf");
    auto unadf = runTool({"unadf", dh0.string(), "-d", (dir / "unadf").string()}, "unadf", 120);
    ASSERT_EQ(unadf.exitCode, 0) << unadf.out << unadf.err;
    for (auto& w : writers) {
        if (w.result.status == 0 && w.target.rfind("DH0:", 0) == 0) {
            EXPECT_EQ(treeListing(dir / "unadf" / w.source.filename()), treeListing(w.source)) << w.target;
        }
    }

    // The PFS3 partition, checked from its on-disk format alone.
    const auto range1 = layout.rdb().findPartition("DH1")->deviceByteRange(rdbStart);
    auto device = BlockDevice::open(card, 512, true);
    auto report = checkPfs3Volume(*device, range1.start / 512, uint32_t(range1.size() / 512));
    EXPECT_TRUE(report.ok()) << report.text();
}
