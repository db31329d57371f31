// One tree carried through every kind of volume the file manager writes, by the operations the
// window calls, each result then read by another implementation: a host folder into FAT32
// (fsck.fat), on to an FFS partition of a card (unadf), on to PFS3 (the independent checker),
// back to a host folder and packed as LHA (lhasa).

#include <gtest/gtest.h>

#include <sstream>

#include "Orvane/tests/browser/BrowserTestSupport.hpp"
#include "diskkit/partitions/DiskBuilder.hpp"
#include "diskkit/partitions/RigidDiskBlock.hpp"
#include "diskkit/pfs3/PFS3Formatter.hpp"
#include "testing/Fixtures.hpp"
#include "testing/PartitionPeers.hpp"
#include "testing/PartitionSpec.hpp"
#include "testing/PeerTool.hpp"
#include "testing/Pfs3Checker.hpp"

using namespace Orvane;
using namespace BrowserTestSupport;
using DiskKit::Bytes;
using OrvaneTesting::TempDir;
namespace fs = std::filesystem;

namespace {

using D = BrowserSourceDescriptor;

// Describes a tree as text, so that two trees compare with one string comparison: a drawer is its
// relative path and a slash, a file its relative path and its SHA-256. Protection bits, comments
// and dates are not part of it.
std::string treeOf(const fs::path& root) {
    std::vector<std::string> lines;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string relative = fs::relative(it->path(), root).string();
        if (it->is_directory()) {
            lines.push_back(relative + "/");
        } else {
            const Bytes data = OrvaneTesting::readFile(it->path());
            lines.push_back(relative + " " + OrvaneTesting::sha256Hex(data));
        }
    }
    // Directory iteration has no fixed order, so without sorting two equal trees could give
    // different text.
    std::sort(lines.begin(), lines.end());
    std::ostringstream out;
    for (const auto& l : lines)
        out << l << "\n";
    return out.str();
}

} // namespace

// The steps form a chain: each copy starts from the volume the previous one wrote, so a failed
// step ends the test instead of letting later ones run on missing data.
TEST(BrowserModelEndToEndPeer, ATreeCrossesFat32FfsPfs3AndTheHostIntoAnLhaArchive) {
    TempDir dir;
    Window w;
    // The tree: files of several sizes in nested drawers, one empty drawer.
    const fs::path source = dir / "source" / "Tree";
    fs::create_directories(source / "Docs" / "Deep");
    fs::create_directories(source / "Empty");
    // 70000 bytes need 137 sectors of 512 bytes and the 1500 below need 3, neither filling its
    // last sector, so a wrong file length would show in the digest.
    OrvaneTesting::writeFile(source / "big.bin", OrvaneTesting::pseudoRandomBytes(70000, 4));
    OrvaneTesting::writeText(source / "Docs" / "read me.txt", "hello\n");
    OrvaneTesting::writeFile(source / "Docs" / "Deep" / "data", OrvaneTesting::pseudoRandomBytes(1500, 5));

    const fs::path card = OrvaneTesting::scratchCopy("fat/card-mbr-fat32-rdb.img", dir / "card.img");
    const fs::path pfs = dir / "pfs.hdf";
    // 16 * 63 * 512 is 516096 bytes, and twelve times that makes an image of 6193152 bytes.
    DiskKit::DiskBuilder::build(
        pfs, int64_t(16 * 63 * 512) * 12,
        DiskKit::DiskLayout::pureRDB({OrvaneTesting::partitionSpec("PH0", 0x50465303, 0)}));
    {
        // The block ends this function's hold on the device before the window opens the same
        // image.
        auto device = DiskKit::BlockDevice::open(pfs);
        const auto rdb = DiskKit::RigidDiskBlock::scan(*device, 0);
        DiskKit::PFS3Formatter::format(device, 0, rdb.partitionBlocks.at(0), rdb, {"Work", {}});
    }
    fs::create_directories(dir / "out");
    auto cardSource = w.open(D{D::Image{card}});
    auto pfsSource = w.open(D{D::Image{pfs}});
    auto out = w.open(D{D::HostFolder{dir / "out"}});
    auto& left = w.model->leftPane();
    auto& right = w.model->rightPane();

    // 1. Dropped from the desktop onto FAT32.
    ASSERT_FALSE(showIn(left, cardSource, "FAT #0"));
    // The endpoint is dereferenced unchecked, so the pane must already show a volume; the
    // assertion on showIn above sees to that.
    w.model->handleDrop({source}, *left.transferEndpoint(), {&left});
    // The drop runs on after handleDrop returns, so lastError means something only once the
    // transfer has ended.
    ASSERT_TRUE(w.transferEnded());
    ASSERT_FALSE(w.model->lastError()) << *w.model->lastError();

    // 2. FAT32 to DH0 with the copy button; then Amiga metadata on DH0.
    ASSERT_TRUE(Window::settle(left));
    // Both panes now show the same open card, FAT on the left and DH0 on the right, so this copy
    // reads and writes through one source.
    ASSERT_FALSE(showIn(right, cardSource, "DH0"));
    left.setSelection({"Tree"});
    w.model->copySelection(left, right);
    ASSERT_TRUE(w.transferEnded());
    ASSERT_FALSE(w.model->lastError()) << *w.model->lastError();
    ASSERT_TRUE(Window::settle(right));
    // The values are set here, after the copy from FAT32, so that the next step has known metadata
    // to carry over.
    ASSERT_FALSE(
        Window::wait([&](Completion d) { right.applyInfo(entryNamed(right, "Tree"), 0x10, "the tree", d); }));

    // 3. DH0 to PFS3, dragged: metadata goes with it.
    ASSERT_FALSE(showIn(left, pfsSource, "PH0"));
    // A drag between panes hands over the item's identity, where the desktop drop in step 1 handed
    // over a host path.
    w.model->handleDrop({right.dragItem(entryNamed(right, "Tree"))->identity}, *left.transferEndpoint(),
                        {&left, &right});
    ASSERT_TRUE(w.transferEnded());
    ASSERT_FALSE(w.model->lastError()) << *w.model->lastError();
    ASSERT_TRUE(Window::settle(left));
    EXPECT_EQ(entryNamed(left, "Tree").protection, 0x10u);
    EXPECT_EQ(entryNamed(left, "Tree").comment, std::optional<std::string>("the tree"));

    // 4. PFS3 to a host folder, then packed there.
    ASSERT_FALSE(showIn(right, out, out->partitions().at(0).id));
    left.setSelection({"Tree"});
    w.model->copySelection(left, right);
    ASSERT_TRUE(w.transferEnded());
    ASSERT_FALSE(w.model->lastError()) << *w.model->lastError();
    // The contents have now been through FAT32, DH0 and PFS3, and one comparison with the source
    // covers the three copies.
    EXPECT_EQ(treeOf(dir / "out" / "Tree"), treeOf(source));
    ASSERT_TRUE(Window::settle(right));
    std::optional<Outcome<DiskBrowserPaneModel::PackedArchive>> packed;
    right.packAsLHA({entryNamed(right, "Tree")}, dir / "Tree.lha",
                    [&](Outcome<DiskBrowserPaneModel::PackedArchive> o) { packed = std::move(o); });
    // Packing reads through the right pane's source, so it must have finished before the sources
    // are closed below.
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return packed.has_value(); }, std::chrono::seconds(60)));
    ASSERT_TRUE(packed->ok()) << failureText(packed->error());

    // Close everything: the volumes are flushed and let go.
    w.model->closeAllSources();
    // A source's key stays in the record until its close has finished writing. The programs below
    // read the image files directly and would otherwise see unfinished volumes.
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return w.activity.browserOpenKeys().empty(); },
                                         std::chrono::seconds(60)));
    // A flush that fails during closeAllSources is reported through the late reporter, so it has
    // to be looked for here and not in lastError.
    EXPECT_TRUE(w.lateErrors.empty());

    // The peers.
    const fs::path fat = dir / "fat.img";
    // Start and length are in sectors: 2048 is 1 MiB and 69632 is 34 MiB. The FAT volume therefore
    // ends at sector 71680, where the Amiga part of the card begins.
    OrvaneTesting::ddExtract(card, 2048, 69632, fat);
    // With -n fsck.fat checks without repairing, so damage shows in the exit code.
    const auto fsck = OrvaneTesting::runTool({"fsck.fat", "-n", fat.string()}, "dosfstools");
    EXPECT_EQ(fsck.exitCode, 0) << fsck.out << fsck.err;

    const int64_t slice = 71680;
    DiskKit::RigidDiskBlock rdb;
    {
        auto device = DiskKit::BlockDevice::open(card, 512, true);
        rdb = DiskKit::RigidDiskBlock::scan(*device, slice);
    }
    const auto& dh0 = *rdb.findPartition("DH0");
    // Widened before multiplying, so the sector positions derived from it are computed in 64 bits.
    const int64_t perCylinder = int64_t(rdb.sectors) * rdb.heads;
    const fs::path dh0Image = dir / "dh0.adf";
    // The partition's cylinders count from the start of the slice, not of the card, hence the
    // added offset. Both end cylinders belong to the partition: 2 to 11 would be 10 cylinders, so
    // the + 1 keeps the last one.
    OrvaneTesting::ddExtract(card, slice + dh0.lowCyl * perCylinder,
                             (dh0.highCyl - dh0.lowCyl + 1) * perCylinder, dh0Image);
    fs::create_directories(dir / "unadf");
    const auto unadf =
        OrvaneTesting::runTool({"unadf", dh0Image.string(), "-d", (dir / "unadf").string()}, "unadf");
    EXPECT_EQ(unadf.exitCode, 0) << unadf.out << unadf.err;
    // unadf is given the partition alone, as a bare volume, and its unpacked files must match the
    // first tree.
    EXPECT_EQ(treeOf(dir / "unadf" / "Tree"), treeOf(source));

    {
        auto device = DiskKit::BlockDevice::open(pfs, 512, true);
        const auto partition = DiskKit::RigidDiskBlock::scan(*device, 0).partitionBlocks.at(0);
        // Here the partition table was scanned from block 0, so the cylinder number converts to a
        // block of the image without an offset.
        const int64_t first = int64_t(partition.lowCyl) * partition.surfaces * partition.blocksPerTrack;
        const auto report =
            OrvaneTesting::checkPfs3Volume(*device, first,
                                           uint32_t((partition.highCyl - partition.lowCyl + 1) *
                                                    partition.surfaces * partition.blocksPerTrack));
        EXPECT_TRUE(report.ok()) << report.text();
    }

    // The archive's own checksums are tested first; the unpacking below then compares names and
    // contents with the source.
    const auto lhasa = OrvaneTesting::runTool({"lhasa", "-t", (dir / "Tree.lha").string()}, "lhasa");
    EXPECT_EQ(lhasa.exitCode, 0) << lhasa.out << lhasa.err;
    fs::create_directories(dir / "unpacked");
    // lhasa unpacks into the current directory, so a shell changes to the target folder first.
    const auto extract = OrvaneTesting::runTool(
        {"sh", "-c",
         "cd '" + (dir / "unpacked").string() + "' && lhasa -x '" + (dir / "Tree.lha").string() + "'"},
        "lhasa");
    EXPECT_EQ(extract.exitCode, 0) << extract.out << extract.err;
    // The empty drawer is no member; everything else comes back under its bare name.
    fs::create_directories(dir / "unpacked" / "Tree" / "Empty");
    EXPECT_EQ(treeOf(dir / "unpacked" / "Tree"), treeOf(source));
}
