#include <gtest/gtest.h>

#include "diskkit/formats/AmigaPreviewRenderer.hpp"
#include "diskkit/formats/ByteCountText.hpp"
#include "diskkit/preview/PreviewListing.hpp"
#include "testing/Fixtures.hpp"
#include "testing/IconBuilder.hpp"
#include "testing/TempFiles.hpp"

using namespace VadozIrezEve;
using namespace OrvaneTesting;

TEST(PreviewRender, ChoosesPictureIconTextOrHex) {
    EXPECT_EQ(AmigaPreviewRenderer::render("x", {}).kind, PreviewResult::Kind::text);

    Bytes sample(100, 'a');
    for (int i = 0; i < 4; ++i)
        sample[size_t(i)] = 0x80;
    EXPECT_EQ(AmigaPreviewRenderer::render("x", sample).kind, PreviewResult::Kind::text);
    sample[4] = 0x01;
    auto hex = AmigaPreviewRenderer::render("x", sample);
    EXPECT_EQ(hex.kind, PreviewResult::Kind::hex);
    EXPECT_EQ(hex.hex, sample);

    // Latin-1 text comes back as UTF-8; only the first 64 KiB are judged.
    Bytes latin(65536, 'x');
    latin[0] = 0xE9;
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
    spec.normal = PlanarImageSpec{4, 3, 2, std::vector<uint8_t>(12, 3)};
    auto icon = AmigaPreviewRenderer::render("a.info", buildIcon(spec));
    ASSERT_EQ(icon.kind, PreviewResult::Kind::bitmap);
    EXPECT_EQ(icon.bitmap.height, 3);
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
    empty.truncated = true;
    EXPECT_EQ(empty.plainText(), "\u2026 listing truncated \u2026\n");

    using Node = PreviewListing::Node;
    PreviewListing listing;
    listing.title = "card.img";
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
    EXPECT_EQ(listing.plainText(), "\U0001F4C1 DH0  [FFS]\n"
                                   "    a.txt  (1 KB)\n"
                                   "    S/\n"
                                   "        Startup-Sequence  (Zero KB)\n"
                                   "    Empty/\n"
                                   "\n"
                                   "\U0001F4C1 DH1  [DOS\\4]  \u2014 unsupported filesystem\n"
                                   "\n");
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
    PreviewListing::Node* cursor = &root;
    for (int i = 1; i < 200000; ++i) {
        std::string name(1, 'd');
        name += std::to_string(i);
        cursor->children.emplace_back(std::move(name), true, 0);
        cursor = &cursor->children.back();
    }
    std::vector<PreviewListing::Node> roots;
    roots.push_back(std::move(root));
    EXPECT_EQ(countNodes(roots), 200000);
}

TEST(PreviewListing, ByteCountTexts) {
    const std::pair<int64_t, const char*> cases[] = {
        {0, "Zero KB"},      {1, "1 byte"},     {512, "512 bytes"},      {999, "999 bytes"},
        {1000, "1 KB"},      {1499, "1 KB"},    {12345, "12 KB"},        {999999, "1 MB"},
        {1234567, "1.2 MB"}, {2000000, "2 MB"}, {4294967296, "4.29 GB"},
    };
    for (auto [bytes, text] : cases)
        EXPECT_EQ(byteCountText(bytes), text) << bytes;
    const std::pair<int64_t, const char*> binary[] = {
        {0, "Zero KB"},         {1023, "1023 bytes"}, {1024, "1 KB"},      {1024000, "1 MB"},
        {1610612736, "1.5 GB"}, {2147483648, "2 GB"}, {INT64_MAX, "8 EB"},
    };
    for (auto [bytes, text] : binary)
        EXPECT_EQ(binaryByteCountText(bytes), text) << bytes;
}
