/*
 * Feeds raw bytes to the preview renderer and checks which kind of result comes back, then checks
 * the texts made from a listing of volumes and the wording of byte counts. The renderer judges
 * content, not names, so the tests build small buffers, fixture pictures and icons, and cut them
 * short. The listing tests build a tree by hand and compare whole strings, in which the file sizes
 * follow the wording that the byte count tests pin down. Decimal units are rounded in one family
 * of functions and cut in the others, so the expected values sit close to the unit limits.
 */
#include <gtest/gtest.h>

#include "diskkit/formats/AmigaPreviewRenderer.hpp"
#include "diskkit/formats/ByteCountText.hpp"
#include "diskkit/preview/PreviewListing.hpp"
#include "testing/Fixtures.hpp"
#include "testing/IconBuilder.hpp"
#include "testing/ScopedCLocale.hpp"
#include "testing/TempFiles.hpp"

using namespace DiskKit;
using namespace OrvaneTesting;

TEST(PreviewRender, ChoosesPictureIconTextOrHex) {
    EXPECT_EQ(AmigaPreviewRenderer::render("x", {}).kind, PreviewResult::Kind::text);

    // With four bytes of 0x80 in 100 the sample still counts as text; one 0x01 more and it is
    // shown as hex. The two checks hold the limit from both sides.
    Bytes sample(100, 'a');
    for (int i = 0; i < 4; ++i)
        sample[size_t(i)] = 0x80;
    EXPECT_EQ(AmigaPreviewRenderer::render("x", sample).kind, PreviewResult::Kind::text);
    sample[4] = 0x01;
    auto hex = AmigaPreviewRenderer::render("x", sample);
    EXPECT_EQ(hex.kind, PreviewResult::Kind::hex);
    // A hex result carries the input bytes themselves, not a formatted dump.
    EXPECT_EQ(hex.hex, sample);

    // Latin-1 text comes back as UTF-8; only the first 64 KiB are judged.
    Bytes latin(65536, 'x');
    latin[0] = 0xE9;
    // The thousand zero bytes start at offset 65536, just past the judged part, so they don't turn
    // the result into hex. They are still converted: 66536 bytes come back as 66537, because only
    // E9 grows, to C3 A9.
    latin.insert(latin.end(), 1000, 0x00);
    auto text = AmigaPreviewRenderer::render("x", latin);
    ASSERT_EQ(text.kind, PreviewResult::Kind::text);
    EXPECT_EQ(text.text.substr(0, 3), "\xC3\xA9x");
    EXPECT_EQ(text.text.size(), latin.size() + 1);

    // Pictures whatever their name; icons only when they start E3 10.
    const Bytes ilbm = readFile(fixturePath("ilbm/ilbm-pal16-raw.iff"));
    auto picture = AmigaPreviewRenderer::render("readme.txt", ilbm);
    ASSERT_EQ(picture.kind, PreviewResult::Kind::bitmap);
    EXPECT_EQ(picture.bitmap.width, 64);
    IconSpec spec;
    // The pixel vector has one entry for each pixel, 4 x 3 = 12.
    spec.normal = PlanarImageSpec{4, 3, 2, std::vector<uint8_t>(12, 3)};
    auto icon = AmigaPreviewRenderer::render("a.info", buildIcon(spec));
    ASSERT_EQ(icon.kind, PreviewResult::Kind::bitmap);
    EXPECT_EQ(icon.bitmap.height, 3);
    // Half of the E3 10 signature is not enough for an icon, and a lone high byte is still
    // readable as Latin-1.
    EXPECT_EQ(AmigaPreviewRenderer::render("x", Bytes{0xE3}).kind, PreviewResult::Kind::text);
}

TEST(PreviewRender, HostileFilesGiveHexOrText) {
    // Truncated and corrupted pictures and icons never crash; they fall through to a result.
    const Bytes ilbm = readFile(fixturePath("ilbm/ilbm-ham6.iff"));
    IconSpec spec;
    spec.normal = PlanarImageSpec{4, 3, 2, std::vector<uint8_t>(12, 3)};
    spec.toolTypes = std::vector<std::string>{"A=1"};
    const Bytes icon = buildIcon(spec);
    for (const Bytes* file : {&ilbm, &icon}) {
        // The prefixes grow by five bytes from zero, so cuts fall inside headers as well as inside
        // image data. The view borrows from the buffer, which outlives the loop.
        for (size_t n = 0; n <= file->size(); n += 5) {
            auto r = AmigaPreviewRenderer::render("f", ByteView(*file).first(n));
            EXPECT_NE(r.kind, PreviewResult::Kind::unsupported);
        }
    }
    const Bytes noise = pseudoRandomBytes(4096, 7);
    EXPECT_EQ(AmigaPreviewRenderer::render("f", noise).kind, PreviewResult::Kind::hex);
}

TEST(PreviewListing, PlainAndSummaryTexts) {
    PreviewListing empty;
    EXPECT_EQ(empty.plainText(), "(empty)");
    EXPECT_EQ(empty.summaryText(), "Open in Orvane\u2019s Disk Browser to explore further.");
    // Truncation wins over emptiness: with the flag set, the listing no longer calls itself empty.
    empty.truncated = true;
    EXPECT_EQ(empty.plainText(), "\u2026 listing truncated \u2026\n");

    using Node = PreviewListing::Node;
    PreviewListing listing;
    listing.title = "card.img";
    // The fields are filled by position. The last four (1000, true, "System", 10) appear in
    // neither expected text, so both texts depend only on name, format, entries and error.
    listing.volumes.push_back(
        {"DH0",
         "FFS",
         {Node("a.txt", false, 1200), Node("S", true, 0, {Node("Startup-Sequence", false, 0)}),
          Node("Empty", true, 0)},
         std::nullopt,
         1000,
         true,
         "System",
         10});
    listing.volumes.push_back(
        {"DH1", "DOS\\4", {}, "unsupported filesystem", 0, false, std::nullopt, std::nullopt});
    // The tree is printed depth first in the order given, four spaces deeper for each level. Here
    // 1200 bytes read "1 KB" and an empty file "Zero KB".
    EXPECT_EQ(listing.plainText(), "\U0001F4C1 DH0  [FFS]\n"
                                   "    a.txt  (1 KB)\n"
                                   "    S/\n"
                                   "        Startup-Sequence  (Zero KB)\n"
                                   "    Empty/\n"
                                   "\n"
                                   "\U0001F4C1 DH1  [DOS\\4]  \u2014 unsupported filesystem\n"
                                   "\n");
    // Only the top level is shown, and drawers come before files: a.txt was added first but is
    // printed last, while S and Empty keep their order. A drawer with children shows their number,
    // an empty one shows none.
    EXPECT_EQ(listing.summaryText(), "DH0  [FFS]\n"
                                     "    S/   (1 items)\n"
                                     "    Empty/\n"
                                     "    a.txt   (1 KB)\n"
                                     "\n"
                                     "DH1  [DOS\\4]  \u2014 unsupported filesystem\n"
                                     "    (empty)\n"
                                     "\n"
                                     "Open in Orvane\u2019s Disk Browser to explore further.");
}

TEST(PreviewListing, DeepTreesAreCountedAndFreedWithoutRecursion) {
    PreviewListing::Node root("d0", true, 0);
    // Each node gets a single child, so no vector grows after the cursor has moved into it and the
    // pointer stays valid. The chain has the root plus 199999 nodes, 200000 in all.
    PreviewListing::Node* cursor = &root;
    for (int i = 1; i < 200000; ++i) {
        std::string name(1, 'd');
        name += std::to_string(i);
        cursor->children.emplace_back(std::move(name), true, 0);
        cursor = &cursor->children.back();
    }
    std::vector<PreviewListing::Node> roots;
    roots.push_back(std::move(root));
    // A recursive count could exhaust the stack at this depth, and so could a recursive destructor
    // when roots goes out of scope at the end of the test.
    EXPECT_EQ(countNodes(roots), 200000);
}

TEST(PreviewListing, ByteCountTexts) {
    // Decimal units with rounding: KB has no decimals, MB up to one, GB up to two. 999999 would
    // round to 1000 KB and is therefore carried over to "1 MB".
    const std::pair<int64_t, const char*> cases[] = {
        {0, "Zero KB"},      {1, "1 byte"},     {512, "512 bytes"},      {999, "999 bytes"},
        {1000, "1 KB"},      {1499, "1 KB"},    {12345, "12 KB"},        {999999, "1 MB"},
        {1234567, "1.2 MB"}, {2000000, "2 MB"}, {4294967296, "4.29 GB"},
    };
    // The same in a locale with a decimal comma, which the application puts the C library in.
    for (const char* locale : {"C", "de_DE.UTF-8"}) {
        const OrvaneTesting::ScopedCLocale inLocale(locale);
        ASSERT_TRUE(inLocale.active()) << locale << " is missing: run scripts/install-deps";
        for (auto [bytes, text] : cases)
            EXPECT_EQ(byteCountText(bytes), text) << bytes << " in " << locale;
    }
    // Binary units, labelled as such, and cut rather than rounded: a size just below 2 GiB never
    // reads as 2 GiB, and the same partition reads the same wherever it is shown.
    const std::pair<int64_t, const char*> binary[] = {
        {0, "Zero KiB"},           {1023, "1023 bytes"},
        {1024, "1 KiB"},           {1024000, "1000 KiB"},
        {1610612736, "1.5 GiB"},   {1850000000, "1.72 GiB"},
        {2147483647, "1.99 GiB"},  {2147483648, "2 GiB"},
        {2200000000, "2.04 GiB"},  {1048576 * 1535 / 2, "767.5 MiB"},
        {-1610612736, "-1.5 GiB"}, {INT64_MAX, "7.99 EiB"},
        {INT64_MIN, "-8 EiB"},
    };
    // For example 1850000000 / 1073741824 = 1.7229, cut to 1.72. INT64_MIN is the edge case: its
    // magnitude, 2^63, does not fit a signed 64-bit integer, yet must read as 8 EiB with a minus
    // sign.
    for (auto [bytes, text] : binary)
        EXPECT_EQ(binaryByteCountText(bytes), text) << bytes;
    // GiB appears where the short decimal is exact: 1536 / 1024 = 1.5. 1126 / 1024 = 1.0996 is
    // not, so that count stays in MiB and no size is lost.
    const std::pair<int64_t, const char*> mebibytes[] = {
        {512, "512 MiB"},
        {1023, "1023 MiB"},
        {1024, "1 GiB"},
        {1536, "1.5 GiB"},
        {1126, "1126 MiB"},
        {1359, "1359 MiB"},
        {INT64_MAX, "9223372036854775807 MiB"},
    };
    for (auto [mib, text] : mebibytes)
        EXPECT_EQ(mebibyteCountText(mib), text) << mib;
    // A size above zero but below one MiB gets words of its own, so that it can't be mistaken for
    // "0 MiB".
    const std::pair<int64_t, const char*> whole[] = {
        {0, "0 MiB"},       {1, "less than 1 MiB"}, {1048575, "less than 1 MiB"},
        {1048576, "1 MiB"}, {536346624, "511 MiB"}, // 511.5 MiB over: cut, as the size it is compared with is
    };
    for (auto [bytes, text] : whole)
        EXPECT_EQ(wholeMebibyteText(bytes), text) << bytes;
    // The input is in megabytes and 1000 of them make a GB. One decimal is kept and the rest is
    // cut: 1999 gives 1.9, not 2.
    const std::pair<int64_t, const char*> gigabytes[] = {
        {1960, "1.9 GB"},   {1999, "1.9 GB"}, {2000, "2 GB"},
        {15500, "15.5 GB"}, {0, "0 GB"},      {-1500, "-1.5 GB"},
    };
    for (auto [megabytes, text] : gigabytes)
        EXPECT_EQ(gigabyteCountText(megabytes), text) << megabytes;
}
