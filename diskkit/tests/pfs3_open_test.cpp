#include <gtest/gtest.h>

#include <set>

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/ffs/FFSFormatter.hpp"
#include "diskkit/open/OpenAmigaVolume.hpp"
#include "diskkit/partitions/DiskBuilder.hpp"
#include "diskkit/partitions/KnownDosType.hpp"
#include "diskkit/partitions/RigidDiskBlock.hpp"
#include "diskkit/pfs3/PFS3Formatter.hpp"
#include "diskkit/pfs3/PFS3Volume.hpp"
#include "testing/ExpectDiskError.hpp"
#include "testing/Fixtures.hpp"
#include "testing/PartitionSpec.hpp"
#include "testing/Pfs3Checker.hpp"
#include "testing/TempFiles.hpp"

using namespace DiskKit;
using namespace OrvaneTesting;

// A card as a build makes it: an RDB with an FFS and a PFS3 partition, both formatted, both
// opened by name, written, and read back after reopening.
TEST(Pfs3Open, RdbCardWithFfsAndPfs3PartitionsOpensByName) {
    TempDir dir;
    const auto image = dir / "card.hdf";
    DiskBuilder::build(image, 64ll << 20,
                       DiskLayout::pureRDB({partitionSpec("DH0", KnownDosType::dos3, 20),
                                            partitionSpec("PH0", KnownDosType::pfs3, 0)}));
    {
        auto dev = BlockDevice::open(image);
        const RigidDiskBlock rdb = RigidDiskBlock::scan(*dev, 0);
        FFSFormatter::format(*dev, 0, FFSPartition::from(*rdb.findPartition("DH0")),
                             // clock-ok: a timestamp written into the new volume
                             {"Work", std::chrono::system_clock::now()});
        PFS3Formatter::format(dev, 0, *rdb.findPartition("PH0"), rdb, {"Games"});
    }
    const Bytes small = pseudoRandomBytes(3000, 1);
    const Bytes large = pseudoRandomBytes(700000, 2);
    for (const std::string name : {"DH0", "PH0"}) {
        auto v = openAmigaVolume(image, name, std::nullopt, false);
        v->makeDirectory("S");
        v->writeFile("S/small", small, {});
        v->writeFile("large", large, {});
        v->flush();
    }
    for (const std::string name : {"DH0", "PH0"}) {
        auto v = openAmigaVolume(image, name, std::nullopt, true);
        EXPECT_EQ(v->volumeInfo().volumeName, name == "DH0" ? "Work" : "Games");
        EXPECT_EQ(v->readFile("S/small"), small) << name;
        EXPECT_EQ(v->readFile("large"), large) << name;
    }
    EXPECT_NE(dynamic_cast<PFS3Volume*>(openAmigaVolume(image, "PH0", std::nullopt, true).get()), nullptr);

    auto dev = BlockDevice::open(image, 512, true);
    const RigidDiskBlock rdb = RigidDiskBlock::scan(*dev, 0);
    const PartitionByteRange range = rdb.findPartition("PH0")->deviceByteRange(0);
    const auto report = checkPfs3Volume(*dev, range.start / 512, uint32_t(range.size() / 512));
    EXPECT_TRUE(report.ok()) << report.text();

    // The PFS3-only opener: exact names, PFS3 types only.
    EXPECT_EQ(PFS3Volume::open(dev, "PH0")->readFile("large"), large);
    EXPECT_EQ(expectDiskError([&] { PFS3Volume::open(dev, "ph0"); }).kind(),
              AmigaDiskError::Kind::pathNotFound);
    EXPECT_EQ(expectDiskError([&] { PFS3Volume::open(dev, "DH0"); }).kind(),
              AmigaDiskError::Kind::unsupportedDosType);
    EXPECT_EQ(expectDiskError([&] { openAmigaVolume(dev, "ph0"); }).kind(),
              AmigaDiskError::Kind::pathNotFound);
}

TEST(Pfs3Open, HandlerWrittenVolumeOpensByPartitionName) {
    const auto fixture = fixturePath("pfs3/pfs3-handler-written.hdf");
    auto v = openAmigaVolume(fixture, "PDH0", std::nullopt, true);
    EXPECT_EQ(v->volumeInfo().volumeName, "PFS3AIO Volume");
    std::set<std::string> expected;
    for (const auto& row : manifestEntries("pfs3/pfs3-handler-written.hdf")) {
        if (row.container != "PDH0")
            continue;
        expected.insert(row.path);
        if (row.type == "file" && row.size < 20000) {
            EXPECT_EQ(sha256Hex(v->readFile(row.path)), row.sha256) << row.path;
        }
    }
    const auto listed = v->listRecursive("");
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), expected);
    // Opened read-only: a write fails and the fixture stays as it is.
    EXPECT_ANY_THROW({
        v->writeFile("new", pseudoRandomBytes(10, 3), {});
        v->flush();
    });
}

// An image cut off before the end its partition table gives: PFS3 refuses to open the volume,
// as FFS does, so no write can land past what the user gave (or outside a card's slice).
TEST(Pfs3Open, CutOffImageIsRefusedAndNeverGrows) {
    TempDir dir;
    const auto image = dir / "card.hdf";
    DiskBuilder::build(image, 32ll << 20, DiskLayout::pureRDB({partitionSpec("PH0", KnownDosType::pfs3, 0)}));
    {
        auto dev = BlockDevice::open(image);
        const RigidDiskBlock rdb = RigidDiskBlock::scan(*dev, 0);
        PFS3Formatter::format(dev, 0, *rdb.findPartition("PH0"), rdb, {"Work"});
    }
    std::filesystem::resize_file(image, 20ll << 20);
    for (bool readOnly : {false, true}) {
        auto error = expectDiskError([&] { openAmigaVolume(image, "PH0", std::nullopt, readOnly); });
        EXPECT_EQ(error.kind(), AmigaDiskError::Kind::imageTooSmall) << error.what();
    }
    EXPECT_EQ(std::filesystem::file_size(image), uintmax_t(20ll << 20));
}
