// The command-line build of a PiStorm card with a boot menu, run as the program: a profile with a
// system imported from an image (its own Kickstart), the rescue shell and an exchange partition,
// Emu68 from the assets' boot template, nothing fetched. The card is read back with sfdisk,
// fsck.fat, mtools, dd and diskwright.

#include <gtest/gtest.h>

#include "Orvane/tests/support/AppCoreTestSupport.hpp"
#include "testing/MakeAdf.hpp"
#include "testing/PartitionPeers.hpp"
#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"

namespace fs = std::filesystem;
using AppCoreTestSupport::IsolatedUser;

namespace {

OrvaneTesting::ToolResult cliMenuTool(const std::vector<std::string>& argv, const std::string& package) {
    return OrvaneTesting::runTool(argv, package, 300);
}

void cliMenuDiskwright(const std::vector<std::string>& args) {
    std::vector<std::string> argv{ORVANE_DISKWRIGHT};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto result = cliMenuTool(argv, "diskwright (build the diskwright target)");
    ASSERT_EQ(result.exitCode, 0) << result.err;
}

// A load file of `size` bytes, as the stand-ins of Amiga programs we cannot ship.
std::string cliMenuHunk(size_t size, char fill) {
    std::string bytes(size, fill);
    bytes.replace(0, 4, std::string("\x00\x00\x03\xF3", 4));
    return bytes;
}

// An imported system: a bootable DH0 with a Startup-Sequence, L/fat95 and Devs.
fs::path cliMenuImportedSystem(const fs::path& dir) {
    const fs::path image = dir / "imported.hdf";
    cliMenuDiskwright(
        {"disk", "rdb-build", image.string(), std::to_string(200 * 1048576), "--part", "DH0:DOS1:300:1"});
    cliMenuDiskwright({"disk", "rdb-format", image.string(), "DH0", "System"});
    const fs::path tree = dir / "imported-tree";
    OrvaneTesting::writeText(tree / "S/Startup-Sequence", "C:SetPatch QUIET\nLoadWB\nEndCLI >NIL:\n");
    OrvaneTesting::writeText(tree / "L/fat95", cliMenuHunk(2000, 'F'));
    OrvaneTesting::writeText(tree / "Devs/system-configuration", "conf");
    for (const char* top : {"S", "L", "Devs"})
        cliMenuDiskwright({"disk", "fs", "copy", image.string(), "DH0", (tree / top).string(), top});
    return image;
}

std::string cliMenuProfile(const fs::path& system, const fs::path& ownRom) {
    return R"json({
  "formatVersion" : 2,
  "name" : "PiStorm boot menu",
  "configuration" : {
    "build" : { "mode" : "buildBlank" },
    "hardware" : { "targetPlatform" : "pistorm", "pistormBoard" : "pistorm32lite" },
    "options" : { "bootManagerEnabled" : true, "bootMenuRescue" : true,
                  "exchangePartitionEnabled" : true, "exchangePartitionMiB" : 64 },
    "partitions" : {
      "totalImageGB" : 4,
      "fatPartitionMiB" : 256,
      "amigaPartitions" : [
        { "id" : "0C1D2E3F-4A5B-4C6D-8E7F-0A1B2C3D4E5F", "name" : "SDH0", "label" : "System",
          "sizeMiB" : 300, "fileSystemID" : "FFS (DOS1)", "blockSize" : 512, "bootable" : true,
          "bootPriority" : 0, "usesRemainingSpace" : false, "autoSizeFromSource" : false,
          "menuTitle" : "Imported 3.1", "kickstartPath" : ")json" +
           ownRom.string() + R"json(",
          "imageSource" : { "imagePath" : ")json" +
           system.string() + R"json(", "partitionName" : "DH0",
                            "volumeName" : "System", "dosType" : 1146049281,
                            "contentBytes" : 4096, "entryCount" : 6 } },
        { "id" : "1C1D2E3F-4A5B-4C6D-8E7F-0A1B2C3D4E5F", "name" : "SDH1", "label" : "Work",
          "sizeMiB" : 0, "fileSystemID" : "FFS (DOS1)", "blockSize" : 512, "bootable" : false,
          "bootPriority" : 0, "usesRemainingSpace" : true, "autoSizeFromSource" : false }
      ]
}
}
})json";
}

std::string cliMenuFile(const fs::path& image, const std::string& partition, const std::string& path,
                        const fs::path& scratch) {
    fs::remove(scratch);
    cliMenuDiskwright({"disk", "fs", "extract", image.string(), partition, path, scratch.string()});
    return AppCoreTestSupport::readText(scratch);
}

} // namespace

TEST(CliBootMenuPeer, ABlankPiStormCardWithAnImportedSystemEndsOnAWorkingMenu) {
    IsolatedUser user;
    const fs::path dir = user.dir.path();
    const fs::path assets = dir / "assets";
    OrvaneTesting::writeText(assets / "AmigaFiles/Kestrand/Kestrand", cliMenuHunk(3000, 'K'));
    OrvaneTesting::writeText(assets / "AmigaFiles/Kestrand/BootMenuPrefs", cliMenuHunk(2000, 'P'));
    OrvaneTesting::writeText(assets / "AmigaFiles/EMU68Boot/config.txt",
                             "[all]\nkernel=Emu68-pistorm32lite\n");
    OrvaneTesting::writeText(assets / "AmigaFiles/EMU68Boot/Emu68-pistorm32lite", std::string(8192, 'E'));
    OrvaneTesting::writeText(assets / "AmigaFiles/EMU68Boot/start4.elf", std::string(4096, 'S'));
    OrvaneTesting::writeFile(dir / "kick.rom", OrvaneTesting::pseudoRandomBytes(524288, 7));
    const fs::path ownRom = dir / "own.rom";
    OrvaneTesting::writeFile(ownRom, OrvaneTesting::pseudoRandomBytes(524288, 31));
    // The install floppy: FastFileSystem for the card's partitions, the commands of the menu's ENV:.
    const fs::path adfs = dir / "adfs";
    fs::create_directories(adfs);
    OrvaneTesting::makeAdf(
        adfs / "Workbench3.2.adf", "Workbench3.2",
        {{"L/FastFileSystem", OrvaneTesting::handlerBinary("$VER: FastFileSystem 46.1")},
         {"C/MakeDir", OrvaneTesting::handlerBinary("$VER: MakeDir 47.1 " + std::string(64, '.'))},
         {"C/Assign", OrvaneTesting::handlerBinary("$VER: Assign 47.1 " + std::string(64, '.'))}});
    const fs::path profile = dir / "menu.json";
    OrvaneTesting::writeText(profile, cliMenuProfile(cliMenuImportedSystem(dir), ownRom));

    const fs::path image = dir / "card.img";
    const auto run = cliMenuTool({"env",
                                  "-u",
                                  "DISPLAY",
                                  "-u",
                                  "WAYLAND_DISPLAY",
                                  "-u",
                                  "QT_QPA_PLATFORM",
                                  "ORVANE_LOOPBACK_ONLY=1",
                                  "timeout",
                                  "600",
                                  ORVANE_EXECUTABLE,
                                  "--build-profile",
                                  profile.string(),
                                  "--output",
                                  image.string(),
                                  "--assets",
                                  assets.string(),
                                  "--kickstart",
                                  (dir / "kick.rom").string(),
                                  "--adf-dir",
                                  adfs.string()},
                                 "orvane (build the Orvane target)");
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(run.out.find("not built yet"), std::string::npos) << run.out;

    const auto mbr = OrvaneTesting::sfdiskTable(image);
    ASSERT_EQ(mbr.partitions.size(), 3u) << run.out;
    for (const size_t slot : {size_t(0), size_t(2)}) {
        const fs::path cut = dir / "fat-slot.img";
        OrvaneTesting::ddExtract(image, mbr.partitions[slot].start, mbr.partitions[slot].size, cut);
        const auto fsck = cliMenuTool({"fsck.fat", "-n", cut.string()}, "dosfstools");
        EXPECT_EQ(fsck.exitCode, 0) << slot << ": " << fsck.out << fsck.err;
        fs::remove(cut);
    }
    const std::string fat = image.string() + "@@" + std::to_string(mbr.partitions[0].start * 512);
    const auto kick = cliMenuTool({"mtype", "-i", fat, "::KICK1.ROM"}, "mtools");
    EXPECT_TRUE(kick.out == AppCoreTestSupport::readText(ownRom))
        << "KICK1.ROM is the imported system's own ROM";
    const auto configTxt = cliMenuTool({"mtype", "-i", fat, "::config.txt"}, "mtools");
    EXPECT_TRUE(configTxt.out.ends_with("[all]\ninitramfs kick.rom\ninclude kickstart.cfg\n"))
        << configTxt.out;
    const auto slot = cliMenuTool({"mtype", "-i", fat, "::kickstart.cfg"}, "mtools");
    EXPECT_EQ(slot.out, "initramfs kick.rom\n" + std::string(44, '#') + "\n");

    const std::string config = cliMenuFile(image, "BOOTMENU", "S/Kestrand.cfg", dir / "extracted");
    const auto at = config.find("\nKICKSLOT ");
    ASSERT_NE(at, std::string::npos) << config;
    const std::string block = config.substr(at + 10, config.find(' ', at + 10) - at - 10);
    const auto dd = cliMenuTool(
        {"dd", "if=" + image.string(), "bs=512", "skip=" + block, "count=1", "status=none"}, "coreutils");
    EXPECT_EQ(dd.out.substr(0, 64), slot.out);
    const auto system = config.find("\nSYSTEM ");
    ASSERT_NE(system, std::string::npos) << config;
    const std::string stored = config.substr(system + 8, config.find(' ', system + 8) - system - 8);
    EXPECT_NE(config.find("\"Imported 3.1\"\nKICK KICK1.ROM\n"), std::string::npos) << config;
    EXPECT_EQ(cliMenuFile(image, "BOOTMENU", "S/Kestrand.last", dir / "extracted"), stored + "\n");

    // The imported system comes back to the menu and mounts the exchange partition.
    const std::string startup = cliMenuFile(image, stored, "S/Startup-Sequence", dir / "extracted");
    EXPECT_NE(startup.find("  BootMenu:C/Kestrand RESET CONFIG=BootMenu:S/Kestrand.cfg\n"), std::string::npos)
        << startup;
    const std::string exchange = cliMenuFile(image, stored, "Devs/DOSDrivers/EXCHANGE", dir / "extracted");
    EXPECT_EQ(exchange.rfind("Device          = brcm-emmc.device\n", 0), 0u) << exchange;
}
