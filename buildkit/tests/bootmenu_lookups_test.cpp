// Where the boot menu finds AmigaOS files: paths in any letter case, load files in the ADFs in
// version order, libraries plain or .Z, disk icons and the disk defaults table.

#include "buildkit/bootmenu/BootMenuLookups.hpp"

#include <gtest/gtest.h>

#include "BootMenuSystemTesting.hpp"
#include "InspectSystemImage.hpp"
#include "diskkit/open/OpenAmigaVolume.hpp"
#include "testing/MakeAdf.hpp"
#include "testing/TempFiles.hpp"

using namespace BuildKit;
using DiskKit::Bytes;
namespace fs = std::filesystem;

namespace {} // namespace

TEST(BootMenuLookups, PathsInAnyLetterCase) {
    OrvaneTesting::TempDir dir;
    const auto image = InspectTesting::makeSystemImage(
        dir.path(), {{{"Prefs/Env-Archive/Sys/def_harddisk.info", "icon"}, {"C/Dir", "d"}}});
    const auto volume = DiskKit::openAmigaVolume(image, "DH0", std::nullopt, true);
    // Turns the bytes into text and keeps a missing file as nullopt, so that an empty file and a
    // missing one stay distinct.
    const auto read = [&](std::vector<std::string> components) {
        const auto bytes = NativeBuildCore::readFileIgnoringCase(components, *volume);
        return bytes ? std::optional(BootMenuSystemTesting::textOfBytes(*bytes)) : std::nullopt;
    };
    EXPECT_EQ(read({"prefs", "ENV-ARCHIVE", "sys", "DEF_HardDisk.info"}), "icon");
    // C/Dir is a file here, so the path tries to go through a file. That, a path ending at a
    // directory and an empty path give nullopt instead of an exception.
    EXPECT_EQ(read({"C", "Dir", "x"}), std::nullopt);
    EXPECT_EQ(read({"Prefs", "Env-Archive"}), std::nullopt);
    EXPECT_EQ(read({}), std::nullopt);
}

TEST(BootMenuLookups, FilesAndLibrariesFromTheADFsInVersionOrder) {
    OrvaneTesting::TempDir dir;
    const fs::path adfs = dir.path() / "adfs";
    fs::create_directories(adfs);
    // The second argument differs for each file, so the bytes that come back tell which ADF they
    // were taken from.
    const Bytes ed31 = BootMenuSystemTesting::hunkFileOf(300, 1),
                ed32 = BootMenuSystemTesting::hunkFileOf(300, 2),
                icon = BootMenuSystemTesting::hunkFileOf(4000, 3),
                iff = BootMenuSystemTesting::hunkFileOf(2000, 4);
    OrvaneTesting::makeAdf(adfs / "Workbench3.1.ADF", "Workbench3.1", {{"C/Ed", ed31}});
    OrvaneTesting::makeAdf(adfs / "Workbench3.2.adf", "Workbench3.2",
                           {{"c/ED", ed32}, {"Libs/icon.library.Z", OrvaneTesting::unixCompress(icon)}});
    // The newest disk holds a C/Ed and an icon.library that are only zero bytes. Both must be
    // passed over, so the search falls back to 3.2 for them, while iffparse.library is good and is
    // taken from here.
    OrvaneTesting::makeAdf(
        adfs / "Workbench3.2.2.adf", "Workbench3.2.2",
        {{"C/Ed", Bytes(40, 0)}, {"Libs/iffparse.library", iff}, {"Libs/icon.library", Bytes(900, 0)}});
    // The leading dot keeps this ADF out of the search, although its C/Ed is a proper load file.
    OrvaneTesting::makeAdf(adfs / ".hidden.adf", "Hidden",
                           {{"C/Ed", BootMenuSystemTesting::hunkFileOf(300, 9)}});

    const auto ed = NativeBuildCore::loadFileFromADFs("Ed", "C", adfs);
    ASSERT_TRUE(ed);
    // The 3.2 disk spells the path c/ED and is still matched. It wins over 3.1, whose Ed is just
    // as usable.
    EXPECT_EQ(ed->first, ed32);
    EXPECT_EQ(ed->second, "Workbench3.2.adf");
    // No ADF folder at all and a folder that does not exist both count as not found.
    EXPECT_EQ(NativeBuildCore::loadFileFromADFs("Ed", "C", std::nullopt), std::nullopt);
    EXPECT_EQ(NativeBuildCore::loadFileFromADFs("Ed", "C", dir.path() / "none"), std::nullopt);

    const auto library = NativeBuildCore::findLibraryInADFs("icon.library", adfs);
    ASSERT_TRUE(library);
    // The 3.2 disk has only icon.library.Z, so the bytes returned are the unpacked ones, not those
    // stored on the disk.
    EXPECT_EQ(library->first, icon);
    EXPECT_EQ(library->second, "Workbench3.2.adf");
    EXPECT_EQ(NativeBuildCore::findLibraryInADFs("iffparse.library", adfs)->second, "Workbench3.2.2.adf");
    EXPECT_EQ(NativeBuildCore::findLibraryInADFs("asl.library", adfs), std::nullopt);
}

TEST(BootMenuLookups, DiskIconsAndDefaults) {
    // 67 bytes is the shortest length accepted here: the same data cut to 66 fails below. The byte
    // at offset 48 decides as well, with 1 accepted and 2 refused.
    Bytes icon(67, 0);
    icon[0] = 0xE3;
    icon[1] = 0x10;
    icon[48] = 1;
    EXPECT_TRUE(NativeBuildCore::isDiskIcon(icon));
    EXPECT_FALSE(NativeBuildCore::isDiskIcon(Bytes(icon.begin(), icon.end() - 1)));
    icon[48] = 2;
    EXPECT_FALSE(NativeBuildCore::isDiskIcon(icon));
    // The limit lies between these two calls: 1025 passes and 1024 does not.
    EXPECT_TRUE(NativeBuildCore::isUsableLibrary(BootMenuSystemTesting::hunkFileOf(1025, 0)));
    EXPECT_FALSE(NativeBuildCore::isUsableLibrary(BootMenuSystemTesting::hunkFileOf(1024, 0)));

    OrvaneTesting::TempDir dir;
    // A folder without the table gives an empty result, not an error.
    EXPECT_TRUE(NativeBuildCore::diskDefaults(dir.path()).empty());
    OrvaneTesting::writeText(dir.path() / "InputFiles" / "DiskDefaults.CSV",
                             "DeviceName;IconX;IconY\nEMU68BOOT;10;20\n");
    const auto table = NativeBuildCore::diskDefaults(dir.path());
    ASSERT_EQ(table.count("EMU68BOOT"), 1u);
    // Values stay text as written in the table; nothing is converted to a number here.
    EXPECT_EQ(table.at("EMU68BOOT").iconX, "10");
}
