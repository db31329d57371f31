// Host path resolution without regard to case, and UAE metadata sidecars.

#include <gtest/gtest.h>

#include "diskkit/formats/UaeMetafile.hpp"
#include "diskkit/volume/HostPathResolver.hpp"
#include "testing/TempFiles.hpp"

using namespace DiskKit;
using namespace OrvaneTesting;
namespace fs = std::filesystem;

// Resolution has two forms with different answers for a missing name: `resolve` gives nothing,
// while `resolveComponent` gives a path that can still be created.
TEST(HostPath, ResolvesExistingNamesInAnyCase) {
    TempDir dir;
    fs::create_directories(dir / "s");
    writeText(dir / "s" / "startup-sequence", "x");
    EXPECT_EQ(HostPathResolver::resolve("S/Startup-Sequence", dir.path()), dir / "s" / "startup-sequence");
    EXPECT_EQ(HostPathResolver::resolve("S/missing", dir.path()), std::nullopt);

    fs::create_directories(dir / "devs");
    HostNameCache cache;
    EXPECT_EQ(HostPathResolver::resolveComponent("Devs", dir.path(), cache), dir / "devs");
    // No such item exists, so the spelling asked for is used and kept in the cache. The next call
    // with "FOO" must give "Foo" again, so these two calls need this order and the same cache.
    EXPECT_EQ(HostPathResolver::resolveComponent("Foo", dir.path(), cache), dir / "Foo");
    EXPECT_EQ(HostPathResolver::resolveComponent("FOO", dir.path(), cache), dir / "Foo");
    // A parent folder that does not exist is no error: the name is appended unchanged.
    EXPECT_EQ(HostPathResolver::resolveComponent("x", dir / "nowhere", cache), dir / "nowhere" / "x");
}

TEST(UaeMetafile, MasksAndParsing) {
    // The last four letters work the other way round from the first four: a set bit removes the
    // letter. 0x42 is 0x40, which shows the s, plus 0x02, which takes away the e.
    EXPECT_EQ(UaeMetafile::maskString(0), "----rwed");
    EXPECT_EQ(UaeMetafile::maskString(0x42), "-s--rw-d");
    EXPECT_EQ(UaeMetafile::protectionFromMask("-S--RW-D"), 0x42u);
    // All four high letters present give 0xF0, and all four low letters absent give 0x0F, together
    // 0xFF.
    EXPECT_EQ(UaeMetafile::protectionFromMask("hspa----"), 0xFFu);
    EXPECT_EQ(UaeMetafile::protectionFromMask("----rwe"), std::nullopt);

    // Leading line breaks are skipped, the comment is trimmed and the second line is ignored. The
    // ".06" counts hundredths, hence 60 milliseconds.
    const auto parsed = UaeMetafile::parse("\r\n----rw-d 2020-01-02 03:04:05.06  a comment \t\nsecond line");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->protection, 0x02u);
    using namespace std::chrono;
    EXPECT_EQ(parsed->date,
              sys_days(year(2020) / 1 / 2) + hours(3) + minutes(4) + seconds(5) + milliseconds(60));
    EXPECT_EQ(parsed->comment, "a comment");
    // An unreadable date costs only the date; the mask still counts.
    const auto noDate = UaeMetafile::parse("----rwed notadate 99:99");
    ASSERT_TRUE(noDate);
    EXPECT_FALSE(noDate->date.has_value());
    EXPECT_EQ(UaeMetafile::parse("----rwed")->comment, "");
    EXPECT_EQ(UaeMetafile::parse("garbage here"), std::nullopt);
    EXPECT_EQ(UaeMetafile::parse(""), std::nullopt);
}

TEST(UaeMetafile, LoadsTheSidecarNextToAFile) {
    TempDir dir;
    writeText(dir / "Disk.info", "x");
    EXPECT_EQ(UaeMetafile::sidecarURL(dir / "Disk.info"), dir / "Disk.info.uaem");
    EXPECT_EQ(UaeMetafile::load(dir / "Disk.info"), std::nullopt);
    writeText(dir / "Disk.info.uaem", "-s--rwed 2020-01-01 00:00:00.00 \n");
    EXPECT_EQ(UaeMetafile::load(dir / "Disk.info"), 0x40u);
    // The length of eight is right, but the last byte is no mask letter, so the sidecar yields no
    // bits at all.
    writeFile(dir / "Disk.info.uaem", Bytes{'-', '-', '-', '-', 'r', 'w', 'e', 0xFF});
    EXPECT_EQ(UaeMetafile::load(dir / "Disk.info"), std::nullopt);
}
