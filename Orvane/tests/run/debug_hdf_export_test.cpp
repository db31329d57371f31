/*
 * Checks the HDF export of a disk image by running it on real temporary files and reading back
 * what it reported and what it left on disk. Each export goes through the Export recorder, whose
 * collected lines the assertions compare with exact texts or prefixes. The results are judged by
 * outside programs (sfdisk, dd, cmp, parted, sha256sum), so the export's reading of the partition
 * table is not checked against itself. Small hand-written MBRs supply the failing cases, where the
 * state of the target afterwards matters as much as the message.
 */
#include "Orvane/core/run/DebugHDFExport.hpp"

#include <sys/stat.h>

#include <fstream>
#include <functional>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"

using namespace Orvane;
using BuildKit::TargetPlatform;
using namespace OrvaneTesting;
namespace fs = std::filesystem;

namespace {

// Tests read both vectors right after run returns, so the callbacks must have been called by then.
// The vectors are not cleared between runs; the line counts hold because each export gets a fresh
// object.
struct Export {
    std::vector<std::string> lines;
    std::vector<std::string> statuses;
    void run(const fs::path& image, TargetPlatform platform) {
        DebugHDFExport::exportImage(
            image, platform, [this](const std::string& line) { lines.push_back(line); },
            [this](const std::string& status) { statuses.push_back(status); });
    }
};

// A small MBR with partition 2 at `first` for `count` sectors.
void writeMBR(const fs::path& image, uint32_t first, uint32_t count, int64_t size) {
    { std::ofstream out(image, std::ios::binary); }
    // Growing the empty file fills it with zeros, so the other partition entries read as unused.
    fs::resize_file(image, uint64_t(size));
    // Opening with in and out keeps the contents and needs an existing file, which is why the file
    // is created first.
    std::fstream file(image, std::ios::binary | std::ios::in | std::ios::out);
    unsigned char entry[16] = {};
    entry[4] = 0x76;
    // MBR numbers are little-endian: 2048 (0x800) is stored as 00 08 00 00.
    for (int i = 0; i < 4; ++i) {
        entry[8 + i] = uint8_t(first >> (8 * i));
        entry[12 + i] = uint8_t(count >> (8 * i));
    }
    // The table starts at byte 446 with 16 bytes per entry, so partition 2 is at 462.
    file.seekp(446 + 16);
    file.write(reinterpret_cast<const char*>(entry), 16);
    file.seekp(510);
    file.write("\x55\xaa", 2);
}

// sha256sum prints 64 hex digits before the file name; cutting there keeps the path out of the
// comparison.
std::string sha256(const fs::path& file) {
    return runTool({"sha256sum", file.string()}, "coreutils").out.substr(0, 64);
}

} // namespace

TEST(DebugHDFExport, OnlyExactlyOneAsks) {
    EXPECT_TRUE(DebugHDFExport::requested("1"));
    // The match is exact: no trimming, no number parsing, no other words for yes.
    for (const char* value : {"1 ", "true", "0", "", " 1", "01"})
        EXPECT_FALSE(DebugHDFExport::requested(value)) << '"' << value << '"';
    EXPECT_FALSE(DebugHDFExport::requested(nullptr));
    EXPECT_EQ(DebugHDFExport::targetFor("/a/x.img"), fs::path("/a/x.hdf"));
    // Without an extension to replace, .hdf is appended.
    EXPECT_EQ(DebugHDFExport::targetFor("/a/card"), fs::path("/a/card.hdf"));
}

TEST(DebugHDFExportPeer, PiStormCardGivesItsAmigaPartitionAsDdCutsIt) {
    TempDir dir;
    const fs::path image = dir / "card.img";
    const std::string dw = ORVANE_DISKWRIGHT;
    // The FAT area's 131072 sectors plus 2048 ahead of them give 133120, where the Amiga partition
    // begins as MBR entry 2.
    ASSERT_EQ(runTool({dw, "disk", "rdb-build", image.string(), "268435456", "--mbr", "--fat-sectors",
                       "131072", "--rdb-lba", "133120", "--part", "DH0:DOS3:64:boot:0", "--part", "DH1:DOS3"},
                      "diskwright")
                  .exitCode,
              0);
    ASSERT_EQ(runTool({dw, "disk", "rdb-format", image.string(), "DH0", "System"}, "diskwright").exitCode, 0);
    // An export from before must be replaced, not refused or mixed with the new bytes.
    const fs::path stale = dir / "card.hdf";
    writeText(stale, "an earlier export");

    Export run;
    run.run(image, TargetPlatform::pistorm);
    ASSERT_EQ(run.lines.size(), 2u) << run.lines.back();
    EXPECT_EQ(run.lines[0], "Debug: exporting HDF to card.hdf");
    EXPECT_EQ(run.lines[1], "Debug: HDF exported to " + stale.string());
    EXPECT_EQ(run.statuses, std::vector<std::string>{"Exporting HDF…"});

    const auto table = runTool({"sfdisk", "--json", image.string()}, "fdisk");
    const auto json = nlohmann::json::parse(table.out);
    const auto& second = json["partitiontable"]["partitions"][1];
    // sfdisk counts in sectors, which dd takes unchanged with bs=512.
    const int64_t start = second["start"], size = second["size"];
    ASSERT_EQ(runTool({"dd", "if=" + image.string(), "of=" + (dir / "cut.bin").string(), "bs=512",
                       "skip=" + std::to_string(start), "count=" + std::to_string(size), "status=none"},
                      "coreutils")
                  .exitCode,
              0);
    EXPECT_EQ(runTool({"cmp", (dir / "cut.bin").string(), stale.string()}, "diffutils").exitCode, 0);
    const auto parted = runTool({"parted", "-s", stale.string(), "unit", "s", "print"}, "parted");
    EXPECT_NE(parted.out.find("amiga"), std::string::npos) << parted.out << parted.err;
    struct stat st {};
    ASSERT_EQ(::stat(stale.c_str(), &st), 0);
    // st_blocks counts 512-byte units actually allocated; a copy that wrote out the zeros would
    // take the whole partition's size.
    EXPECT_LT(int64_t(st.st_blocks) * 512, size * 512 / 2) << "the empty space stays holes";
}

TEST(DebugHDFExportPeer, ClassicImageIsCopiedWholeAndAnHdfImageIsLeftAlone) {
    TempDir dir;
    const fs::path image = dir / "x.img";
    // 270004 bytes, not a multiple of 512: the run of zeros may become a hole, but the four bytes
    // after it must still arrive at the right offset.
    writeText(image, std::string(70000, 'A') + std::string(200000, '\0') + "tail");
    Export run;
    run.run(image, TargetPlatform::classic);
    EXPECT_EQ(run.lines.back(), "Debug: HDF exported via raw image copy to " + (dir / "x.hdf").string());
    EXPECT_EQ(runTool({"cmp", image.string(), (dir / "x.hdf").string()}, "diffutils").exitCode, 0);

    // The image is the .hdf itself, by name or through a link: untouched, one line.
    const fs::path hdf = dir / "y.hdf";
    writeText(hdf, "the built image");
    const std::string before = sha256(hdf);
    Export same;
    same.run(hdf, TargetPlatform::classic);
    // A single line means the skip is decided before the export announces itself.
    ASSERT_EQ(same.lines.size(), 1u);
    EXPECT_EQ(same.lines[0].rfind("Debug: HDF export skipped: ", 0), 0u) << same.lines[0];
    EXPECT_EQ(sha256(hdf), before);
    fs::create_symlink(hdf, dir / "z.hdf");
    writeText(dir / "z.img", "x");
    fs::remove(dir / "z.img");
    // z.img and its target z.hdf now both lead to y.hdf, so comparing the names alone would miss
    // that they are one file.
    fs::create_symlink(hdf, dir / "z.img");
    Export linked;
    // The 15-byte file holds no MBR, so the same-file check has to come before the partition table
    // is read, or an error would be reported instead.
    linked.run(dir / "z.img", TargetPlatform::pistorm);
    ASSERT_EQ(linked.lines.size(), 1u);
    EXPECT_EQ(linked.lines[0].rfind("Debug: HDF export skipped: ", 0), 0u);
    EXPECT_EQ(sha256(hdf), before);

    Export emulator;
    emulator.run(image, TargetPlatform::emulator);
    EXPECT_TRUE(emulator.lines.empty()) << "an emulator build never exports";
}

TEST(DebugHDFExport, BadImagesAndTargetsGiveOneErrorLineAndNoPartialFile) {
    TempDir dir;
    struct Case {
        // Names the image file, so it also appears in some expected messages, and the checks after
        // the run pick the folder and link cases by it.
        const char* name;
        std::function<void(const fs::path& image, const fs::path& target)> make;
        const char* message;
    };
    // 1 << 20 bytes are 2048 sectors, numbered 0 to 2047. In "past" the partition starts at 2048,
    // just beyond them, while sectors 1 to 8 in the last two cases fit, leaving the target as the
    // only thing to object to.
    const Case cases[] = {
        {"short", [](const fs::path& i, const fs::path&) { writeText(i, std::string(100, 'x')); },
         "Cannot read MBR from short.img"},
        {"empty", [](const fs::path& i, const fs::path&) { writeMBR(i, 2048, 0, 1 << 20); },
         "MBR partition 2 is empty"},
        {"past", [](const fs::path& i, const fs::path&) { writeMBR(i, 2048, 4096, 1 << 20); },
         "MBR partition 2 runs past the end of past.img"},
        {"folder",
         [](const fs::path& i, const fs::path& t) {
             writeMBR(i, 1, 8, 1 << 20);
             // Creates the target as a folder with something in it, whose survival is checked
             // below.
             fs::create_directories(t / "inside");
         },
         "is a folder"},
        {"link",
         [&dir](const fs::path& i, const fs::path& t) {
             writeMBR(i, 1, 8, 1 << 20);
             writeText(dir / "elsewhere", "keep me");
             fs::create_symlink(dir / "elsewhere", t);
         },
         "is a link"},
    };
    for (const auto& c : cases) {
        const fs::path image = dir / (std::string(c.name) + ".img");
        const fs::path target = DebugHDFExport::targetFor(image);
        c.make(image, target);
        Export run;
        run.run(image, TargetPlatform::pistorm);
        // The announcement comes first even for an image that turns out unreadable; the error
        // follows as the second and last line.
        ASSERT_EQ(run.lines.size(), 2u) << c.name;
        EXPECT_EQ(run.lines[1].rfind("Debug: HDF export error: ", 0), 0u) << run.lines[1];
        EXPECT_NE(run.lines[1].find(c.message), std::string::npos) << run.lines[1];
        if (std::string(c.name) == "folder")
            EXPECT_TRUE(fs::is_directory(target / "inside"));
        else if (std::string(c.name) == "link")
            EXPECT_EQ(readFile(dir / "elsewhere").size(), 7u);
        else
            EXPECT_FALSE(fs::exists(target)) << c.name;
    }
}
