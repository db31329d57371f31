// A blank PiStorm card laid out only by the partition editor's actions on a real main view model,
// built by the real blank engine (Emu68 from the assets' boot template, stand-in FastFileSystem
// and pfs3aio handlers, nothing fetched) and read back by sfdisk, parted, fsck.fat, mtools and the format
// itself.

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <fstream>

#include "Orvane/core/partitions/ExchangePartition.hpp"
#include "Orvane/core/partitions/ImageSize.hpp"
#include "Orvane/core/run/BuildController.hpp"
#include "Orvane/tests/partitions/EditorHarness.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "testing/MakeAdf.hpp"
#include "testing/PartitionPeers.hpp"
#include "testing/PeerTool.hpp"
#include "testing/Pfs3Checker.hpp"
#include "testing/ScopedEnvironment.hpp"
#include "testing/TempFiles.hpp"
#include "testing/qt/EventLoop.hpp"

using namespace Orvane;
using namespace BuildKit;
using Orvane::PartitionTesting::EditorHarness;
namespace fs = std::filesystem;

namespace {

OrvaneTesting::ToolResult peer(const std::vector<std::string>& argv, const std::string& package) {
    return OrvaneTesting::runTool(argv, package, 300);
}

// What the other sections of the build screen hold for a blank PiStorm build: the target, the
// Kickstart, the Assets folder with its Emu68 boot template, the ADF folder the FastFileSystem
// handler comes from, the PFS3 handler chosen in Settings and the output file.
void blankPiStormInputs(EditorHarness& h, const fs::path& dir) {
    const fs::path assets = dir / "assets";
    OrvaneTesting::writeText(assets / "AmigaFiles/EMU68Boot/config.txt",
                             "[all]\nkernel=Emu68-pistorm32lite\n");
    OrvaneTesting::writeText(assets / "AmigaFiles/EMU68Boot/Emu68-pistorm32lite", std::string(8192, 'E'));
    OrvaneTesting::writeText(assets / "AmigaFiles/EMU68Boot/start4.elf", std::string(4096, 'S'));
    OrvaneTesting::writeFile(dir / "kick.rom", OrvaneTesting::pseudoRandomBytes(524288, 7));
    fs::create_directories(dir / "adfs");
    OrvaneTesting::makeAdf(dir / "adfs" / "Workbench3.2.adf", "Workbench3.2",
                           {{"L/FastFileSystem", OrvaneTesting::handlerBinary("$VER: FastFileSystem 46.1")}});
    OrvaneTesting::writeFile(dir / "pfs3aio", OrvaneTesting::handlerBinary("$VER: pfs3aio 19.2 (1.1.2021)"));
    h.vm.editConfiguration([&](BuildConfiguration& c) {
        c.hardware.targetPlatform = TargetPlatform::pistorm;
        c.hardware.pistormBoard = PiStormBoard::pistorm32lite;
        c.media.kickstartURL = dir / "kick.rom";
        c.media.assetsRootURL = assets;
        c.media.adfFolderOverrideURL = dir / "adfs";
        c.output.builtImageURL = dir / "card.img";
        c.options.pfs3HandlerPath = (dir / "pfs3aio").string();
    });
    h.vm.setBuildMode(BuildMode::buildBlank);
}

} // namespace

TEST(PartitionEditorEndToEndPeer, ABlankPiStormLayoutMadeInTheEditorBuildsForThePeers) {
    OrvaneTesting::ScopedEnvironment confined("ORVANE_LOOPBACK_ONLY", "1");
    EditorHarness h(true);
    const fs::path dir = h.user.dir.path();
    blankPiStormInputs(h, dir);

    // The editor's actions only: a preset, the first partition made a small FFS one, the second
    // PFS3 taking the rest, two partitions added and the first of them removed again, the survivor
    // made FFS Intl, EXCHANGE switched on, then the total and margin typed.
    h.choosePreset(SizePreset::tiny4);
    auto partitions = h.vm.sectionPartitions().amigaPartitions;
    ASSERT_EQ(partitions.size(), 2u);
    const Uuid boot = partitions[0].id;
    const Uuid work = partitions[1].id;
    ASSERT_TRUE(h.editor.bootable(boot));
    h.editor.setFileSystem(boot, AmigaFileSystem::ffs);
    h.editor.setSizeMiB(boot, 300);
    h.editor.commitPartitionSize(boot);
    h.editor.setFileSystem(work, AmigaFileSystem::pfs3);
    ASSERT_TRUE(h.editor.usesRemainingSpace(work));
    const Uuid dropped = h.editor.addPartition();
    const Uuid intl = h.editor.addPartition();
    h.editor.removePartition(dropped);
    h.editor.setFileSystem(intl, AmigaFileSystem::ffsIntl);
    h.editor.setSizeSlider(intl, 512);
    ExchangePartition::setEnabled(h.vm, true);
    ExchangePartition::setSizeMiB(h.vm, 1024);
    ImageSize::setTotalField(h.editor, 5);
    ImageSize::setSizeReductionMB(h.vm, 200);

    partitions = h.vm.sectionPartitions().amigaPartitions;
    ASSERT_EQ(partitions.size(), 3u);
    EXPECT_EQ(partitions[2].id, intl);
    EXPECT_EQ(partitions[0].fileSystemID, "FFS (DOS1)");
    EXPECT_EQ(partitions[0].blockSize, 2048);
    EXPECT_EQ(partitions[2].fileSystemID, "FFS Intl (DOS3)");
    EXPECT_EQ(partitions[2].sizeMiB, 512);
    ASSERT_FALSE(h.vm.resolvedPartitionLayout().firstBlockingIssue());

    QSignalSpy ended(&h.vm.buildController(), &BuildController::buildEnded);
    h.vm.build(true);
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return ended.count() == 1; }, std::chrono::seconds(600)));
    ASSERT_FALSE(h.vm.buildError()) << *h.vm.buildError();

    const fs::path image = dir / "card.img";
    const int64_t cardBytes = 5'000'000'000 - 200'000'000;
    EXPECT_EQ(int64_t(fs::file_size(image)), cardBytes);

    // The MBR: EMU68BOOT (bootable FAT32), the Amiga slot 0x76, EXCHANGE at the end of the card.
    const auto mbr = OrvaneTesting::sfdiskTable(image);
    ASSERT_EQ(mbr.label, "dos");
    ASSERT_EQ(mbr.partitions.size(), 3u);
    EXPECT_EQ(mbr.partitions[0].type, "c");
    EXPECT_EQ(mbr.partitions[0].start, 2048);
    EXPECT_TRUE(mbr.partitions[0].bootable);
    EXPECT_EQ(mbr.partitions[1].type, "76");
    EXPECT_GT(mbr.partitions[1].start, mbr.partitions[0].start + mbr.partitions[0].size - 1);
    // EXCHANGE starts on a MiB boundary at least 1024 MiB before the end and takes the rest.
    EXPECT_EQ(mbr.partitions[2].type, "c");
    EXPECT_EQ(mbr.partitions[2].start % 2048, 0);
    EXPECT_GE(mbr.partitions[2].start, mbr.partitions[1].start + mbr.partitions[1].size);
    EXPECT_EQ(mbr.partitions[2].start + mbr.partitions[2].size, cardBytes / 512);
    EXPECT_GE(mbr.partitions[2].size, 1024 * 2048);
    EXPECT_LT(mbr.partitions[2].size, 1025 * 2048);

    for (const auto& [slot, label] : {std::pair<size_t, std::string>{0, "EMU68BOOT"}, {2, "EXCHANGE"}}) {
        SCOPED_TRACE(label);
        const fs::path cut = dir / "fat.img";
        OrvaneTesting::ddExtract(image, mbr.partitions[slot].start, mbr.partitions[slot].size, cut);
        const auto fsck = peer({"fsck.fat", "-n", cut.string()}, "dosfstools");
        EXPECT_EQ(fsck.exitCode, 0) << fsck.out << fsck.err;
        fs::remove(cut);
        const std::string at = image.string() + "@@" + std::to_string(mbr.partitions[slot].start * 512);
        const auto listing = peer({"mdir", "-i", at, "::"}, "mtools");
        EXPECT_EQ(listing.exitCode, 0) << listing.err;
        EXPECT_NE(listing.out.find("is " + label), std::string::npos) << listing.out;
    }

    // The Rigid Disk Block in the Amiga slot: the three partitions in the editor's order and sizes.
    const fs::path slot = dir / "amiga-slot.img";
    OrvaneTesting::ddExtract(image, mbr.partitions[1].start, mbr.partitions[1].size, slot);
    const auto rdb = OrvaneTesting::partedTable(slot);
    ASSERT_EQ(rdb.label, "amiga");
    ASSERT_EQ(rdb.partitions.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(rdb.partitions[i].name, partitions[i].name) << i;
    const auto sectors = [](const OrvaneTesting::PartedEntry& p) { return p.end - p.start + 1; };
    // Whole cylinders of 1008 sectors: each fixed size rounded down, the last partition reaching the
    // slot's last cylinder, the remaining space between them taking all the rest.
    constexpr int64_t cylinder = 1008;
    EXPECT_EQ(sectors(rdb.partitions[0]), 300 * 1048576 / (cylinder * 512) * cylinder);
    EXPECT_EQ(rdb.partitions[1].start, rdb.partitions[0].end + 1);
    EXPECT_EQ(rdb.partitions[2].start, rdb.partitions[1].end + 1);
    EXPECT_GT(sectors(rdb.partitions[1]), 256 * 2048) << "the remaining space";
    EXPECT_EQ(sectors(rdb.partitions[2]), 512 * 1048576 / (cylinder * 512) * cylinder);
    EXPECT_EQ(rdb.partitions[2].end + 1, mbr.partitions[1].size / cylinder * cylinder);
    EXPECT_EQ(rdb.partitions[0].flags, "boot");

    // The engine lays FFS out with 2048-byte blocks, as the editor says, so unadf (512-byte
    // blocks only) cannot read these volumes: their boot and root blocks are read here from the
    // on-disk format instead, and the PFS3 volume is checked by the independent PFS3 checker.
    const auto readSectors = [&](int64_t sector, int64_t count) {
        std::ifstream in(slot, std::ios::binary);
        std::string bytes(size_t(count * 512), '\0');
        in.seekg(sector * 512);
        in.read(bytes.data(), std::streamsize(bytes.size()));
        return bytes;
    };
    const auto bigEndian = [](const std::string& b, size_t at) {
        return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 |
               uint32_t(uint8_t(b[at + 2])) << 8 | uint32_t(uint8_t(b[at + 3]));
    };
    for (const size_t index : {size_t(0), size_t(2)}) {
        SCOPED_TRACE(partitions[index].name);
        const auto& p = rdb.partitions[index];
        EXPECT_EQ(readSectors(p.start, 1).substr(0, 4), std::string("DOS\x03", 4));
        constexpr int64_t blockSectors = 4;
        const int64_t blocks = sectors(p) / blockSectors;
        const int64_t rootKey = (blocks - 1 + 2) / 2;
        const std::string root = readSectors(p.start + rootKey * blockSectors, blockSectors);
        EXPECT_EQ(bigEndian(root, 0), 2u) << "T_HEADER";
        EXPECT_EQ(bigEndian(root, 2048 - 4), 1u) << "ST_ROOT";
        const size_t length = uint8_t(root[2048 - 80]);
        EXPECT_EQ(root.substr(2048 - 79, length), partitions[index].label);
    }
    auto device = DiskKit::BlockDevice::open(slot, 512, false);
    const auto pfs3 = OrvaneTesting::checkPfs3Volume(*device, rdb.partitions[1].start,
                                                     uint32_t(sectors(rdb.partitions[1])));
    EXPECT_TRUE(pfs3.ok()) << pfs3.text();
}
