/*
 * Checks how partition arguments become a disk layout, and how numbers and the exchange area at
 * the end of a card are worked out. The text is first parsed into partitions with an optional
 * size, then planLayout fits them into a slice in whole cylinders and settles their file systems.
 * Failures are compared by their exact message through layoutErrorOf, so a changed wording breaks
 * these tests. All of it is arithmetic on given sizes, and no disk image is written.
 */
#include <gtest/gtest.h>

#include "buildkit/nativecore/NativeBuildCore.hpp"
#include "buildkit/nativecore/NativeBuildEngineError.hpp"
#include "buildkit/tests/NativeCoreTestSupport.hpp"

using namespace BuildKit;
using namespace BuildKit::NativeBuildCore;
using NativeCoreTestSupport::layoutErrorOf;
using NativeCoreTestSupport::partitionArgs;

namespace {

// Bytes in one cylinder, slightly less than half a MiB: 1 MiB holds two whole cylinders (1032192
// bytes) with 16384 bytes left over, which is why sizes given in MiB rarely come out exact.
constexpr int64_t cylinder = 516096;
constexpr int64_t kLayoutMiB = 1048576;

} // namespace

TEST(NativeCoreLayout, ParsesTheSpecFieldsInArgumentOrder) {
    const auto parsed = parsePartitionArguments(
        partitionArgs({"DH0:Workbench:1024:Ffs:512:1:-5", "DH1:Work:ReMaInInG:Pfs3:512:true:0:nomount"}));
    ASSERT_EQ(parsed.size(), 2u);
    EXPECT_EQ(parsed[0].name, "DH0");
    EXPECT_EQ(parsed[0].label, "Workbench");
    EXPECT_EQ(parsed[0].sizeMiB, 1024);
    EXPECT_TRUE(parsed[0].bootable);
    EXPECT_EQ(parsed[0].bootPriority, -5);
    EXPECT_FALSE(parsed[0].noMount);
    // The word "remaining" is taken in any case and leaves the size unset. resolvedBytes stays 0
    // after parsing, since only planLayout knows the slice to share out.
    EXPECT_EQ(parsed[1].sizeMiB, std::nullopt);
    EXPECT_FALSE(parsed[1].bootable) << "only \"1\" is bootable";
    EXPECT_TRUE(parsed[1].noMount);
    EXPECT_EQ(parsed[1].resolvedBytes, 0);
    EXPECT_TRUE(parsePartitionArguments({}).empty());
}

// A spec has seven fields, or eight if the last is exactly "nomount". A colon in the label
// therefore makes the spec malformed: "Work:Old" gives eight fields ending in "0". The values are
// then checked in the order size, file system, boot priority, so "x:ffs:512:1:z" complains about
// the size only.
TEST(NativeCoreLayout, GrammarErrorsNameTheFirstBadField) {
    struct Case {
        std::vector<std::string> arguments;
        std::string expected;
    };
    const Case cases[] = {
        {{"--partition"}, "unexpected partition argument '--partition'"},
        {{"--part", "DH0:A:1:Ffs:512:1:0"}, "unexpected partition argument '--part'"},
        {partitionArgs({"DH0:A:1:Ffs:512:1"}), "malformed partition spec 'DH0:A:1:Ffs:512:1'"},
        {partitionArgs({"DH0:A:1:Ffs:512:1:0:NOMOUNT"}),
         "malformed partition spec 'DH0:A:1:Ffs:512:1:0:NOMOUNT'"},
        {partitionArgs({"DH0:Work:Old:1:Ffs:512:1:0"}),
         "malformed partition spec 'DH0:Work:Old:1:Ffs:512:1:0'"},
        {partitionArgs({"DH0:A:0:Ffs:512:1:0"}), "invalid partition size '0'"},
        {partitionArgs({"DH0:A:-3:Ffs:512:1:0"}), "invalid partition size '-3'"},
        {partitionArgs({"DH0:A: 5:Ffs:512:1:0"}), "invalid partition size ' 5'"},
        {partitionArgs({"DH0:A:99999999999999999999:Ffs:512:1:0"}),
         "invalid partition size '99999999999999999999'"},
        {partitionArgs({"DH0:A:1:ffs:512:1:0"}), "invalid filesystem 'ffs'"},
        {partitionArgs({"DH0:A:x:ffs:512:1:z"}), "invalid partition size 'x'"},
        {partitionArgs({"DH0:A:1:Ffs:512:1:high"}), "invalid boot priority 'high'"},
        {partitionArgs({"DH0:A:1:Ffs:512:1:2147483648"}), "invalid boot priority '2147483648'"},
        {{"--partition", "DH0:A:1:Ffs:512:1:0", "oops"}, "unexpected partition argument 'oops'"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(layoutErrorOf([&] { parsePartitionArguments(c.arguments); }), c.expected) << c.expected;
    // A plus sign is allowed in a size, and the lowest signed 32-bit value is still a valid
    // priority; 2147483648, one past the highest, is refused above.
    EXPECT_EQ(parsePartitionArguments(partitionArgs({"DH0:A:+7:Ffs:512:1:-2147483648"}))[0].bootPriority,
              -2147483648LL);
}

// Works through the sharing of space. With 1002 cylinders, two go to the disk block; 63 MiB takes
// 128 and 64 MiB takes 130, so a remaining partition between them gets 1000 - 128 - 130 = 742. If
// the last partition has a fixed size it grows instead: of 300 usable cylinders, DH1 gets 172 and
// not 130.
TEST(NativeCoreLayout, SizesAgainstTheUsableSpace) {
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        // Size of the slice in bytes. A partial cylinder at its end is not usable: two cylinders
        // plus one short of a third still leave no space.
        int64_t slice;
        std::string error; // empty: planned
        // Expected resolvedBytes in argument order. A size too large for 64 bits once turned into
        // bytes has no entry here, as it must end in the "exceed" error and not wrap round to a
        // small number.
        std::vector<int64_t> bytes;
    };
    // Partitions start after the two cylinders of the Rigid Disk Block; a size gets the whole
    // cylinders it holds, and the last partition runs to the end of the slice.
    const Case cases[] = {
        {"3 cylinders leave one",
         partitionArgs({"DH0:A:remaining:Ffs:512:1:0"}),
         3 * cylinder,
         "remaining space below 256 MiB",
         {}},
        {"2 cylinders leave none",
         partitionArgs({"DH0:A:1:Ffs:512:1:0"}),
         2 * cylinder + cylinder - 1,
         "computed usable RDB space invalid",
         {}},
        // 128 cylinders are exactly 63 MiB.
        {"fixed equal to usable",
         partitionArgs({"DH0:A:63:Ffs:512:1:0"}),
         (2 + 128) * cylinder,
         "",
         {63 * kLayoutMiB}},
        {"fixed above usable",
         partitionArgs({"DH0:A:64:Ffs:512:1:0"}),
         (2 + 128) * cylinder,
         "fixed partitions exceed usable RDB space",
         {}},
        // 256 MiB need 521 cylinders (520 hold 255.94 MiB).
        {"remaining of 521 cylinders",
         partitionArgs({"DH0:A:63:Ffs:512:1:0", "DH1:B:remaining:Pfs3:512:0:0"}),
         (2 + 128 + 521) * cylinder,
         "",
         {63 * kLayoutMiB, 521 * cylinder}},
        {"remaining of 520 cylinders",
         partitionArgs({"DH0:A:63:Ffs:512:1:0", "DH1:B:remaining:Pfs3:512:0:0"}),
         (2 + 128 + 520) * cylinder,
         "remaining space below 256 MiB",
         {}},
        {"a size cut to whole cylinders, the rest to the remaining partition",
         partitionArgs({"DH0:A:1:Ffs:512:1:0", "DH1:B:remaining:Pfs3:512:0:0"}),
         (2 + 1000) * cylinder,
         "",
         {2 * cylinder, 998 * cylinder}},
        {"the last fixed partition runs to the end",
         partitionArgs({"DH0:A:63:Ffs:512:1:0", "DH1:B:64:Pfs3:512:0:0"}),
         (2 + 300) * cylinder + cylinder - 1,
         "",
         {128 * cylinder, 172 * cylinder}},
        {"a remaining partition before a fixed one",
         partitionArgs({"DH0:A:63:Ffs:512:1:0", "DH1:B:remaining:Pfs3:512:0:0", "DH2:C:64:Pfs3:512:0:0"}),
         (2 + 1000) * cylinder,
         "",
         {128 * cylinder, 742 * cylinder, 130 * cylinder}},
        {"two remaining",
         partitionArgs({"DH0:A:remaining:Ffs:512:1:0", "DH1:B:remaining:Ffs:512:0:0"}),
         4096 * kLayoutMiB,
         "multiple 'remaining' partitions",
         {}},
        {"first not bootable",
         partitionArgs({"DH0:A:1:Ffs:512:0:0"}),
         4096 * kLayoutMiB,
         "first partition must be bootable",
         {}},
        {"nothing", {}, 4096 * kLayoutMiB, "no partitions defined", {}},
        {"names equal ignoring case",
         partitionArgs({"DH0:A:8:Ffs:512:1:0", "dh0:B:remaining:Ffs:512:0:0"}),
         4096 * kLayoutMiB,
         "partition names DH0 and dh0 are the same ignoring case",
         {}},
        {"sizes past 64 bits",
         partitionArgs({"DH0:A:9223372036854775807:Ffs:512:1:0"}),
         4096 * kLayoutMiB,
         "fixed partitions exceed usable RDB space",
         {}},
        {"a slice past 32-bit cylinders",
         partitionArgs({"DH0:A:1:Ffs:512:1:0"}),
         4294967296LL * cylinder,
         "disk of 2216615441596416 bytes has more cylinders than a Rigid Disk Block can hold",
         {}},
    };
    for (const auto& c : cases) {
        if (!c.error.empty()) {
            EXPECT_EQ(layoutErrorOf([&] { planLayout(c.arguments, c.slice); }), c.error) << c.what;
            continue;
        }
        const auto planned = planLayout(c.arguments, c.slice);
        // Stops here on a differing count, because the loop below indexes the expected sizes by
        // the planned ones.
        ASSERT_EQ(planned.size(), c.bytes.size()) << c.what;
        for (size_t i = 0; i < planned.size(); ++i)
            EXPECT_EQ(planned[i].resolvedBytes, c.bytes[i]) << c.what;
    }
}

// A non-bootable Ffs or FfsIntl partition of 2048 MiB or more is changed to FfsDC with DOS7. The
// bootable DH0 and the 2047 MiB DH2 keep what they asked for, and so do the types FfsLong and
// Pfs3.
TEST(NativeCoreLayout, LargeNonBootableFfsGetsLongNames) {
    constexpr int64_t twoGiB = 2048 * kLayoutMiB;
    const auto planned = planLayout(
        partitionArgs({"DH0:Boot:2048:Ffs:512:1:0", "DH1:A:2048:FfsIntl:512:0:0", "DH2:B:2047:Ffs:512:0:0",
                       "DH3:C:4096:FfsLong:512:0:0", "DH4:D:4096:FfsDC:512:1:0", "DH5:E:4096:Pfs3:512:0:0"}),
        twoGiB * 10);
    const std::vector<std::string> fs = {"Ffs", "FfsDC", "Ffs", "FfsLong", "FfsDC", "Pfs3"};
    // The tag cannot be told from fsType alone: DH1 and DH4 both end as FfsDC, but the changed DH1
    // carries DOS7 and DH4, which asked for FfsDC itself, carries DOS3.
    const std::vector<std::string> tags = {"DOS3", "DOS7", "DOS3", "DOS7", "DOS3", "PDS3"};
    for (size_t i = 0; i < planned.size(); ++i) {
        EXPECT_EQ(planned[i].fsType, fs[i]) << i;
        EXPECT_EQ(planned[i].dosTypeLabel(), tags[i]) << i;
    }
    // The type asked for is kept only where it was replaced; DH0, left as it was, has none.
    EXPECT_EQ(planned[1].requestedFsType, "FfsIntl");
    EXPECT_EQ(planned[1].dosType(), dosType7);
    // The limit applies to the size asked for, not the resolved one: 2048 MiB becomes 4161
    // cylinders, or 2147475456 bytes, 8192 short of 2 GiB. A test on resolvedBytes would miss this
    // partition.
    EXPECT_LT(planned[1].resolvedBytes, twoGiB) << "2048 MiB in whole cylinders, DOS\\7 as asked";
    EXPECT_EQ(planned[0].requestedFsType, std::nullopt);
    EXPECT_EQ(planned[5].dosType(), pfs3DosType);
}

TEST(NativeCoreLayout, ExchangeAreaAtTheEndOfTheCard) {
    EXPECT_FALSE(exchangeArea(32000000000, 0));
    EXPECT_FALSE(exchangeArea(32000 * kLayoutMiB, 63)) << "below 64 MiB nothing is added";
    const auto exact = exchangeArea(32000 * kLayoutMiB, 64);
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->sizeBytes, 64 * kLayoutMiB);
    EXPECT_EQ(exact->startBytes, (32000 - 64) * kLayoutMiB);
    // A total that is no whole number of MiB: the start is rounded down, the rest is exchange.
    const auto rounded = exchangeArea(32000000000, 512);
    ASSERT_TRUE(rounded);
    // 32000000000 bytes are about 30517.58 MiB, so the area starts at MiB 30005 and is 537477120
    // bytes long, a little more than the 512 MiB asked for.
    EXPECT_EQ(rounded->startBytes % kLayoutMiB, 0);
    EXPECT_EQ(rounded->startBytes + rounded->sizeBytes, 32000000000);
    EXPECT_EQ(layoutErrorOf([] { exchangeArea(4096 * kLayoutMiB, 8192); }),
              "exchange partition of 8192 MiB does not fit the card");
    // An MBR holds 32-bit sector numbers, which with 512-byte sectors reach 2 TiB; the end of this
    // 4 TiB card lies beyond that.
    EXPECT_EQ(layoutErrorOf([] { exchangeArea(int64_t(1) << 42, 64); }),
              "exchange partition lies beyond what an MBR can address");
    // 2^50 MiB would be 2^70 bytes, so the size must be refused without the product overflowing 64
    // bits.
    EXPECT_EQ(layoutErrorOf([] { exchangeArea(4096 * kLayoutMiB, int64_t(1) << 50); }),
              "exchange partition of 1125899906842624 MiB does not fit the card");
}

// Blanks around the number are dropped, but none may stand inside it. The 0x prefix has to come
// first, so "+0x10" fails while "0x+10" gives 16. A value above 4294967295 or with a minus sign
// gives nothing, in decimal and in hex.
TEST(NativeCoreLayout, ParseUInt32) {
    struct Case {
        std::optional<std::string> text;
        std::optional<uint32_t> value;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {" \t0xFE00 ", 65024},
        {"0X1fe00", 130560},
        {"+0x10", std::nullopt},
        {"0x+10", 16},
        {"0x", std::nullopt},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"word", std::nullopt},
        {"4294967295", 4294967295u},
        {"4294967296", std::nullopt},
        {"0x100000000", std::nullopt},
        {"+12", 12},
        {"-1", std::nullopt},
        {"12 3", std::nullopt},
        {"0x-1", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseUInt32(c.text), c.value) << c.text.value_or("<none>");
}
