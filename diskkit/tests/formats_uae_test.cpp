/*
 * Checks the ".uaem" sidecar format in both directions, then its use when files move between an
 * Amiga volume and the host. The first tests work on mask strings and sidecar texts alone. The
 * later ones format a blank floppy image, store files with protection bits, extract them, and copy
 * the result onto a second volume to see the bits return. Failures during extraction must reach
 * the caller.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>

#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"
#include "diskkit/ffs/FFSFormatter.hpp"
#include "diskkit/formats/UaeMetafile.hpp"
#include "diskkit/volume/UaeSidecars.hpp"
#include "testing/TempFiles.hpp"

using namespace DiskKit;
using namespace OrvaneTesting;
namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

// clock-ok: a fixed date, not the time of the run
system_clock::time_point at(int y, unsigned m, unsigned d, int h, int min, int s, int ms) {
    // The fields are taken as UTC, with no local time zone involved, so the expected instants are
    // the same on any host.
    return sys_days(year(y) / month(m) / day(d)) + hours(h) + minutes(min) + seconds(s) + milliseconds(ms);
}

std::string readUaeText(const fs::path& path) {
    const Bytes bytes = readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

std::shared_ptr<FFSFileSystem> blankFloppy(const fs::path& image) {
    BlockDevice::createBlank(image, 901120);
    {
        // The inner scope closes the device before the image is mounted again below. The 901120
        // bytes are 1760 blocks of 512, which matches a highest cylinder of 1759 counted from
        // zero.
        auto device = BlockDevice::open(image);
        FFSPartition partition;
        partition.driveName = "DF0";
        partition.dosType = 0x444F5303;
        partition.highCyl = 1759;
        // clock-ok: a timestamp written into the new volume
        FFSFormatter::format(*device, 0, partition, {"Sidecars", system_clock::now()});
    }
    return FFSFileSystem::openADF(image, false);
}

// The view borrows the string's memory. A temporary passed as an argument lives until the end of
// the full call, so the calls below may use literals, but the view must not be stored.
ByteView uaeBytes(const std::string& s) {
    return ByteView(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

} // namespace

TEST(UaeMetafile, MasksBothWays) {
    // The low four bits are inverted: a set bit takes the right away and shows a dash, while the
    // upper four show their letter when set. 0x42 sets s and denies e, giving "-s--rw-d".
    EXPECT_EQ(UaeMetafile::maskString(0), "----rwed");
    EXPECT_EQ(UaeMetafile::maskString(0x42), "-s--rw-d");
    EXPECT_EQ(UaeMetafile::maskString(0xFF), "hspa----");
    // Bits above 7 never reach a sidecar.
    EXPECT_EQ(UaeMetafile::maskString(0xFFFFFF00), "----rwed");
    // A mask needs exactly eight characters. Case doesn't matter, and a character that isn't the
    // letter of its place counts as a dash, so "xxxxxxxx" denies all four rights and gives 0x0F.
    const std::vector<std::pair<std::string, std::optional<uint32_t>>> masks = {
        {"HSPARWED", 0xF0},        {"hsparwed", 0xF0},          {"--------", 0x0F},
        {"----rwed", 0},           {"-s--rw-d", 0x42},          {"xxxxxxxx", 0x0F},
        {"----rwe", std::nullopt}, {"----rwed-", std::nullopt}, {"", std::nullopt}};
    for (const auto& [mask, bits] : masks) {
        SCOPED_TRACE(mask);
        EXPECT_EQ(UaeMetafile::protectionFromMask(mask), bits);
        // A mask alone is a complete sidecar; date and comment may be absent. Parsing fails here
        // exactly when the mask does.
        EXPECT_EQ(UaeMetafile::parse(mask).has_value(), bits.has_value());
    }
    // 0xA500 sets bits above the low byte, which must be lost on the way: each of the 256 values
    // comes back as p alone.
    for (uint32_t p = 0; p < 256; ++p)
        EXPECT_EQ(UaeMetafile::protectionFromMask(UaeMetafile::maskString(p | 0xA500)), p);
}

TEST(UaeMetafile, ParsingEdgeCases) {
    struct Case {
        std::string text;
        uint32_t protection;
        // clock-ok: a fixed date, not the time of the run
        std::optional<system_clock::time_point> date;
        std::string comment;
    };
    // The text's fraction is in hundredths of a second, so ".07" is 70 milliseconds.
    const auto day = at(2001, 2, 3, 4, 5, 6, 70);
    // Blank lines at the front are skipped and only the first line with content is read, without
    // its line ending. A date that doesn't exist, such as 30 February or hour 24, is dropped while
    // protection and comment stay.
    const std::vector<Case> cases = {
        {"----rwed 2001-02-03 04:05:06.07", 0, day, ""},
        // Two spaces: the date part is empty, and the comment starts with the time.
        {"----rwed  2001-02-03 04:05:06.07 note", 0, std::nullopt, "04:05:06.07 note"},
        {"\n\r\n--p-rwed 2001-02-03 04:05:06.07 first\r\n----rwed 1999-01-01 00:00:00.00 second\r\n", 0x20,
         day, "first"},
        {"----rwed 2001-02-30 04:05:06.07 bad day", 0, std::nullopt, "bad day"},
        {"----rwed 2001-02-03 24:00:00.00 bad hour", 0, std::nullopt, "bad hour"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = UaeMetafile::parse(c.text);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->protection, c.protection);
        EXPECT_EQ(parsed->date, c.date);
        EXPECT_EQ(parsed->comment, c.comment);
    }
}

TEST(UaeMetafile, LoadsOnlyGoodSidecars) {
    TempDir dir;
    const fs::path file = dir / "Startup-Sequence";
    writeText(dir / "Startup-Sequence.uaem", "-s--rwed 2001-02-03 04:05:06.07 \xC3\xA9t\xC3\xA9\n");
    // The path given is that of the file itself; the ".uaem" ending is added by the call.
    EXPECT_EQ(UaeMetafile::load(file), 0x40u);
    writeText(dir / "Startup-Sequence.uaem", "-s--rwe 2001-02-03 04:05:06.07\n");
    EXPECT_FALSE(UaeMetafile::load(file));
    // The mask is good, so the size must be what refuses this sidecar: it is eight bytes over the
    // limit.
    writeText(dir / "Startup-Sequence.uaem", "-s--rwed" + std::string(UaeMetafile::maxSidecarBytes, ' '));
    EXPECT_FALSE(UaeMetafile::load(file));
    // A folder that happens to have the sidecar's name is not read as one.
    fs::create_directory(dir / "Folder.uaem");
    EXPECT_FALSE(UaeMetafile::load(dir / "Folder"));
}

TEST(UaeSidecars, ExtractionWritesSidecarsForProtectedFiles) {
    TempDir dir;
    auto volume = blankFloppy(dir / "work.adf");
    const auto stamp = at(2020, 1, 2, 3, 4, 5, 500);
    volume->makeDirectory("S");
    volume->makeDirectory("Empty");
    // The double space in the comment must come through the sidecar unchanged.
    volume->writeFile("S/Startup-Sequence", uaeBytes("echo hi\n"), {0x40, "Runs  at boot", stamp});
    // A comment and a date alone don't earn a sidecar; with protection 0 none is written.
    volume->writeFile("S/Plain", uaeBytes("x"), {0, "a comment that is not kept", stamp});
    volume->writeFile("Tool", uaeBytes("bin"), {0x12, "", std::nullopt});
    volume->flush();

    const fs::path host = dir / "out";
    fs::create_directory(host);
    extractToHost(*volume, "", host, true);
    EXPECT_EQ(readUaeText(host / "S" / "Startup-Sequence.uaem"),
              "-s--rwed 2020-01-02 03:04:05.50 Runs  at boot\n");
    EXPECT_FALSE(fs::exists(host / "S" / "Plain.uaem"));
    EXPECT_FALSE(fs::exists(host / "S.uaem"));
    EXPECT_FALSE(fs::exists(host / "Empty.uaem"));
    // This file was stored without a date, so the test can't expect a fixed text and compares only
    // the parsed bits.
    const auto tool = UaeMetafile::parse(readUaeText(host / "Tool.uaem"));
    ASSERT_TRUE(tool);
    EXPECT_EQ(tool->protection, 0x12u);
    EXPECT_EQ(UaeMetafile::load(host / "S" / "Startup-Sequence"), 0x40u);

    // Without metadata nothing but the files.
    const fs::path bare = dir / "bare";
    fs::create_directory(bare);
    // The contents of S land directly in the target folder, without a folder S in between.
    extractToHost(*volume, "S", bare, false);
    EXPECT_TRUE(fs::exists(bare / "Startup-Sequence"));
    EXPECT_FALSE(fs::exists(bare / "Startup-Sequence.uaem"));

    // A host spelling that differs in case gets the sidecar under its own name, replacing an
    // older one.
    const fs::path cased = dir / "cased";
    fs::create_directories(cased / "s");
    writeText(cased / "s" / "startup-sequence", "echo hi\n");
    // The old mask would load as 0xFF, so reading 0x40 afterwards proves that it was replaced.
    writeText(cased / "s" / "startup-sequence.uaem", "hspa---- 1999-01-01 00:00:00.00 old\n");
    writeUaeSidecars(*volume, "S", cased / "s");
    EXPECT_EQ(UaeMetafile::load(cased / "s" / "startup-sequence"), 0x40u);
    EXPECT_FALSE(fs::exists(cased / "s" / "Startup-Sequence.uaem"));

    // The sidecars bring the protection back when the tree is copied onto another volume.
    auto copy = blankFloppy(dir / "copy.adf");
    copy->copyFromHost(host / "S", "S", true);
    copy->copyFromHost(host / "Tool", "Tool", true);
    copy->flush();
    std::map<std::string, uint32_t> copied;
    for (const auto& path : {"", "S"}) {
        // Entries of both directories go into one map keyed by bare name, which works because no
        // name occurs twice. The exact comparison below also shows that the sidecars were not
        // copied as files of their own.
        for (const auto& entry : copy->listEntries(path))
            copied[entry.name] = entry.protection & 0xFF;
    }
    EXPECT_EQ(copied, (std::map<std::string, uint32_t>{
                          {"S", 0}, {"Startup-Sequence", 0x40}, {"Plain", 0}, {"Tool", 0x12}}));
}

TEST(UaeSidecars, FailuresReachTheCaller) {
    TempDir dir;
    auto volume = blankFloppy(dir / "work.adf");
    volume->makeDirectory("A");
    volume->makeDirectory("B");
    // Bit 0 denies deletion, so both files are due a sidecar.
    volume->writeFile("A/one", uaeBytes("1"), {0x01, "", std::nullopt});
    volume->writeFile("B/two", uaeBytes("2"), {0x01, "", std::nullopt});
    volume->flush();
    // A file is not a directory to walk.
    EXPECT_ANY_THROW(writeUaeSidecars(*volume, "A/one", dir / "x"));
    EXPECT_ANY_THROW(extractToHost(*volume, "Missing", dir / "y", true));
    EXPECT_FALSE(fs::exists(dir / "y.uaem"));
    // Only the first directory's host folder exists: its sidecar is written and stays, then the
    // walk fails on the second.
    const std::string first = volume->listEntries("").at(0).name;
    fs::create_directories(dir / "host" / first);
    EXPECT_ANY_THROW(writeUaeSidecars(*volume, "", dir / "host"));
    EXPECT_TRUE(fs::exists(dir / "host" / first / (first == "A" ? "one.uaem" : "two.uaem")));
}
