/*
 * Checks how icon positions and window sizes for Amiga volumes are read from a semicolon-separated
 * table, and how an icon file is chosen for each volume role. Table text is parsed into a map from
 * device name to six text values, which a lookup then answers from, falling back to built-in
 * values. Loading adds the choice of file and the decoding of its bytes. Icon picking uses no
 * table: it depends only on what lies in the folder tree each test builds.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "buildkit/packages/DiskDefaults.hpp"
#include "buildkit/steps/icons/DiskIconSources.hpp"
#include "testing/TempFiles.hpp"

using namespace BuildKit;
using DiskIcons::Geometry;

TEST(DiskDefaults, ReadsTheTableInAnyHeaderFormAndLineEnd) {
    struct Case {
        const char* name;
        std::string text;
        DiskIcons::DiskDefaults expected;
    };
    // Expected values stand in a fixed order (icon X, icon Y, drawer X, drawer Y, width, height)
    // whatever the column order, and a missing column or short row leaves an empty string.
    // Splitting comes before quotes are stripped: "SDH2";"1;2";3 yields four pieces, so X is 1, Y
    // is 2 and the 3 has no column to go to.
    const std::vector<Case> cases{
        {"spelled-out header, CR LF",
         "Device Name;Icon X;Icon Y;Drawer X;Drawer Y;DWidth;DHeight\r\nSDH0;20;5;60;70;640;200\r\n",
         {{"SDH0", {"20", "5", "60", "70", "640", "200"}}}},
        {"columns in another order, lone CR",
         "dheight;device_name;ICONX\r180;SDH1;\"  12 \"\r",
         {{"SDH1", {"12", "", "", "", "", "180"}}}},
        {"no dheight column, short row",
         "DeviceName;IconX;IconY;DrawerX;DrawerY;DWidth\nSD0;1;2\n",
         {{"SD0", {"1", "2", "", "", "", ""}}}},
        {"the later row of a device wins, case kept",
         "DeviceName;IconY\nSDH0;4\nsdh0;9\nSDH0;77\n",
         {{"SDH0", {"", "77", "", "", "", ""}}, {"sdh0", {"", "9", "", "", "", ""}}}},
        {"a quoted ; still separates",
         "DeviceName;IconX;IconY\n\"SDH2\";\"1;2\";3\n",
         {{"SDH2", {"1", "2", "", "", "", ""}}}},
        {"the later of two equal header keys wins",
         "DeviceName;IconX;Icon_X\nSDH0;1;2\n",
         {{"SDH0", {"2", "", "", "", "", ""}}}},
        {"rows without a device and empty lines", "DeviceName;IconX\n\n;5\n  \"\" ;6\n", {}},
        {"header only", "DeviceName;IconX;IconY\n", {}},
        {"empty", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DiskIcons::parseDiskDefaults(c.text), c.expected);
    }
}

TEST(DiskDefaults, BuiltInGeometryServesDevicesWithoutARowWhole) {
    const auto table = DiskIcons::parseDiskDefaults("DeviceName;IconY\nsdh0;99\nSDH1;200\n");
    // Device names are exact: the lower-case row does not serve the system volume.
    EXPECT_EQ(DiskIcons::geometryFor(table, "SDH0"), (Geometry{"15", "4", "50", "50", "533", "160"}));
    // A row is never topped up from the built-in values: this one gives only Y, so the other five
    // stay empty.
    EXPECT_EQ(DiskIcons::geometryFor(table, "SDH1"), (Geometry{"", "200", "", "", "", ""}));
    EXPECT_EQ(DiskIcons::geometryFor(table, "SD0"), (Geometry{"15", "60", "50", "50", "500", "160"}));
    // The third argument becomes the icon's Y; the other five values equal those SD0 gets.
    EXPECT_EQ(DiskIcons::geometryFor(table, "SDH3", 270), (Geometry{"15", "270", "50", "50", "500", "160"}));
}

TEST(DiskDefaults, LoadsTheUsersCopyFirstAsLatin1) {
    OrvaneTesting::TempDir dir;
    OrvaneTesting::writeText(dir / "assets" / "InputFiles" / "DiskDefaults.CSV",
                             "DeviceName;IconX\nSDH0;1\n");
    // With an empty user folder the table comes from InputFiles below the assets folder.
    auto loaded = DiskIcons::loadDiskDefaults("", dir / "assets");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->table.at("SDH0").iconX, "1");

    // Byte E9 is é in Latin-1 but malformed alone in UTF-8; the key must come back as the UTF-8
    // pair C3 A9. The user's copy lies directly in its folder, with no InputFiles level.
    OrvaneTesting::writeText(dir / "mine" / "DiskDefaults.CSV", "DeviceName;IconX\nSDH\xe9;2\n");
    loaded = DiskIcons::loadDiskDefaults((dir / "mine").string(), dir / "assets");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->file, dir / "mine" / "DiskDefaults.CSV");
    EXPECT_EQ(loaded->table.at("SDH\xc3\xa9").iconX, "2");

    // No file at all gives no result, unlike an empty text, which parses to an empty table.
    EXPECT_FALSE(DiskIcons::loadDiskDefaults("", dir / "nothing"));
}

TEST(DiskIconPick, RolesFindTheirIconsByFixedNamesThenBySearch) {
    using DiskIcons::IconRole;
    OrvaneTesting::TempDir dir;
    const auto folder = dir / "icons";
    OrvaneTesting::writeText(folder / "Emu68BootDisk" / "disk.info", "b");
    OrvaneTesting::writeText(folder / "WorkDisk" / "disk.info", "w");
    // The search looks only at last path components, which here hold neither "dh0" nor "system".
    EXPECT_EQ(DiskIcons::pickIcon(IconRole::system, folder), std::nullopt);
    EXPECT_EQ(DiskIcons::pickIcon(IconRole::work, folder), folder / "WorkDisk" / "disk.info");
    EXPECT_EQ(DiskIcons::pickIcon(IconRole::emu68Boot, folder), folder / "Emu68BootDisk" / "disk.info");

    const auto searched = dir / "searched";
    OrvaneTesting::writeText(searched / "Deep" / "MyWorkDisk.info", "w");
    OrvaneTesting::writeText(searched / "Deep" / "SystemDisk.info", "s");
    OrvaneTesting::writeText(searched / "Disk.info", "own");
    // A folder named like an icon is passed over.
    std::filesystem::create_directories(searched / "A" / "dh0disk.info");
    // The icon at the top wins although Deep/SystemDisk.info has "system" in its name.
    EXPECT_EQ(DiskIcons::pickIcon(IconRole::system, searched), searched / "Disk.info");
    EXPECT_EQ(DiskIcons::pickIcon(IconRole::work, searched), searched / "Deep" / "MyWorkDisk.info");
    EXPECT_EQ(DiskIcons::pickIcon(IconRole::emu68Boot, searched), searched / "Disk.info");
    // A def_harddisk.info anywhere comes before the search by name for the later volumes.
    OrvaneTesting::writeText(searched / "Z" / "def_harddisk.info", "hd");
    EXPECT_EQ(DiskIcons::pickIcon(IconRole::work, searched), searched / "Z" / "def_harddisk.info");
    EXPECT_EQ(DiskIcons::pickIcon(IconRole::emu68Boot, searched), searched / "Z" / "def_harddisk.info");

    // A link to an ancestor is never entered.
    const auto looped = dir / "looped";
    std::filesystem::create_directories(looped);
    // The link points at its own parent, so following it would descend through again/again without
    // end.
    std::filesystem::create_directory_symlink(looped, looped / "again");
    EXPECT_EQ(DiskIcons::pickIcon(IconRole::work, looped), std::nullopt);
    EXPECT_EQ(DiskIcons::pickIcon(IconRole::system, dir / "missing"), std::nullopt);
}
