/*
 * Feeds short strings to the parsers and formatters behind the tool's arguments and compares exact
 * results. A parser refuses text by returning an empty optional, so std::nullopt marks bad input
 * and is distinct from a parsed zero. The number and DOS type cases come first because a partition
 * spec is built from both: a field refused there makes the whole spec fail.
 */
#include <gtest/gtest.h>

#include "disktool/cli/Parsing.hpp"

using namespace diskwright;

// The three letters are stored in upper case, but the last digit becomes its value, not its
// character: "dos3" gives 44 4F 53 and then 03, not 33. Other text is read as hex, with or without
// one 0x prefix.
TEST(ToolParsing, DosTypes) {
    struct Case {
        const char* text;
        std::optional<uint32_t> value;
    } cases[] = {
        {"dos3", 0x444F5303},
        {"DoS3", 0x444F5303},
        {"0x444F5303", 0x444F5303},
        {"444f5303", 0x444F5303},
        {"pds3", 0x50445303},
        {"DOS7", 0x444F5307},
        {"0X1", 1},
        {"0x", std::nullopt},
        {"", std::nullopt},
        {"0x0x1", std::nullopt},
        {"DOS6", std::nullopt},
        {"-0", 0},
        {"-1", std::nullopt},
        {"100000000", std::nullopt},
    };
    // "100000000" is hex here, one more than 32 bits hold, so it must be refused and not wrap to
    // 0.
    for (auto& c : cases)
        EXPECT_EQ(parseDosType(c.text), c.value) << c.text;
}

TEST(ToolParsing, DecimalAndHexNumbers) {
    EXPECT_EQ(parseHexOrDecimal("0X1FE00"), 0x1FE00u);
    EXPECT_EQ(parseHexOrDecimal("130560"), 0x1FE00u);
    EXPECT_EQ(parseHexOrDecimal("0x"), std::nullopt);
    EXPECT_EQ(parseUInt32("+4096"), 4096u);
    EXPECT_EQ(parseUInt32("4096x"), std::nullopt);
    EXPECT_EQ(parseUInt32(" 1"), std::nullopt);
    // This is 2 to the power 32, the first value past the range.
    EXPECT_EQ(parseUInt32("4294967296"), std::nullopt);
    EXPECT_EQ(parseUInt32("-0"), 0u);
    EXPECT_EQ(parseInt32("-2147483648"), INT32_MIN);
    EXPECT_EQ(parseInt32("2147483648"), std::nullopt);
    EXPECT_EQ(parseInt16("-32769"), std::nullopt);
    EXPECT_EQ(parseUInt8("300"), std::nullopt);
    EXPECT_EQ(parseInt64("1e8"), std::nullopt);
    EXPECT_EQ(parseInt64("-9223372036854775808"), INT64_MIN);
}

TEST(ToolParsing, ByteSizes) {
    EXPECT_EQ(formatByteSize(1048576), "1 MiB");
    // The bracketed figure counts in powers of ten: 1073741824 / 1000000000 is about 1.07, shown
    // as 1.1.
    EXPECT_EQ(formatByteSize(1073741824), "1.0 GiB (1.1 GB)");
    EXPECT_EQ(formatByteSize(500000), "0 MiB");
    EXPECT_EQ(formatByteSize(100 << 20), "100 MiB");
    EXPECT_EQ(padRight("FAT32", 8), "FAT32   ");
    EXPECT_EQ(padRight("AmigaRDB", 8), "AmigaRDB");
    EXPECT_EQ(padRight("LongerName", 6), "LongerName");
}

TEST(ToolParsing, PartitionSpecs) {
    auto plain = parsePartitionSpec("DH0:DOS3");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->name, "DH0");
    EXPECT_EQ(plain->dosType, 0x444F5303u);
    EXPECT_EQ(plain->sizeCylinders, 0u);
    EXPECT_FALSE(plain->isBootable);
    EXPECT_EQ(plain->bootPriority, 0);
    EXPECT_EQ(plain->sectorsPerFSBlock, 1u);
    EXPECT_EQ(plain->maxTransfer, 0x1FE00u);
    EXPECT_EQ(plain->mask, 0x7FFFFFFEu);
    EXPECT_FALSE(plain->noMount);

    EXPECT_FALSE(parsePartitionSpec("DH0:DOS3:100:yes")->isBootable);
    EXPECT_TRUE(parsePartitionSpec("DH0:DOS3:100:boot")->isBootable);
    EXPECT_FALSE(parsePartitionSpec("DH0:DOS3:100:Boot")->isBootable);
    // Fields after the sixth are ignored, whatever they hold.
    auto full = parsePartitionSpec("DH0:DOS3:0:1:-5:4:ignored:more");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->sizeCylinders, 0u);
    EXPECT_TRUE(full->isBootable);
    EXPECT_EQ(full->bootPriority, -5);
    EXPECT_EQ(full->sectorsPerFSBlock, 4u);
    // Blank fields are accepted and take their defaults, unlike fields that hold bad text.
    auto blanks = parsePartitionSpec("Work:pds3::::");
    ASSERT_TRUE(blanks);
    EXPECT_EQ(blanks->dosType, 0x50445303u);
    EXPECT_EQ(blanks->sectorsPerFSBlock, 1u);
    EXPECT_EQ(parsePartitionSpec("A:DOS3:200")->sizeCylinders, 200u);

    // Device names are looked up by name and end at ":" on the Amiga; "/" would make a partition
    // that can never be mounted or found.
    // A number that does not parse is refused, never read as "the rest of the disk".
    for (const char* bad :
         {":DOS3", "DH0", "DH0:", "DH0:DOS6", "D/H0:DOS3", "/:DOS3", "", ":", "DH0:DOS3:-3", "DH0:DOS3:abc",
          "DH0:DOS3:4294967296", "DH0:DOS3:10:boot:x", "DH0:DOS3:10:boot:0:0", "DH0:DOS3:10:boot:0:-1"})
        EXPECT_FALSE(parsePartitionSpec(bad)) << bad;
}
