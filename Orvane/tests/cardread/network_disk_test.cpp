/*
 * Checks which units of a networked Amiga are offered as disks and with what size, how a refused
 * read is split, and how staging files are made. The first test is arithmetic on hand-built units
 * and partitions. The second reads through a fake agent that serves a file as the unit and records
 * what it was asked, so both the bytes and the requests can be compared. That record grows until
 * it is cleared, so a step that counts requests after an earlier one clears it first.
 */
#include "Orvane/core/cardread/NetworkDisk.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

#include "Orvane/core/desktop/PrivateTemporaryFolder.hpp"
#include "fleetkit/agent/AmigaWireError.hpp"
#include "fleetkit/tests/FleetTestSupport.hpp"
#include "testing/TempFiles.hpp"

using namespace Orvane;
using FleetKit::AmigaDiskPartition;
using FleetKit::AmigaDiskUnit;
using OrvaneTesting::FakeAgent;

namespace {

FleetKit::FleetEndpoint endpointNamed(const std::string& name) {
    return {DiskKit::Uuid::random(), name, FleetKit::AmigaClient("127.0.0.1", 7846, ""), {}};
}

// highCyl is the last cylinder, counted from 0 and included. With the default geometry a cylinder
// is 16 * 63 * 512 = 516,096 bytes, so highCyl 999 puts the partition's end at 1000 cylinders,
// 516,096,000 bytes.
AmigaDiskPartition partitionOn(const std::string& name, const std::string& device, uint32_t unit,
                               int64_t highCyl, int64_t surfaces = 16, int64_t blocksPerTrack = 63,
                               int64_t blockBytes = 512) {
    AmigaDiskPartition p;
    p.name = name;
    p.device = device;
    p.unit = unit;
    p.blockBytes = blockBytes;
    p.surfaces = surfaces;
    p.blocksPerTrack = blocksPerTrack;
    p.highCyl = highCyl;
    return p;
}

// The lengths of the RAWREAD requests the agent saw, with their offsets.
std::vector<std::pair<uint64_t, uint32_t>> rawReads(const FakeAgent& agent) {
    std::vector<std::pair<uint64_t, uint32_t>> out;
    for (const auto& request : agent.requests(22)) {
        const auto& p = request.payload;
        // The offset is big-endian in payload bytes 8 to 15 and the length in bytes 16 to 19, so a
        // payload must hold at least 20 bytes.
        uint64_t offset = 0;
        for (int i = 8; i < 16; ++i)
            offset = offset << 8 | p[size_t(i)];
        const uint32_t length = uint32_t(p[16]) << 24 | uint32_t(p[17]) << 16 | uint32_t(p[18]) << 8 | p[19];
        out.emplace_back(offset, length);
    }
    return out;
}

} // namespace

TEST(CardReadNetworkDisk, MakesRecordsOnlyForUnitsItCanSize) {
    const auto endpoint = endpointNamed("A1200");
    const AmigaDiskUnit floppy{"trackdisk.device", 0, 0, 512, 1760};
    const AmigaDiskUnit unsized{"scsi.device", 0, 0, 0, 0};
    const AmigaDiskUnit sized{"scsi.device", 1, 0, 512, 1'000'000};
    // 2^32 blocks of 2^32 bytes make 2^64, which wraps to 0 in 64 bits; a product taken without a
    // check would pass for a unit of unknown size.
    const AmigaDiskUnit huge{"scsi.device", 2, 0, int64_t(1) << 32, int64_t(1) << 32};
    const std::vector<AmigaDiskPartition> partitions{
        partitionOn("DH0", "scsi.device", 0, 999),
        partitionOn("DH9", "scsi.device", 3, 5000),         // another unit
        partitionOn("CF0", "compactflash.device", 0, 5000), // another device
        partitionOn("BIG", "scsi.device", 2, int64_t(1) << 40, int64_t(1) << 20),
    };

    EXPECT_FALSE(NetworkDisk::make(floppy, partitions, endpoint)) << "901,120 bytes is a floppy";
    // The unit reports no size, so it is taken from the end of the partition on the same device
    // and the same unit number. DH9 and CF0 end further out but match only one of the two, and
    // must not count.
    const auto fromPartitions = NetworkDisk::make(unsized, partitions, endpoint);
    ASSERT_TRUE(fromPartitions);
    EXPECT_EQ(fromPartitions->sizeBytes, 516'096'000);
    EXPECT_EQ(fromPartitions->drives, std::vector<std::string>{"DH0"});
    EXPECT_EQ(fromPartitions->machine, "A1200");
    EXPECT_EQ(fromPartitions->label(), "A1200: scsi.device 0");
    EXPECT_EQ(fromPartitions->id(), "scsi.device:0");

    EXPECT_FALSE(NetworkDisk::make(unsized, {}, endpoint)) << "no size and no partition";
    // A size the unit reports itself is enough: no partition lies on unit 1, so the record has no
    // drives but is still made.
    const auto known = NetworkDisk::make(sized, partitions, endpoint);
    ASSERT_TRUE(known);
    EXPECT_EQ(known->sizeBytes, 512'000'000);
    EXPECT_TRUE(known->drives.empty());

    EXPECT_FALSE(NetworkDisk::make(huge, partitions, endpoint)) << "a size past 64 bits is not offered";
    // Unit 2 without a size falls back to BIG, whose end is about 2^75 bytes, so the fallback
    // needs an overflow check of its own.
    const AmigaDiskUnit zeroWithHugePartition{"scsi.device", 2, 0, 0, 0};
    EXPECT_FALSE(NetworkDisk::make(zeroWithHugePartition, partitions, endpoint))
        << "a partition end past 64 bits is not offered";
}

TEST(CardReadNetworkDisk, SplitsReadsTheAgentRefusesForMemory) {
    OrvaneTesting::TempDir dir;
    const auto image = dir.path() / "unit.img";
    {
        // The pattern repeats every 251 bytes, which does not divide 512, so a piece fetched from
        // a neighbouring sector shows up as wrong bytes.
        std::ofstream out(image, std::ios::binary);
        for (int i = 0; i < 2 * 1024 * 1024; ++i)
            out.put(char(i * 7 % 251));
    }
    FakeAgent agent;
    agent.setUnitImage("scsi.device", 0, image);
    const auto client = FleetKitTests::clientOf(agent);
    NetworkDisk disk;
    disk.client = client;
    disk.unit = {"scsi.device", 0, 0, 512, 4096};
    const auto read = agentRawRead(disk);

    // 100,000 bytes are refused, half is 50,000, and rounding down to whole 512-byte blocks gives
    // 97 * 512 = 49,664. The remaining 50,336 bytes are under the limit and go in one request.
    agent.refuseRawReadAbove(60000, "out of memory");
    const auto bytes = readRaw(read, 4096, 100'000);
    ASSERT_EQ(bytes.size(), 100'000u);
    EXPECT_EQ(bytes[0], uint8_t(4096 * 7 % 251));
    EXPECT_EQ(bytes[99'999], uint8_t((4096 + 99'999) * 7 % 251));
    EXPECT_EQ(rawReads(agent), (std::vector<std::pair<uint64_t, uint32_t>>{
                                   {4096, 100'000}, {4096, 49'664}, {4096 + 49'664, 50'336}}));

    // Refused at every size: halves down to 64 KiB, then the agent's error.
    agent.clearRequests();
    // The halving goes 1,048,576, 524,288, 262,144, 131,072, 65,536, and the refusal of the last
    // one reaches the caller.
    agent.refuseRawReadAbove(0, "Mask out of range");
    EXPECT_THROW(readRaw(read, 0, 1'048'576), FleetKit::AmigaWireError);
    const auto tried = rawReads(agent);
    ASSERT_FALSE(tried.empty());
    EXPECT_EQ(tried.front().second, 1'048'576u);
    EXPECT_EQ(tried.back(), (std::pair<uint64_t, uint32_t>{0, 65'536}));
    for (const auto& [offset, length] : tried)
        EXPECT_GE(length, 65'536u);

    // Other refusals, and "mask" in lower case, are not split.
    for (const std::string message : {"no such unit here", "bad mask"}) {
        agent.clearRequests();
        agent.refuseRawReadAbove(0, message);
        EXPECT_THROW(readRaw(read, 0, 200'000), FleetKit::AmigaWireError) << message;
        EXPECT_EQ(rawReads(agent).size(), 1u) << message;
    }
    // A wrong-length reply is the agent client's failure, passed on.
    agent.clearRequests();
    // No 32-bit length is above this limit, which turns the refusals off, so the failure below
    // comes from the reply's length.
    agent.refuseRawReadAbove(UINT32_MAX, "");
    agent.setRawReadLengthError(-1);
    EXPECT_THROW(readRaw(read, 0, 4096), FleetKit::AmigaWireError);
}

TEST(CardReadNetworkDisk, StagingFilesArePrivateAndNamedAfresh) {
    const auto first = makeStagingFile();
    const auto second = makeStagingFile();
    EXPECT_NE(first, second);
    EXPECT_EQ(first.parent_path(), second.parent_path());
    EXPECT_EQ(first.parent_path(), privateTemporaryRoot());
    const std::string name = first.filename().string();
    EXPECT_EQ(name.rfind("Orvane-net-", 0), 0u);
    EXPECT_EQ(name.size(), std::string("Orvane-net-").size() + 36 + 4);
    EXPECT_EQ(name.substr(name.size() - 4), ".img");
    // The prefix is 11 characters, then come 36 of the UUID and 4 of the extension. Parsing
    // accepts the UUID, and comparing it with its own text() form pins the letter case too.
    EXPECT_TRUE(DiskKit::Uuid::parse(name.substr(11, 36)));
    EXPECT_EQ(name.substr(11, 36), DiskKit::Uuid::parse(name.substr(11, 36))->text()) << "upper case";
    struct stat st {};
    // lstat does not follow links, so a symbolic link in the file's place would fail the
    // regular-file check.
    ASSERT_EQ(::lstat(first.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    struct stat folder {};
    ASSERT_EQ(::lstat(first.parent_path().c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    // The files lie in the private root and not in a TempDir, so the test has to remove them
    // itself.
    removeStagingFile(first);
    removeStagingFile(second);
    EXPECT_FALSE(std::filesystem::exists(first));
}
