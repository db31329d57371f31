/*
 * Checks the Emu68Boot helpers by the bytes, messages and files a caller would see. Text goes in
 * as UTF-8 and must come out as Latin-1 or end in a buildFailed error, stage cleanup runs on real
 * folders and links, and FAT files are copied out of fixture images. The tests share no state: the
 * two that write files each make their own TempDir.
 */
#include <gtest/gtest.h>

#include "buildkit/nativecore/Emu68BootPartition.hpp"
#include "buildkit/nativecore/NativeBuildEngineError.hpp"
#include "diskkit/device/HostIO.hpp"
#include "testing/FaultSeam.hpp"
#include "testing/Fixtures.hpp"
#include "testing/TempFiles.hpp"

using namespace BuildKit;
using namespace OrvaneTesting;
namespace fs = std::filesystem;

TEST(Emu68Helpers, BootPartitionTextMustBeLatin1) {
    // The two UTF-8 bytes of U+00E9 (C3 A9) must shrink to the single byte E9, while the ASCII
    // around them passes unchanged.
    EXPECT_EQ(Emu68Boot::checkBootPartitionText("ssid=Caf\u00e9\n", "cmdline.txt"),
              (Bytes{'s', 's', 'i', 'd', '=', 'C', 'a', 'f', 0xE9, '\n'}));
    // A decomposed "e" + combining accent is not folded into Latin-1: it cannot be written as is.
    const std::vector<std::string> bad = {"net \U0001F600", "e\u0301", "\u20AC", std::string("\xC3", 1)};
    // The last entry is a lone lead byte, so malformed UTF-8 must give the same message as valid
    // text above U+00FF. ADD_FAILURE records an accepted text and lets the loop go on.
    for (const auto& text : bad) {
        try {
            Emu68Boot::checkBootPartitionText(text, "cmdline.txt");
            ADD_FAILURE() << "accepted " << text;
        } catch (const NativeBuildEngineError& error) {
            EXPECT_EQ(error.kind(), NativeBuildEngineError::Kind::buildFailed);
            EXPECT_EQ(error.detail(),
                      "cmdline.txt contains characters that cannot be written to the Emu68 boot "
                      "partition (it must be plain ASCII/Latin-1 \u2014 no emoji or non-Western "
                      "text). Check the Wi-Fi SSID/password and PiStorm settings.");
        }
    }
}

TEST(Emu68Helpers, KickstartMessageAndStageDiscard) {
    EXPECT_EQ(Emu68Boot::kickstartInstalledMessage("/home/u/ROMs/kick40068.A1200"),
              "==> FAT: Installed user Kickstart ROM kick40068.A1200 as kick.rom");
    TempDir dir;
    writeText(dir / "keep" / "precious.txt", "mine");
    writeText(dir / "stage" / "sub" / "file", "x");
    fs::create_directory_symlink(dir / "keep", dir / "stage" / "link");
    fs::create_directory_symlink(dir / "keep", dir / "linkToKeep");
    Emu68Boot::discardStage(dir / "stage");
    Emu68Boot::discardStage(dir / "linkToKeep");
    // Nothing catches here, so a missing path must be accepted without a throw.
    Emu68Boot::discardStage(dir / "does-not-exist");
    EXPECT_FALSE(fs::exists(dir / "stage"));
    // Plain exists() would follow a leftover link to its target; symlink_status looks at the link
    // itself.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "linkToKeep")));
    EXPECT_TRUE(fs::exists(dir / "keep" / "precious.txt")) << "a link is removed, never followed";
}

TEST(Emu68Helpers, CopyFATFileReadsTheBootPartitionOrSaysItIsNotThere) {
    TempDir dir;
    const auto card = fixturePath("fat/card-mbr-fat32-rdb.img");
    EXPECT_TRUE(Emu68Boot::copyFATFile(card, "config.txt", dir / "config.txt"));
    EXPECT_EQ(sha256Hex(readFile(dir / "config.txt")),
              "915e0ad778541e0b599e3714d5135824c6931148cde7e43089e79b65bba6b6ad");
    EXPECT_TRUE(Emu68Boot::copyFATFile(card, "/overlays/overlay-number-02.dtbo", dir / "o.dtbo"));
    EXPECT_EQ(fs::file_size(dir / "o.dtbo"), 102u);

    // A false result must also leave no output file behind.
    EXPECT_FALSE(Emu68Boot::copyFATFile(card, "cmdline.txt", dir / "absent"));
    EXPECT_FALSE(fs::exists(dir / "absent"));
    EXPECT_FALSE(Emu68Boot::copyFATFile(dir / "no-such.img", "config.txt", dir / "x"));
    EXPECT_FALSE(Emu68Boot::copyFATFile(fixturePath("amiga/hdf-rdb-2part.hdf"), "config.txt", dir / "x"));

    // A card the host fails to read is no card without the file: each call failed in turn, the
    // copy throws or brings the file whole.
    OrvaneTesting::failEachCallInTurn([&](uint64_t n, const std::function<void()>& arm) {
        // A new name for each n keeps a file copied in an earlier round from passing for this one.
        const fs::path out = dir / ("config" + std::to_string(n) + ".txt");
        arm();
        try {
            // A false here would report a failed read as a missing file, so it counts as a
            // failure, unlike a throw.
            EXPECT_TRUE(Emu68Boot::copyFATFile(card, "config.txt", out)) << "failed call " << n;
            EXPECT_EQ(sha256Hex(readFile(out)),
                      "915e0ad778541e0b599e3714d5135824c6931148cde7e43089e79b65bba6b6ad");
        } catch (const std::exception&) {
        }
    });
}
