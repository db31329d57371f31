/*
 * Writes floppy images with makeAdf and reads them back in two ways: with the external tool unadf,
 * which shares no code with DiskKit, and with FFSFileSystem. An image has to satisfy both in its
 * volume name, nested folders and file content.
 */
#include <gtest/gtest.h>

#include "diskkit/ffs/FFSFileSystem.hpp"
#include "diskkit/partitions/FileSystemRegistrar.hpp"
#include "testing/MakeAdf.hpp"
#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"

using namespace OrvaneTesting;
using namespace DiskKit;

TEST(NativeCoreMakeAdfPeer, UnadfListsTheVolumeAndItsFiles) {
    TempDir dir;
    const auto adf = dir / "Workbench3.2.adf";
    const Bytes handler = handlerBinary("$VER: FastFileSystem 46.1 (1.1.2021)");
    makeAdf(adf, "Workbench3.2",
            {{"L/FastFileSystem", handler}, {"Prefs/Env-Archive/x.prefs", Bytes(700, 7)}}, 0x444F5300);
    EXPECT_EQ(std::filesystem::file_size(adf), 901120u);

    const auto listing = runTool({"unadf", "-lr", adf.string()}, "unadf", 120, std::nullopt, dir.path());
    ASSERT_EQ(listing.exitCode, 0) << listing.err;
    EXPECT_NE(listing.out.find("Workbench3.2"), std::string::npos) << listing.out;
    EXPECT_NE(listing.out.find("L/FastFileSystem"), std::string::npos) << listing.out;
    EXPECT_NE(listing.out.find("Prefs/Env-Archive/x.prefs"), std::string::npos) << listing.out;

    auto volume = FFSFileSystem::openADF(adf, true);
    const Bytes stored = volume->readFile("L/FastFileSystem");
    EXPECT_EQ(stored, handler);
    // The version packs the major number into the upper 16 bits and the minor into the lower, so
    // "46.1" in the version string must come back as 46 and 1.
    EXPECT_EQ(FileSystemRegistrar::versionFromBinary(stored), (46u << 16) | 1u);
    EXPECT_EQ(stored[3], 0xF3);
}

TEST(NativeCoreMakeAdf, FormatsTheAskedDosTypeAndReplacesAnOldImage) {
    TempDir dir;
    const auto adf = dir / "disk.adf";
    // The path already holds a 12-byte text; the size checked below shows that makeAdf makes a
    // full image of it.
    writeText(adf, "not a floppy");
    makeAdf(adf, "Empty", {}, 0x444F5303);
    EXPECT_EQ(std::filesystem::file_size(adf), 901120u);
    auto volume = FFSFileSystem::openADF(adf, true);
    EXPECT_EQ(volume->flags().dosType, 0x444F5303u);
    EXPECT_TRUE(volume->listEntries("").empty());
    EXPECT_EQ(volume->volumeInfo().volumeName, "Empty");
}
