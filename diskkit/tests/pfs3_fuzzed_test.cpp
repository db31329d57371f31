// Inputs found by fuzzing the PFS3 reader, kept as regressions.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/pfs3/PFS3Formatter.hpp"
#include "diskkit/pfs3/PFS3Volume.hpp"
#include "testing/TempFiles.hpp"

using namespace DiskKit;
using namespace OrvaneTesting;

// A directory entry claiming a size far beyond the partition (here close to 4 GiB on a volume
// of 120 KiB) used to be trusted for the read buffer: reading the file or the link reserved
// gigabytes first. It is damage and must be refused before anything is allocated.
TEST(Pfs3Fuzzed, FileSizeBeyondThePartitionIsRefused) {
    TempDir dir;
    constexpr uint32_t sectors = 240;
    const auto image = dir.sparseImage("v.hdf", int64_t(sectors) * 512);
    PFS3Formatter::format(BlockDevice::open(image), 0, 1, 1, 0, sectors - 1, 30, {"Fuzz", {}});
    {
        PFS3Volume volume(BlockDevice::open(image), 0, sectors);
        volume.writeFile("victim", Bytes(700, 0x41), {});
        volume.createSoftLink("pointer", "victim", {});
        volume.flush();
    }
    Bytes bytes = readFile(image);
    // Entry layout: next, type, anode(4), fsize(4), dates(6), protection, name length, name.
    for (const std::string name : {"victim", "pointer"}) {
        std::string needle(1, char(name.size()));
        needle += name;
        // Every copy: blocks written before the last commit may still hold an older one.
        int found = 0;
        for (auto at = bytes.begin();
             (at = std::search(at, bytes.end(), needle.begin(), needle.end())) != bytes.end(); ++at) {
            writeBE32(bytes, 0xFFFFFFF0u, size_t(at - bytes.begin()) - 11);
            ++found;
        }
        ASSERT_GT(found, 0) << name;
    }
    writeFile(image, bytes);

    PFS3Volume volume(BlockDevice::open(image, 512, true), 0, sectors);
    const auto entries = volume.listDirectory("");
    const auto victim =
        std::find_if(entries.begin(), entries.end(), [](const auto& e) { return e.name == "victim"; });
    ASSERT_NE(victim, entries.end());
    ASSERT_EQ(victim->byteSize, 0xFFFFFFF0u) << "the damage did not land on the entry";
    EXPECT_THROW(volume.readFile("victim"), AmigaDiskError);
    EXPECT_THROW(volume.readSoftLink("pointer"), AmigaDiskError);
}
