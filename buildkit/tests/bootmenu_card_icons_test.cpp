// The volume icons of a boot-menu card: where the drive icon comes from, where each volume's icon
// stands, and that an icon already there stays.

#include <gtest/gtest.h>

#include "buildkit/bootmenu/BootMenuIcons.hpp"
#include "buildkit/bootmenu/CardDiskIcons.hpp"
#include "buildkit/tests/BootMenuCard.hpp"
#include "buildkit/tests/BootMenuInstallTesting.hpp"
#include "diskkit/fat32/FAT32Volume.hpp"

using namespace BuildKit;
using namespace DiskKit;
using namespace OrvaneTesting;
using namespace BootMenuInstallTesting;
namespace fs = std::filesystem;

namespace {

// The type byte is set after the resize, because growing fills new bytes with the mark. The size
// must be above 48 for that byte to exist; a smaller size would write past the end.
Bytes iconWithType(uint8_t type, size_t size, uint8_t mark) {
    Bytes icon = diskIconStub(mark);
    icon.resize(size, mark);
    icon[48] = type;
    return icon;
}

// Can be called again for the same partition: the folder may already exist, and a file of the same
// name is replaced. The flush puts the changes into the image before the next call opens it.
void putIcon(const fs::path& image, const std::string& partition, const std::string& name,
             const Bytes& icon) {
    const auto volume = openAmigaVolume(image, partition, std::nullopt, false);
    volume->makeDirectory("Prefs/Env-Archive/Sys");
    volume->writeFile("Prefs/Env-Archive/Sys/" + name, icon, {});
    volume->flush();
}

// Opens the volume anew and read-only, so it sees what is in the image. A missing file raises an
// exception, which a test below uses to show that no icon was written.
Bytes amigaFile(const fs::path& image, const std::string& partition, const std::string& path) {
    return openAmigaVolume(image, partition, std::nullopt, true)->readFile(path);
}

} // namespace

TEST(BootMenuCardIcons, TheDriveIconComesFromASystemThenTheLatestADFThenTheMenu) {
    TempDir dir;
    const fs::path image =
        BootMenuCard::make(dir / "card", "[all]\n", {{"S/Kestrand.cfg", "MENU BOOTMENU 10\n"}});
    BootMenuPlan plan;
    // The title matters here: it is the label expected once the icon comes from this system.
    plan.entries = {BootMenuSystemTesting::entryOn("DH0", "Workbench 3.1")};

    // Nothing anywhere: the menu's own drive, labelled so.
    auto icon = NativeBuildCore::volumeDiskIcon(plan, image, std::nullopt);
    EXPECT_EQ(icon.label, "Orvane");
    EXPECT_EQ(icon.info, BootMenuIcons::plainDriveIcon());

    // Two ADFs with a drive icon: the one applied later (the update) wins over the base disk; a
    // 66-byte icon and a tool icon are no drive icons.
    fs::create_directories(dir / "adfs");
    makeAdf(dir / "adfs/Workbench3.2.adf", "Workbench3.2",
            {{"Prefs/Env-Archive/Sys/def_harddisk.info", diskIconStub(0x31)}});
    makeAdf(dir / "adfs/Update3.2.2.adf", "Update3.2.2",
            {{"Prefs/Env-Archive/Sys/def_harddisk.info", diskIconStub(0x32)}});
    // Its path is in another letter case, so the file is found, and only its type rules it out.
    // That leaves the update as the latest usable disk.
    makeAdf(dir / "adfs/Extras3.2.adf", "Extras3.2",
            {{"PREFS/env-archive/SYS/DEF_HARDDISK.INFO", iconWithType(3, 80, 0x33)}});
    icon = NativeBuildCore::volumeDiskIcon(plan, image, dir / "adfs");
    EXPECT_EQ(icon.label, "Update3.2.2.adf");
    EXPECT_EQ(icon.info, diskIconStub(0x32));

    // A system's own icon (found in any letter case) comes first; an unusable one is passed over.
    putIcon(image, "DH0", "def_harddisk.info", iconWithType(1, 66, 0x40));
    // At 66 bytes the system's icon is too short to use. The search goes on to the ADFs instead of
    // stopping at the first file with the right name.
    EXPECT_EQ(NativeBuildCore::volumeDiskIcon(plan, image, dir / "adfs").label, "Update3.2.2.adf");
    putIcon(image, "DH0", "def_harddisk.info", diskIconStub(0x41));
    icon = NativeBuildCore::volumeDiskIcon(plan, image, dir / "adfs");
    EXPECT_EQ(icon.label, "Workbench 3.1");
    EXPECT_EQ(icon.info, diskIconStub(0x41));
}

TEST(BootMenuCardIcons, PositionsFollowTheDiskDefaultsAndIconsThereStay) {
    struct Case {
        const char* what;
        std::optional<std::string> table;
        std::pair<int32_t, int32_t> boot;
    };
    // Only a row for exactly SD0 moves the boot icon, and x and y fall back separately: "SD0;20;"
    // gives 20 with the default 220. A value such as "9x" is refused as a whole, not read as 9.
    const Case cases[] = {
        {"no table", std::nullopt, {15, 220}},
        {"x only", "DeviceName;IconX;IconY\nSD0;20;\n", {20, 220}},
        {"signed numbers", "devicename;iconx;icony\nSD0;+7;-3\n", {7, -3}},
        {"not numbers", "DeviceName;IconX;IconY\nSD0;left;9x\n", {15, 220}},
        {"another device", "DeviceName;IconX;IconY\nSDH0;1;2\n", {15, 220}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const fs::path image =
            BootMenuCard::make(dir / "card", "[all]\n", {{"S/Kestrand.cfg", "MENU BOOTMENU 10\n"}});
        const fs::path assets = dir / "assets";
        fs::create_directories(assets);
        // Without a table the folder still exists but stays empty, so this case tests a missing
        // file, not a missing folder.
        if (c.table)
            writeText(assets / "DiskDefaults.CSV", *c.table);
        NativeCoreTestSupport::Logged logged;
        // The plan is empty and no ADF folder is given, so the icon is the menu's own and the log
        // labels it Orvane.
        NativeBuildCore::installCardDiskIcons({}, image, assets, false, true, std::nullopt, logged.log());
        const Bytes boot = FAT32Volume(BlockDevice::open(image, 512, true), 0).readFile("Disk.info");
        EXPECT_EQ(iconPosition(boot), c.boot) << c.what;
        // DH0 stands at 105,80 in each case: an SD0 row moves the boot partition's icon only.
        EXPECT_EQ(iconPosition(amigaFile(image, "DH0", "Disk.info")), (std::pair<int32_t, int32_t>{105, 80}))
            << c.what;
        EXPECT_EQ(logged.lines, (std::vector<std::string>{"    EMU68BOOT: Disk.info (Orvane) @ " +
                                                              std::to_string(c.boot.first) + "," +
                                                              std::to_string(c.boot.second),
                                                          "    DH0: Disk.info (Orvane) @ 105,80"}))
            << c.what;
        EXPECT_THROW(amigaFile(image, "BOOTMENU", "Disk.info"), std::exception)
            << "the menu's own comes first";
    }

    // Icons already there, in any letter case, stay; a second run writes nothing.
    TempDir dir;
    const fs::path image =
        BootMenuCard::make(dir / "card", "[all]\n", {{"S/Kestrand.cfg", "MENU BOOTMENU 10\n"}});
    {
        // The inner scope closes the volume before the installer opens the same image, so the two
        // never work on it at once.
        const auto volume = openAmigaVolume(image, "DH0", std::nullopt, false);
        volume->writeFile("disk.INFO", diskIconStub(0x55), {});
        volume->flush();
    }
    NativeCoreTestSupport::Logged logged;
    NativeBuildCore::installCardDiskIcons({}, image, dir.path(), false, true, std::nullopt, logged.log());
    // Only the boot partition is logged. disk.INFO on DH0 counts as Disk.info, and its content is
    // compared next to show that it was not replaced.
    EXPECT_EQ(logged.lines, std::vector<std::string>{"    EMU68BOOT: Disk.info (Orvane) @ 15,220"});
    EXPECT_EQ(amigaFile(image, "DH0", "disk.INFO"), diskIconStub(0x55));
    // The hash covers the whole image, so it would also show a changed date or block map, not just
    // a changed icon.
    const std::string before = sha256HexOfFile(image);
    // The same log is used again, so the line from the first run has to go before the check for an
    // empty one.
    logged.lines.clear();
    NativeBuildCore::installCardDiskIcons({}, image, dir.path(), false, true, std::nullopt, logged.log());
    EXPECT_TRUE(logged.lines.empty());
    EXPECT_EQ(sha256HexOfFile(image), before);
}

TEST(BootMenuCardIcons, ACardOfOnlyTheMenuAndHiddenPartitionsGetsNothing) {
    TempDir dir;
    const fs::path slice = dir / "menu.hdf";
    // BOOTMENU is the menu's own partition and DH0 is marked nomount, so neither of the two may
    // get an icon.
    auto settings = NativeCoreTestSupport::blankSettings(
        slice, 400 * 1048576,
        NativeCoreTestSupport::partitionArgs(
            {"BOOTMENU:BootMenu:16:Ffs:2048:1:10", "DH0:Hidden:remaining:Ffs:512:1:0:nomount"}));
    NativeBuildCore::buildDisk(NativeBuildCore::planLayout(settings), settings, slice,
                               [](const std::string&) {});
    // Taken after the disk is built, so that the later comparison covers the icon step alone.
    const std::string before = sha256HexOfFile(slice);
    NativeCoreTestSupport::Logged logged;
    NativeBuildCore::installCardDiskIcons({}, slice, dir.path(), false, false, std::nullopt, logged.log());
    EXPECT_TRUE(logged.lines.empty());
    EXPECT_EQ(sha256HexOfFile(slice), before);
}
