// The boot menu written by the blank engines: the menu partition, Kestrand's configuration, the
// Kickstart slot, the imported systems' fixes and the card's disk icons, read back with the kit
// and with sfdisk, parted, fsck.fat, mtools and dd; and the refusals that leave the output alone.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "buildkit/bootmenu/BootMenuIcons.hpp"
#include "buildkit/bootmenu/BootMenuInstallation.hpp"
#include "buildkit/bootmenu/MenuReturn.hpp"
#include "buildkit/model/BlankPartitionSources.hpp"
#include "buildkit/model/BuildConfiguration.hpp"
#include "buildkit/nativecore/BlankImageNativeBuildEngine.hpp"
#include "buildkit/nativecore/BlankPiStormBuildEngine.hpp"
#include "buildkit/nativecore/NativeBuildEngineError.hpp"
#include "buildkit/pipeline/NativeBuildDispatch.hpp"
#include "buildkit/tests/BootMenuInstallTesting.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "testing/PartitionPeers.hpp"
#include "testing/PeerTool.hpp"
#include "testing/StagedEmu68BootFiles.hpp"

using namespace BuildKit;
using namespace DiskKit;
using namespace OrvaneTesting;
using namespace NativeCoreTestSupport;
using namespace BootMenuInstallTesting;
namespace fs = std::filesystem;

namespace {

constexpr int64_t MiB = 1048576;

std::string installedText(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Opens the volume anew for each read, so it sees what is stored in the image. A file that does
// not exist throws, and the tests use that to prove something was not written.
Bytes menuVolumeFile(const fs::path& image, const std::string& path) {
    return openAmigaVolume(image, "BOOTMENU", std::nullopt, true)->readFile(path);
}

// mtools takes the start of a volume inside an image as a byte offset after "@@", so the sector is
// multiplied by 512: sector 2048 becomes 1048576.
std::string installedMtoolsTarget(const fs::path& image, int64_t sector) {
    return image.string() + "@@" + std::to_string(sector * 512);
}

std::string installedMtype(const fs::path& image, int64_t sector, const std::string& file) {
    const auto r = runTool({"mtype", "-i", installedMtoolsTarget(image, sector), "::" + file}, "mtools");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

// Reads through the kit's own FAT32 code, by the partition's index in the MBR counted from 0.
// Files read with mtype have a second, independent reader.
Bytes installedFatFile(const fs::path& image, int64_t slot, const std::string& path) {
    return FAT32Volume(BlockDevice::open(image, 512, true), slot).readFile(path);
}

// fsck.fat checks a volume that starts at byte 0, so the partition is first copied out with dd.
// With -n it changes nothing. The copy is as large as the partition and is deleted at once; the
// tool's text goes back to the caller for the failure message.
int installedFsckFat(const fs::path& image, const SfdiskEntry& slot, const fs::path& scratch,
                     std::string& output) {
    ddExtract(image, slot.start, slot.size, scratch);
    const auto fsck = runTool({"fsck.fat", "-n", scratch.string()}, "dosfstools");
    fs::remove(scratch);
    output = fsck.out + fsck.err;
    return fsck.exitCode;
}

// Reads one 512-byte sector counted from the start of the image, not of a partition, and cuts it
// to the wanted length. More than 512 bytes cannot be had this way.
std::string installedSlotBytes(const fs::path& image, int64_t block, int64_t bytes) {
    const auto r = runTool(
        {"dd", "if=" + image.string(), "bs=512", "skip=" + std::to_string(block), "count=1", "status=none"},
        "coreutils");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out.substr(0, static_cast<size_t>(bytes));
}

// A blank PiStorm card whose menu offers one imported system of two partitions with its own
// Kickstart, beside a mounted Work partition and the exchange partition.
struct InstalledMenuCard {
    TempDir dir;
    fs::path rom;
    BuildSettings settings;
    BootMenuPlan plan;

    InstalledMenuCard() {
        rom = dir / "own.rom";
        // The system's own ROM and the card's default ROM are equally long but have different
        // seeds, so a mix-up of the two shows in the comparison of KICK1.ROM.
        writeFile(rom, pseudoRandomBytes(524288, 11));
        writeFile(dir / "kick.rom", pseudoRandomBytes(524288, 7));
        // 0x5A marks this system's drive icon. The first test finds it again in the Work
        // partition's Disk.info, which proves where that icon was copied from.
        const auto system = importableSystem(dir / "sys.hdf", diskIconStub(0x5A));

        // The menu partition has boot priority 10, above the 5 of the imported system, and both
        // imported partitions are marked nomount while Work is not.
        settings = blankSettings(
            dir / "card.img", 1300 * MiB,
            partitionArgs({"BOOTMENU:BootMenu:16:Ffs:2048:1:10", "IMG0:System:300:Ffs:512:1:5:nomount",
                           "IMG1:Data:100:Ffs:512:0:0:nomount", "DH0:Work:remaining:Ffs:512:0:0"}));
        settings.targetPlatform = TargetPlatform::pistorm;
        settings.emulatorProfile = std::nullopt;
        settings.pistormBoard = "pistorm32lite";
        settings.kickstartPath = (dir / "kick.rom").string();
        settings.fatMiB = 256;
        settings.exchangeMiB = 64;
        settings.assetsRootPath = menuAssets(dir / "assets").string();
        // Six commands, of which the log counts five for the rescue shell; with MakeDir alone it
        // counts one, so Assign is the one left out. Ed brings asl.library with it.
        settings.adfDirPath =
            menuADFs(dir / "adfs", {"MakeDir", "Assign", "Dir", "Copy", "Ed", "Type"}).string();
        // Content is mapped to IMG0 alone, from DH0 of the source image. IMG1 is created without
        // any imported files.
        PartitionContentMapping imported;
        imported.partitionName = "IMG0";
        imported.hostPath = system.string();
        imported.sourcePartitionName = "DH0";
        settings.partitionContentMappings = {imported};

        BootMenuPlan::Entry entry;
        // The plan's own names IMP0 and IMP1 differ on purpose from the card's IMG0 and IMG1. The
        // configuration must use the card's names, and the test compares it whole, so a leaked
        // plan name fails.
        entry.partitionName = "IMP0";
        entry.title = "Imported 3.1";
        entry.priority = 5;
        entry.members = {{"IMP0", "IMG0", "DH0", true}, {"IMP1", "IMG1", "DH1", false}};
        entry.kickstartPath = rom.string();
        plan.entries = {entry};
        plan.cardNames = {{"IMP0", "IMG0"}, {"IMP1", "IMG1"}};
        plan.kickstarts = {rom.string()};
        plan.rescue = true;
        // Assigned last, once entries, card names, Kickstarts and the rescue flag are filled in;
        // the settings take the plan as it is at this point.
        settings.bootMenu = plan;
    }
};

} // namespace

TEST(BootMenuInstallation, BlankCardCarriesTheMenuItsSystemAndTheIcons) {
    RegisteredEmu68 emu68;
    InstalledMenuCard card;
    Logged logged;
    const fs::path image = BlankPiStormBuildEngine().build(card.settings, logged.log(), {});

    // The card as sfdisk and fsck.fat see it: boot, Amiga slice and exchange, both FAT ones sound.
    const auto mbr = sfdiskTable(image);
    // Stops the test before the entries 0 to 2 are used. Type c is a FAT32 partition and 76 the
    // slice that holds the Amiga partitions.
    ASSERT_EQ(mbr.partitions.size(), 3u) << logged.text();
    EXPECT_EQ(mbr.partitions[0].type, "c");
    EXPECT_EQ(mbr.partitions[1].type, "76");
    std::string fsck;
    EXPECT_EQ(installedFsckFat(image, mbr.partitions[0], card.dir / "fat0.img", fsck), 0) << fsck;
    EXPECT_EQ(installedFsckFat(image, mbr.partitions[2], card.dir / "fat2.img", fsck), 0) << fsck;

    // The menu volume.
    EXPECT_EQ(menuVolumeFile(image, "C/Kestrand"), kestrandStub());
    // The same program is stored twice: in C for the startup script and beside its icon for
    // starting it from Workbench.
    EXPECT_EQ(menuVolumeFile(image, "Boot Menu"), kestrandStub());
    EXPECT_EQ(menuVolumeFile(image, "Boot Menu Prefs"), prefsStub());
    EXPECT_EQ(menuVolumeFile(image, "Boot Menu.info"), BootMenuIcons::workbenchToolIcon());
    EXPECT_EQ(menuVolumeFile(image, "Boot Menu Prefs.info"), BootMenuIcons::workbenchToolIcon());
    EXPECT_EQ(iconPosition(menuVolumeFile(image, "Disk.info")), (std::pair<int32_t, int32_t>{105, 4}));
    EXPECT_EQ(menuVolumeFile(image, "C/MakeDir"), commandStub("MakeDir"));
    EXPECT_EQ(menuVolumeFile(image, "C/Ed"), commandStub("Ed"));
    EXPECT_EQ(menuVolumeFile(image, "Libs/asl.library"), BootMenuSystemTesting::hunkFileOf(4096, 0x41));
    // The second flag follows the plan's rescue setting. The third is true here, where the disks
    // have both MakeDir and Assign, and false in the tests below, where at least one of them is
    // not there.
    EXPECT_EQ(installedText(menuVolumeFile(image, "S/Startup-Sequence")),
              BootMenuPlan::menuStartupSequence(false, true, true));
    // 0x40 is the AmigaDOS script bit, which the two scripts get. The lowest four bits are
    // inverted, so the 0 of the program below means that nothing is forbidden.
    EXPECT_EQ(protectionOf(image, "BOOTMENU", "S", "Startup-Sequence"), 0x40u);
    EXPECT_EQ(protectionOf(image, "BOOTMENU", "S", "Rescue"), 0x40u);
    EXPECT_EQ(protectionOf(image, "BOOTMENU", "C", "Kestrand"), 0u);
    // The last choice is set in advance to the one system on the menu, under its card name.
    EXPECT_EQ(installedText(menuVolumeFile(image, "S/Kestrand.last")), "IMG0\n");

    // Kestrand's configuration names the slot dd finds kickstart.cfg in, and first cylinders as
    // parted reads them from the slice.
    const fs::path slice = card.dir / "slice.img";
    // parted finds the Amiga partition table only at the start of a disk, so the slice is copied
    // out first. Start sectors, and the cylinders worked out from them, therefore count from the
    // slice and not from the card.
    ddExtract(image, mbr.partitions[1].start, mbr.partitions[1].size, slice);
    const auto rdb = partedTable(slice);
    fs::remove(slice);
    std::map<std::string, int64_t> cylinders;
    // 1008 sectors make a cylinder, so a partition starting at sector 2016 would be in cylinder 2.
    for (const auto& p : rdb.partitions)
        cylinders[p.name] = p.start / 1008;
    // The expected text below uses operator[], which would quietly insert cylinder 0 for a name
    // that is not in the map.
    ASSERT_TRUE(cylinders.count("IMG0") && cylinders.count("IMG1"));
    const std::string config = installedText(menuVolumeFile(image, "S/Kestrand.cfg"));
    // The newline in the search text matters: the header comment also contains KICKSLOT, but after
    // "; ". The search text is 10 characters long, so the number starts at slotLine + 10, and
    // stoll stops at the space after it.
    const auto slotLine = config.find("\nKICKSLOT ");
    ASSERT_NE(slotLine, std::string::npos) << config;
    const int64_t block = std::stoll(config.substr(slotLine + 10));
    // The block number here was read from the same text, so this comparison cannot prove it right.
    // The dd check further down does that.
    EXPECT_EQ(config, "; Kestrand - written by Orvane. MENU <partition> <priority>,\n"
                      "; TIMEOUT <seconds> (0 = wait), SYSTEM <partition> <priority> \"<title>\",\n"
                      "; PART <name on card> <name while it runs> <first cylinder> [BOOT],\n"
                      "; KICK <file on EMU68BOOT>, EMU68 <profile>,\n"
                      "; KICKSLOT <block> <bytes> <default file> [<default profile>].\n"
                      "MENU BOOTMENU 10\n"
                      "TIMEOUT 10\n"
                      "RESCUE\n"
                      "KICKSLOT " +
                          std::to_string(block) +
                          " 64 kick.rom\n"
                          "SYSTEM IMG0 5 \"Imported 3.1\"\n"
                          "KICK KICK1.ROM\n"
                          "PART IMG0 DH0 " +
                          std::to_string(cylinders["IMG0"]) +
                          " BOOT\n"
                          "PART IMG1 DH1 " +
                          std::to_string(cylinders["IMG1"]) + "\n");
    const std::string slot = installedMtype(image, mbr.partitions[0].start, "kickstart.cfg");
    // The slot keeps a fixed length of 64 bytes: 19 for the initramfs line with its newline, 44
    // for the filler and 1 for the last newline. A choice can then be written over it in place,
    // without touching the FAT.
    EXPECT_EQ(slot, "initramfs kick.rom\n" + std::string(44, '#') + "\n");
    // dd reads the raw block named in the configuration and mtype reads the file through the FAT.
    // Equal text means that the block is really the file's.
    EXPECT_EQ(installedSlotBytes(image, block, 64), slot);
    EXPECT_EQ(installedFatFile(image, 0, "KICK1.ROM"), readFile(card.rom));
    const std::string configTxt = installedMtype(image, mbr.partitions[0].start, "config.txt");
    // [all] ends any filter opened earlier in config.txt, so these lines count on every board. The
    // default Kickstart comes first and the slot's file is included after it.
    EXPECT_TRUE(configTxt.ends_with("[all]\ninitramfs kick.rom\ninclude kickstart.cfg\n")) << configTxt;

    // The imported system returns to the menu and mounts the exchange partition.
    const auto startup = BootMenuSystemTesting::systemFile(image, "IMG0", "S/Startup-Sequence");
    ASSERT_TRUE(startup);
    // The reset block goes in directly before LoadWB, and the lines around it keep their order and
    // text.
    EXPECT_EQ(*startup, "C:SetPatch QUIET\n" + BootMenuPlan::resetBlock() + "LoadWB\nEndCLI >NIL:\n");
    EXPECT_EQ(BootMenuSystemTesting::systemFile(image, "IMG0", "Devs/DOSDrivers/EXCHANGE"),
              NativeBuildCore::exchangeDriverText("brcm-emmc.device"));

    // Volume icons from the imported system's own drive icon, down the column.
    EXPECT_EQ(iconPosition(installedFatFile(image, 2, "Disk.info")), (std::pair<int32_t, int32_t>{105, 80}));
    EXPECT_EQ(iconPosition(installedFatFile(image, 0, "Disk.info")), (std::pair<int32_t, int32_t>{15, 220}));
    const Bytes work = openAmigaVolume(image, "DH0", std::nullopt, true)->readFile("Disk.info");
    EXPECT_EQ(iconPosition(work), (std::pair<int32_t, int32_t>{105, 150}));
    EXPECT_EQ(work[70], 0x5A) << "the system's icon";

    // The log, in the order the work is done.
    const std::vector<std::string> expected{
        "==> [native-engine] Boot menu: 1 system on BootMenu:",
        "==> Boot menu: rescue shell with 5 commands from the ADFs",
        "WARN: rescue shell: Delete, Info, List, Protect, Rename, Search, Version, Avail not found in the "
        "ADF folder",
        "==> Boot menu: rescue shell with Libs/asl.library (Ed needs it)",
        "    IMG0: Imported 3.1 (before LoadWB)",
        "    Imported 3.1: DEVS:DOSDrivers/EXCHANGE",
        "    EXCHANGE: Disk.info (Imported 3.1) @ 105,80",
        "    EMU68BOOT: Disk.info (Imported 3.1) @ 15,220",
        "    DH0: Disk.info (Imported 3.1) @ 105,150",
    };
    // A slot that is no longer where the configuration says fails the build instead of leaving a
    // menu that writes its choice into another file's block.
    BootMenuInstaller::InstallRequest moved;
    moved.assetsRoot = card.settings.assetsRootPath;
    moved.isPiStormCard = true;
    moved.kickSlot = BootMenuPlan::KickSlot{block + 1, 64};
    // This call's log lines are dropped, so the check of the log below sees only those of the
    // build.
    const auto error = nativeErrorOf(
        [&] { NativeBuildCore::installBootMenu(card.plan, image, moved, [](const std::string&) {}); });
    EXPECT_EQ(error.kind(), NativeBuildEngineError::Kind::buildFailed);
    EXPECT_EQ(error.detail(), "kickstart.cfg no longer lies at block " + std::to_string(block + 1) +
                                  " of EMU68BOOT, where the boot menu writes the next start's choice");

    // Walks the log once and moves on in the expected list at each match. Other lines may lie
    // between, but a missing or swapped one leaves the index short of the end, and the message
    // names the line it stopped at.
    size_t at = 0;
    for (const auto& line : logged.lines)
        if (at < expected.size() && line == expected[at])
            ++at;
    EXPECT_EQ(at, expected.size()) << "missing or out of order: "
                                   << (at < expected.size() ? expected[at] : "") << "\n"
                                   << logged.text();
}

TEST(BootMenuInstallation, WithoutOSMediaTheMenuHasNoEnvAndTheRescueShellSaysWhatIsMissing) {
    TempDir dir;
    const fs::path image = dir / "menu.hdf";
    auto settings = blankSettings(
        image, 600 * MiB,
        partitionArgs({"BOOTMENU:BootMenu:16:Ffs:2048:1:10", "DH0:Work:remaining:Ffs:512:0:0"}));
    settings.assetsRootPath = menuAssets(dir / "assets").string();
    settings.adfDirPath = menuADFs(dir / "adfs", {"MakeDir"}).string();
    // A plan with the rescue shell but no systems. The menu is still installed, and the parts that
    // depend on a system have to cope with none.
    BootMenuPlan plan;
    plan.rescue = true;
    settings.bootMenu = plan;
    Logged logged;
    BlankImageNativeBuildEngine().build(settings, logged.log(), {});

    // Assign is needed along with MakeDir to set up ENV. Without it the build goes on with a
    // warning and the startup script leaves that part out, so the third flag below is false.
    EXPECT_TRUE(
        logged.has("WARN: boot menu: Assign not found in the ADF folder — the menu may ask for a volume "
                   "called ENV"))
        << logged.text();
    EXPECT_TRUE(logged.has("==> Boot menu: rescue shell with 1 command from the ADFs")) << logged.text();
    EXPECT_EQ(installedText(menuVolumeFile(image, "S/Startup-Sequence")),
              BootMenuPlan::menuStartupSequence(false, true, false));
    EXPECT_THROW(menuVolumeFile(image, "S/Kestrand.last"), std::exception) << "no system, no last choice";
    EXPECT_EQ(iconPosition(openAmigaVolume(image, "DH0", std::nullopt, true)->readFile("Disk.info")),
              (std::pair<int32_t, int32_t>{105, 80}));
    // No imported system can lend its drive icon, so the built-in one is used and the log names
    // Orvane as its source.
    EXPECT_TRUE(logged.has("    DH0: Disk.info (Orvane) @ 105,80")) << logged.text();
}

TEST(BootMenuInstallation, RefusalsComeBeforeAnythingIsWritten) {
    TempDir dir;
    const fs::path assets = menuAssets(dir / "assets");
    const fs::path kestrand = assets / "AmigaFiles/Kestrand/Kestrand";
    const fs::path prefs = assets / "AmigaFiles/Kestrand/BootMenuPrefs";
    BootMenuPlan tooMany;
    // One more than the 16 systems Kestrand can hold. The plan below does the same for partitions,
    // with 25 members where 24 are allowed.
    for (int i = 0; i < 17; ++i)
        tooMany.entries.push_back(
            BootMenuSystemTesting::entryOn("DH" + std::to_string(i), "S" + std::to_string(i)));
    BootMenuPlan tooLarge;
    tooLarge.entries.push_back(BootMenuSystemTesting::entryOn("DH0", "Big"));
    tooLarge.entries[0].members.resize(25);

    // arrange runs on a freshly restored assets folder and spoils one thing in it. The message is
    // compared whole, path included, and must be the same from both engines.
    struct Case {
        const char* what;
        std::function<void()> arrange;
        BootMenuPlan plan;
        std::string message;
    };
    const Case cases[] = {
        {"Kestrand missing",
         [&] { fs::remove(kestrand); },
         {},
         "Kestrand is missing from the app's resources (" + kestrand.string() + ")"},
        {"Kestrand a folder",
         [&] {
             // A folder of the right name exists but is no program, so a mere test for existence
             // would let it through.
             fs::remove(kestrand);
             fs::create_directories(kestrand);
         },
         {},
         "Kestrand is missing from the app's resources (" + kestrand.string() + ")"},
        {"Kestrand a FIFO",
         [&] {
             fs::remove(kestrand);
             // Opening a FIFO for reading waits until something writes to it. The file's type must
             // therefore be checked before it is opened, or the build would hang here. An ASSERT
             // in a lambda leaves the lambda only, not the test.
             ASSERT_EQ(::mkfifo(kestrand.c_str(), 0600), 0);
         },
         {},
         "Kestrand is missing from the app's resources (" + kestrand.string() + ")"},
        {"Kestrand empty",
         [&] { writeText(kestrand, ""); },
         {},
         "Kestrand in the app's resources is empty (" + kestrand.string() + ")"},
        {"prefs missing",
         [&] { fs::remove(prefs); },
         {},
         "Boot Menu Prefs is missing from the app's resources (" + prefs.string() + ")"},
        {"17 systems", [] {}, tooMany,
         "The boot menu offers 17 systems; Kestrand can hold 16. Take some off the menu."},
        {"25 partitions", [] {}, tooLarge,
         "\"Big\" has 25 partitions; a system on the boot menu can have 24."},
    };
    const fs::path image = dir / "card.img";
    // An output file that is already there. Its checksum is compared after both engines have
    // refused, so a refusal that came after creating or truncating the output would show.
    writeFile(image, pseudoRandomBytes(4096, 3));
    const std::string before = sha256HexOfFile(image);
    RegisteredEmu68 emu68;
    for (const auto& c : cases) {
        // The case before may have left a folder, a FIFO or a gap where a program belongs, so the
        // assets are rebuilt from nothing before arrange spoils them again.
        fs::remove_all(assets);
        menuAssets(assets);
        c.arrange();
        auto settings = blankSettings(
            image, 4000 * MiB,
            partitionArgs({"BOOTMENU:BootMenu:16:Ffs:2048:1:10", "DH0:W:remaining:Ffs:512:1:0"}));
        settings.assetsRootPath = assets.string();
        settings.adfDirPath = menuADFs(dir / "adfs", {}).string();
        settings.bootMenu = c.plan;
        EXPECT_EQ(layoutErrorOf(
                      [&] { BlankImageNativeBuildEngine().build(settings, [](const std::string&) {}, {}); }),
                  c.message)
            << c.what;
        // The same settings turned into a PiStorm card: platform changed, emulator profile cleared
        // and a Kickstart supplied, so that the boot menu stays the one thing to refuse.
        settings.targetPlatform = TargetPlatform::pistorm;
        settings.emulatorProfile = std::nullopt;
        writeFile(dir / "kick.rom", pseudoRandomBytes(524288, 7));
        settings.kickstartPath = (dir / "kick.rom").string();
        EXPECT_EQ(
            layoutErrorOf([&] { BlankPiStormBuildEngine().build(settings, [](const std::string&) {}, {}); }),
            c.message)
            << c.what;
        EXPECT_EQ(sha256HexOfFile(image), before) << c.what;
    }
    // A user's own copy under UserFiles stands in for a missing one of the assets.
    fs::remove(kestrand);
    // The copy keeps its full relative path below UserFiles. The last case changed nothing in the
    // assets, so Boot Menu Prefs is still present and Kestrand is the one program that has to be
    // found here.
    writeFile(assets / "UserFiles/AmigaFiles/Kestrand/Kestrand", kestrandStub());
    EXPECT_EQ(NativeBuildCore::readMenuPrograms(assets).kestrand, kestrandStub());
}

// A configuration as the application holds it, through its plan and derived settings to the card:
// the imported system's card name, its own Kickstart and the menu's partition all line up.
TEST(BootMenuInstallation, AConfigurationsMenuReachesTheCardThroughItsSettings) {
    RegisteredEmu68 emu68;
    TempDir dir;
    const fs::path rom = dir / "own.rom";
    writeFile(rom, pseudoRandomBytes(524288, 13));
    writeFile(dir / "kick.rom", pseudoRandomBytes(524288, 7));
    const fs::path system = importableSystem(dir / "sys.hdf");

    BuildConfiguration c;
    c.build.mode = BuildMode::buildBlank;
    c.hardware.targetPlatform = TargetPlatform::pistorm;
    c.hardware.pistormBoard = PiStormBoard::pistorm32lite;
    c.options.bootManagerEnabled = true;
    c.options.bootMenuRescue = true;
    c.options.exchangePartitionEnabled = true;
    c.options.exchangePartitionMiB = 64;
    c.partitions.totalImageGB = 2;
    c.partitions.fatPartitionMiB = 256;
    c.media.adfFolderOverrideURL = menuADFs(dir / "adfs", {"MakeDir", "Assign"});
    AmigaPartition imported;
    imported.name = "SDH0";
    imported.label = "System";
    imported.sizeMiB = 300;
    imported.blockSize = 512;
    imported.bootable = true;
    imported.menuTitle = "Imported 3.1";
    imported.kickstartPath = rom.string();
    PartitionImageSource source;
    source.imagePath = system.string();
    source.partitionName = "DH0";
    source.volumeName = "System";
    // The letters DOS followed by 1: the Fast File System.
    source.dosType = 0x444F5301;
    imported.imageSource = source;
    // Work has no menu title, image source or bootable flag, so the plan is expected to hold one
    // entry, the imported system.
    AmigaPartition work;
    work.name = "SDH1";
    work.label = "Work";
    work.usesRemainingSpace = true;
    work.blockSize = 512;
    c.partitions.amigaPartitions = {imported, work};
    const auto plan = c.bootMenuPlan();
    ASSERT_TRUE(plan);
    ASSERT_EQ(plan->entries.size(), 1u);

    BuildEnvironment environment;
    environment.builtImageURL = dir / "card.img";
    environment.assetsRootURL = menuAssets(dir / "assets");
    environment.kickstartURL = dir / "kick.rom";
    // The contents come from the same partition list as the plan. Built from another list, their
    // names could differ from those the menu refers to.
    environment.partitionContentMappings =
        BlankPartitionSources::contentMappings(c.partitions.amigaPartitions);
    const BuildSettings settings = c.makeBuildSettings(environment, AmigaOSVersion::unknown);
    Logged logged;
    // Goes through the dispatcher and not a named engine, so the platform in the settings has to
    // lead to the PiStorm build.
    const fs::path image = dispatchNativeBuild(settings, logged.log(), {});

    // The card's name for the partition is asked of the plan and not written out here. The same
    // name must then turn up in the configuration, in the last choice and as the partition that
    // holds the system's files.
    const std::string stored = plan->entries[0].storedName();
    const std::string config = installedText(menuVolumeFile(image, "S/Kestrand.cfg"));
    // The KICK line must follow its SYSTEM line directly, which ties the ROM to this system.
    EXPECT_NE(config.find("SYSTEM " + stored + " " + std::to_string(plan->entries[0].priority) +
                          " \"Imported 3.1\"\nKICK KICK1.ROM\n"),
              std::string::npos)
        << config << logged.text();
    EXPECT_EQ(installedText(menuVolumeFile(image, "S/Kestrand.last")), stored + "\n");
    EXPECT_EQ(installedFatFile(image, 0, "KICK1.ROM"), readFile(rom));
    const auto startup = BootMenuSystemTesting::systemFile(image, stored, "S/Startup-Sequence");
    ASSERT_TRUE(startup) << stored;
    EXPECT_NE(startup->find(BootMenuPlan::resetBlock()), std::string::npos);
    EXPECT_EQ(BootMenuSystemTesting::systemFile(image, stored, "Devs/DOSDrivers/EXCHANGE"),
              NativeBuildCore::exchangeDriverText("brcm-emmc.device"));
    EXPECT_EQ(sfdiskTable(image).partitions.size(), 3u);
}

// Kestrand reads 16383 bytes of its configuration: a file of exactly that is written, one byte
// more is refused, and what was written before the refusal stays.
TEST(BootMenuInstallation, TheConfigurationIsWrittenUpToWhatKestrandReads) {
    TempDir dir;
    const fs::path assets = menuAssets(dir / "assets");
    const fs::path adfs = menuADFs(dir / "adfs", {});
    // Sixteen systems of 24 partitions whose names differ while they run: a PART line each. Each
    // starts from the image's one partition, which has nothing to adjust.
    BootMenuPlan plan;
    // 16 systems and 24 partitions are exactly the largest counts allowed, so neither of those
    // limits can refuse this plan and the length of the text is the one left to test.
    for (int s = 0; s < 16; ++s) {
        BootMenuPlan::Entry entry;
        entry.partitionName = "S" + std::to_string(s);
        entry.title = "System " + std::to_string(s);
        for (int m = 0; m < 24; ++m)
            entry.members.push_back({"E" + std::to_string(m),
                                     m == 0 ? "DH0" : "CARD" + std::to_string(s) + "X" + std::to_string(m),
                                     "DH" + std::to_string(m + 1), m == 0});
        plan.entries.push_back(entry);
    }
    // Sized through the last runtime name (nothing of the image appears in these lines).
    const auto sized = [&](int64_t bytes) {
        // Pads a copy of the plan to an exact length. The last runtime name stands once in the
        // text, so each added R is one byte: a text of 15000 bytes would get 1383 of them for
        // 16383.
        BootMenuPlan p = plan;
        auto& last = p.entries.back().members.back().runtimeName;
        const int64_t now = static_cast<int64_t>(p.configText({}, std::nullopt, std::nullopt).size());
        last += std::string(static_cast<size_t>(bytes - now), 'R');
        return p;
    };
    // Guards the subtraction in sized: with a text already longer than the target the difference
    // would be negative and turn into a huge string length.
    ASSERT_LT(plan.configText({}, std::nullopt, std::nullopt).size(), 16383u);

    for (const int64_t bytes : {int64_t(16383), int64_t(16384)}) {
        const fs::path image = dir / ("menu" + std::to_string(bytes) + ".hdf");
        auto settings = blankSettings(
            image, 600 * MiB,
            partitionArgs({"BOOTMENU:BootMenu:16:Ffs:2048:1:10", "DH0:Work:remaining:Ffs:512:0:0"}));
        // These settings have no boot menu, so the build makes just the partitions. The menu is
        // then installed by a call of its own, with a request the test controls.
        NativeBuildCore::buildDisk(NativeBuildCore::planLayout(settings), settings, image,
                                   [](const std::string&) {});
        BootMenuInstaller::InstallRequest request;
        request.assetsRoot = assets;
        request.adfDirPath = adfs.string();
        const BootMenuPlan p = sized(bytes);
        if (bytes == 16383) {
            NativeBuildCore::installBootMenu(p, image, request, [](const std::string&) {});
            EXPECT_EQ(menuVolumeFile(image, "S/Kestrand.cfg").size(), 16383u);
        } else {
            // This limit is met during the installation, on an image that already exists, unlike
            // the counts of systems and partitions, which are refused before the output is
            // touched.
            EXPECT_EQ(layoutErrorOf([&] {
                          NativeBuildCore::installBootMenu(p, image, request, [](const std::string&) {});
                      }),
                      "The boot menu's configuration is 16384 bytes; Kestrand reads 16383. Take some systems "
                      "off the "
                      "menu.");
            // The programs and the startup script go onto the volume before the configuration, so
            // they are found there although S/Kestrand.cfg is not.
            EXPECT_THROW(menuVolumeFile(image, "S/Kestrand.cfg"), std::exception);
            EXPECT_EQ(menuVolumeFile(image, "C/Kestrand"), kestrandStub());
            EXPECT_EQ(installedText(menuVolumeFile(image, "S/Startup-Sequence")),
                      BootMenuPlan::menuStartupSequence(false, false, false));
        }
    }
}

// The Emu68 profiles go onto the menu volume only with a Kickstart slot that can name them, in
// the order of their names, each logged with the systems that start on it.
TEST(BootMenuInstallation, ProfilesAreWrittenWithASlotOnly) {
    TempDir dir;
    BootMenuPlan plan;
    // Both entries name the same partition; they differ in title and in the Emu68 line set next.
    // New has no line of its own and so falls to the default profile.
    plan.entries = {BootMenuSystemTesting::entryOn("DH0", "Old"),
                    BootMenuSystemTesting::entryOn("DH0", "New")};
    plan.entries[0].emu68 = Emu68Line::v10;
    // The first name is the default profile and the second the one for the 1.0 line: Old is logged
    // with v1.0.7 and New with v1.1.2.
    const BootMenuPlan::Emu68Profiles profiles{
        "v1.1.2",
        "v1.0.7",
        std::nullopt,
        {{"v1.1.2", "kernel=Emu68-pistorm32lite\r\n"}, {"v1.0.7", "os_prefix=x/\n"}}};
    for (const bool slotted : {true, false}) {
        const fs::path image = dir / (slotted ? "slot.hdf" : "noslot.hdf");
        auto settings = blankSettings(
            image, 600 * MiB,
            partitionArgs({"BOOTMENU:BootMenu:16:Ffs:2048:1:10", "DH0:Work:remaining:Ffs:512:0:0"}));
        NativeBuildCore::buildDisk(NativeBuildCore::planLayout(settings), settings, image,
                                   [](const std::string&) {});
        BootMenuInstaller::InstallRequest request;
        request.assetsRoot = menuAssets(dir / "assets");
        request.install.profiles = profiles;
        if (slotted)
            request.kickSlot = BootMenuPlan::KickSlot{9000, 512};
        Logged logged;
        NativeBuildCore::installBootMenu(plan, image, request, logged.log());
        const auto volume = openAmigaVolume(image, "BOOTMENU", std::nullopt, true);
        if (!slotted) {
            // Without a slot the folder itself is not made, so even listing it throws. The checks
            // after this are for the image with a slot.
            EXPECT_THROW(volume->listEntries("S/Emu68"), std::exception);
            continue;
        }
        std::vector<std::string> names;
        for (const auto& entry : volume->listEntries("S/Emu68"))
            names.push_back(entry.name);
        // An AmigaDOS directory is a hash table and lists its entries in no useful order, so the
        // names are sorted before the comparison.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"v1.0.7.cfg", "v1.1.2.cfg"}));
        // The profile text is stored byte for byte, with its CR LF line end kept.
        EXPECT_EQ(installedText(volume->readFile("S/Emu68/v1.1.2.cfg")), "kernel=Emu68-pistorm32lite\r\n");
        std::vector<std::string> lines;
        // Keeps the profile lines alone but in their logged order: v1.0.7 comes first by name,
        // although v1.1.2 is the default.
        for (const auto& line : logged.lines)
            if (line.starts_with("==> Boot menu: Emu68 "))
                lines.push_back(line);
        EXPECT_EQ(lines, (std::vector<std::string>{"==> Boot menu: Emu68 v1.0.7 for Old",
                                                   "==> Boot menu: Emu68 v1.1.2 for New"}));
        const std::string config = installedText(volume->readFile("S/Kestrand.cfg"));
        // With a profile the KICKSLOT line gains a last word, the default profile. The first
        // test's line, built without profiles in its plan, ends after kick.rom.
        EXPECT_NE(config.find("\nKICKSLOT 9000 512 kick.rom v1.1.2\n"), std::string::npos) << config;
    }
}
