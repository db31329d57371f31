// Power cuts in the middle of PFS3 changes. PFS3 writes new blocks elsewhere and switches to
// them with one root-block commit, so after every prefix of a change's writes the volume
// must show exactly the tree before or after the commit, pass the independent checker, and
// take a later write and commit without damage.

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/pfs3/PFS3Formatter.hpp"
#include "diskkit/pfs3/PFS3Volume.hpp"
#include "testing/Pfs3Checker.hpp"
#include "testing/PowerCut.hpp"
#include "testing/TempFiles.hpp"
#include "testing/VolumeTree.hpp"

using namespace DiskKit;
using namespace OrvaneTesting;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t heads = 4, sectorsPerTrack = 32, cylinders = 16; // 1 MiB
// 4 * 32 * 16 gives 2048 sectors, and at 512 bytes each that is the whole image. The formatter
// gets the same space as cylinders 0 to 15, so a change of geometry has to go through these
// constants to keep image, partition and volume the same size.
constexpr uint32_t sectors = heads * sectorsPerTrack * cylinders;

using Tree = VolumeTree;

// Opens the image afresh and read-only, so the tree comes from what reached the disk and not from
// the state of a volume that was still running when the power went.
Tree pfs3TreeOf(const fs::path& image) {
    PFS3Volume volume(BlockDevice::open(image, 512, true), 0, sectors);
    return volumeTree(volume);
}

void expectChecked(const fs::path& image) {
    auto device = BlockDevice::open(image, 512, true);
    const auto report = checkPfs3Volume(*device, 0, sectors);
    EXPECT_TRUE(report.ok()) << report.text();
}

struct Change {
    const char* what;
    std::function<void(PFS3Volume&)> apply;
};

} // namespace

TEST(Pfs3Crash, PowerCutAfterAnyWriteLeavesTheLastCommitAndLaterCommitsStayClean) {
    TempDir dir;
    const fs::path base = dir.sparseImage("base.hdf", int64_t(sectors) * 512);
    PFS3Formatter::format(BlockDevice::open(base), 0, sectorsPerTrack, heads, 0, cylinders - 1, 30,
                          {"Crash", {}});
    {
        PFS3Volume volume(BlockDevice::open(base), 0, sectors);
        volume.makeDirectory("Dir");
        volume.writeFile("Dir/keep", pseudoRandomBytes(5000, 1), uint8_t(0));
        volume.writeFile("Dir/gone", pseudoRandomBytes(700, 2), uint8_t(0));
        volume.flush();
    }
    expectChecked(base);
    const Tree before = pfs3TreeOf(base);

    const Bytes big = pseudoRandomBytes(40000, 7);
    const Change changes[] = {
        {"new file", [&](PFS3Volume& v) { v.writeFile("Dir/new file", big, uint8_t(0)); }},
        {"replace file",
         [&](PFS3Volume& v) { v.writeFile("Dir/keep", pseudoRandomBytes(3000, 8), uint8_t(0)); }},
        {"delete file", [&](PFS3Volume& v) { v.deleteItem("Dir/gone"); }},
        {"rename", [&](PFS3Volume& v) { v.rename("Dir/keep", "kept"); }},
        {"batch of changes",
         [&](PFS3Volume& v) {
             // The four changes below have to reach the disk as one commit. With a commit for
             // each, a cut could leave Made without Inner, a tree that is neither the old nor the
             // new one, and the comparison after the cut would fail.
             v.setBatchingWrites(true);
             v.makeDirectory("Made");
             v.makeDirectory("Made/Inner");
             v.writeFile("Made/Inner/file", big, uint8_t(0));
             v.deleteItem("Dir/gone");
             v.flush();
         }},
    };
    const Bytes later = pseudoRandomBytes(9000, 99);
    for (const auto& change : changes) {
        SCOPED_TRACE(change.what);
        const fs::path after = dir / "after.hdf";
        copySparseImage(base, after);
        int64_t writes = 0;
        {
            auto device = BlockDevice::open(after);
            // A limit that is never reached turns the cut into a plain write counter. It is
            // attached before the volume opens, here and in the replay, so both count from the
            // same point and k means the same write in each.
            auto counter = cutPowerAfter(*device, INT64_MAX);
            PFS3Volume volume(device, 0, sectors);
            change.apply(volume);
            volume.flush();
            writes = *counter;
        }
        expectChecked(after);
        const Tree newTree = pfs3TreeOf(after);
        ASSERT_NE(newTree, before);
        ASSERT_GT(writes, 1);
        // k is the number of writes that get through: 0 loses them all and writes - 1 loses just
        // the last. The uncut run has already been checked above.
        for (int64_t k = 0; k < writes; ++k) {
            SCOPED_TRACE("power cut after write " + std::to_string(k) + " of " + std::to_string(writes));
            const fs::path image = dir / "cut.hdf";
            copySparseImage(base, image);
            {
                auto device = BlockDevice::open(image);
                cutPowerAfter(*device, k);
                PFS3Volume volume(device, 0, sectors);
                try {
                    change.apply(volume);
                    volume.flush();
                } catch (const AmigaDiskError&) {
                    // Reading back a block whose write was lost may fail; the disk is what counts.
                }
            }
            expectChecked(image);
            const Tree found = pfs3TreeOf(image);
            EXPECT_TRUE(found == before || found == newTree);
            {
                // This device has no cut, so the write goes through. If the cut had left a block
                // in use marked as free, the new file could overwrite it, and the comparison with
                // the found tree plus one entry would show that.
                PFS3Volume volume(BlockDevice::open(image), 0, sectors);
                volume.writeFile("Dir/written after the cut", later, uint8_t(0));
                volume.flush();
            }
            expectChecked(image);
            Tree expected = found;
            expected["Dir/written after the cut"] = std::string(later.begin(), later.end());
            EXPECT_TRUE(pfs3TreeOf(image) == expected);
        }
    }
}
