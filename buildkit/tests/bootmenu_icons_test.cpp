/*
 * Checks the icon encoder from the inside out: run-length streams first, then the classic and
 * colour icon layouts at fixed byte offsets, then the built-in pictures pixel by pixel. Whole
 * icons are decoded again, so a layout that merely looks right at the tested offsets is not
 * enough. Previews are read back through Netpbm, which shares no code with the encoder. The
 * coordinates and colour numbers are tied to the present artwork, so redrawing a picture means
 * updating them.
 */
#include <gtest/gtest.h>

#include "buildkit/bootmenu/BootMenuIcons.hpp"
#include "buildkit/bootmenu/ClassicIconEncoder.hpp"
#include "diskkit/formats/IconImageDecoder.hpp"
#include "testing/Netpbm.hpp"
#include "testing/TempFiles.hpp"

using namespace BuildKit;
using DiskKit::Bytes;
using Encoder = ClassicIconEncoder;

namespace {

// Reads four bytes, highest first. The casts come before the shifts because a byte of 0x80 or more
// shifted by 24 as a plain int would reach the sign bit. The caller must make sure that at + 3 is
// inside the data.
uint32_t iconBE32(const Bytes& data, size_t at) {
    return uint32_t(data[at]) << 24 | uint32_t(data[at + 1]) << 16 | uint32_t(data[at + 2]) << 8 |
           data[at + 3];
}

} // namespace

// Control bytes take 8 bits and values take depth bits, with no alignment between them. Four 5s at
// depth 3 give 0xFD (257 - 4), then 101 padded to 0xA0. For 200 zeros at depth 4 the runs are 128
// (0x81) and 72 (0xB9), and the second control byte straddles two bytes: 0x81, 0x0B, 0x90.
TEST(BootMenuIconEncoder, RunLengthCoding) {
    const struct {
        std::vector<uint8_t> values;
        int64_t depth;
        Bytes coded;
    } cases[] = {
        {{5, 5, 5, 5}, 3, {0xFD, 0xA0}},
        {{1, 2}, 2, {0x01, 0x60}},
        {{1, 2, 3, 3, 3, 3, 0}, 2, {0x01, 0x6F, 0xDC, 0x00}},
        {std::vector<uint8_t>(200, 0), 4, {0x81, 0x0B, 0x90}},
        {{}, 4, {}},
        // 129 equal values: a run of 128 and a literal of one.
        {std::vector<uint8_t>(129, 7), 8, {0x81, 7, 0x00, 7}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Encoder::rleCompress(c.values, c.depth), c.coded);
        EXPECT_EQ(Encoder::rleDecompress(c.coded, c.depth, int64_t(c.values.size())), c.values);
    }
    // The expected number of values limits the output: with 0 asked for, a valid run gives
    // nothing.
    EXPECT_TRUE(Encoder::rleDecompress(Bytes{0xFD, 0xA0}, 3, 0).empty());
    // A stream cut short gives what it holds; 128 is skipped.
    EXPECT_EQ(Encoder::rleDecompress(Bytes{0x80, 0xFD, 0xA0}, 3, 9), (std::vector<uint8_t>{5, 5, 5, 5}));

    std::vector<uint8_t> mixed;
    // In each seven values the first three are 2 and the rest vary from 0 to 15, so runs and
    // literals alternate and every value fits depth 4.
    for (int i = 0; i < 700; ++i)
        mixed.push_back(static_cast<uint8_t>(i % 7 < 3 ? 2 : (i * 37) % 16));
    EXPECT_EQ(Encoder::rleDecompress(Encoder::rleCompress(mixed, 4), 4, 700), mixed);
}

TEST(BootMenuIconEncoder, ClassicStructure) {
    Encoder::Bitmap b(46, 40, 2);
    // The corners are given in reverse and still cover the whole bitmap, so both planes are full
    // of ones.
    b.fillRect(45, 39, 0, 0, 3);
    const Bytes tool = Encoder::encodeTool(b, 4096);
    const Bytes disk = Encoder::encodeDisk(b);
    // 78 bytes of header, 20 of image structure and 2 planes x 40 rows x 6 bytes = 480 make 578.
    // The disk icon has 56 bytes of drawer data between header and image, which gives 634.
    ASSERT_EQ(tool.size(), 578u);
    ASSERT_EQ(disk.size(), 634u);
    EXPECT_EQ(tool[48], 3);
    EXPECT_EQ(disk[48], 1);
    EXPECT_EQ(iconBE32(tool, 66), 0u);
    EXPECT_EQ(iconBE32(disk, 66), 1u);
    EXPECT_EQ(iconBE32(tool, 74), 4096u);
    EXPECT_EQ(iconBE32(disk, 74), 0u);
    EXPECT_EQ(iconBE32(disk, 92), 0x0200127Fu);
    EXPECT_EQ(iconBE32(tool, 58), 0x80000000u);
    // 46 pixels take three words a row; the padding bits stay zero.
    EXPECT_EQ(tool[78 + 14], 3); // PlanePick
    EXPECT_EQ(tool[98 + 4], 0xFF);
    // Row bytes 4 and 5 hold pixels 32 to 47. Pixels 40 to 45 set the upper six bits of the last
    // byte, hence 0xFC.
    EXPECT_EQ(tool[98 + 5], 0xFC);

    Encoder::Bitmap sixteen(16, 1, 1);
    sixteen.plot(0, 0, 1);
    sixteen.plot(15, 0, 1);
    sixteen.plot(16, 0, 1); // outside: skipped
    const Bytes narrow = Encoder::encodeTool(sixteen, 0);
    EXPECT_EQ(Bytes(narrow.begin() + 98, narrow.end()), (Bytes{0x80, 0x01}));
    // With depth 0 there are no planes, so the file ends after the image structure, at 78 + 20 =
    // 98.
    const Bytes flat = Encoder::encodeTool(Encoder::Bitmap(8, 8, 0), 0);
    EXPECT_EQ(flat.size(), 98u);
    EXPECT_EQ(flat[78 + 14], 0);

    // Reversed ends draw the same pixels; a rectangle partly outside draws its inside part.
    Encoder::Chunky one(10, 10), two(10, 10);
    one.hLine(2, 7, 3, 1);
    two.hLine(7, 2, 3, 1);
    one.vLine(5, 8, 1, 2);
    two.vLine(5, 1, 8, 2);
    EXPECT_EQ(one.pixels, two.pixels);
    Encoder::Chunky clip(4, 4);
    // Columns -5 to 1 and rows 2 to 20 are cut to columns 0 to 1 and rows 2 to 3. Reading outside
    // the picture gives 0 and touches no memory.
    clip.fillRect(-5, 2, 1, 20, 9);
    EXPECT_EQ(clip.at(0, 3), 9);
    EXPECT_EQ(clip.at(2, 3), 0);
    EXPECT_EQ(clip.at(-1, 3), 0);
}

TEST(BootMenuIconEncoder, ColourIconForm) {
    Encoder::Chunky picture(5, 3);
    picture.fillRect(1, 1, 3, 1, 1);
    const Encoder::Palette two{{0, 0, 0}, {255, 255, 255}};
    const Bytes chunk = Encoder::imagChunk(picture, two);
    // Depth 1 for two colours; image "literal 15 values" and palette "6 literals" coded.
    EXPECT_EQ(std::string(chunk.begin(), chunk.begin() + 4), "IMAG");
    EXPECT_EQ(chunk[8 + 5], 1);
    const uint32_t bodyLength = iconBE32(chunk, 4);
    // The length field leaves out the padding byte that brings an odd chunk to an even size.
    EXPECT_EQ(chunk.size(), 8 + bodyLength + bodyLength % 2);

    Encoder::Palette seventeen(17, Encoder::Rgb{1, 2, 3});
    // 16 colours fit 4 bits and the 17th needs a fifth. A palette of one colour still takes 1 bit,
    // as the next line checks.
    EXPECT_EQ(Encoder::imagChunk(picture, seventeen)[8 + 5], 5);
    EXPECT_EQ(Encoder::imagChunk(picture, Encoder::Palette{{9, 9, 9}})[8 + 5], 1);

    const Bytes icon = Encoder::appendColorIcon({}, picture, two, picture, seventeen);
    EXPECT_EQ(std::string(icon.begin(), icon.begin() + 4), "FORM");
    EXPECT_EQ(iconBE32(icon, 4), icon.size() - 8);
    EXPECT_EQ(std::string(icon.begin() + 8, icon.begin() + 16), "ICONFACE");
    // Width and height are stored less one: 5 x 3 becomes 4 and 2. The palette size below is also
    // stored less one, 17 x 3 - 1 = 50, in two bytes.
    EXPECT_EQ(icon[20], 4);
    EXPECT_EQ(icon[21], 2);
    EXPECT_EQ(icon[24] << 8 | icon[25], 17 * 3 - 1); // the larger palette
}

TEST(BootMenuIconEncoder, BuiltInIconsDecodeAgain) {
    const Bytes bundra = Encoder::bundraGlowIcon();
    const auto decoded = Encoder::verifyDecodes(bundra);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 46);
    EXPECT_EQ(decoded->height, 40);
    EXPECT_GE(decoded->colours, 10);
    EXPECT_EQ(Encoder::glowPaletteSelected()[0], (Encoder::Rgb{255, 28, 255}));
    const auto parcel = Encoder::glowParcelSelected();
    EXPECT_EQ(parcel.at(6, 5), 14); // next to the outline
    EXPECT_EQ(parcel.at(5, 5), 0);  // two pixels away
    EXPECT_FALSE(Encoder::verifyDecodes(Bytes{1, 2, 3}));

    for (const Bytes& icon :
         {BootMenuIcons::workbenchToolIcon(), BootMenuIcons::diskIcon(), BootMenuIcons::plainDriveIcon()})
        EXPECT_TRUE(Encoder::verifyDecodes(icon));
}

TEST(BootMenuIcons, Pictures) {
    const auto ball = BootMenuIcons::ballBitmap();
    const struct {
        int64_t x, y;
        uint8_t classic;
    } tool[] = {{18, 13, 2}, {20, 10, 3}, {18, 1, 1}, {4, 13, 1}, {0, 0, 0}, {39, 29, 0}, {3, 13, 0}};
    for (const auto& p : tool)
        EXPECT_EQ(ball.at(p.x, p.y), p.classic) << p.x << "," << p.y;
    // The colour pictures number their colours differently from the classic ones: (18, 13) is 2
    // there and 3 here, and (20, 10) is 3 there and 2 here.
    const auto colour = BootMenuIcons::ballColorImage(false);
    EXPECT_EQ(colour.at(18, 13), 3);
    EXPECT_EQ(colour.at(20, 10), 2);
    EXPECT_EQ(colour.at(30, 24), 4); // shadow
    EXPECT_EQ(colour.at(18, 0), 0);  // glow only when selected
    EXPECT_EQ(BootMenuIcons::ballColorImage(true).at(18, 0), 5);

    const auto plain = BootMenuIcons::driveBitmap(false);
    EXPECT_EQ(plain.at(6, 14), 2);
    EXPECT_EQ(plain.at(43, 14), 1);
    EXPECT_EQ(plain.at(6, 27), 1);
    EXPECT_EQ(plain.at(43, 27), 1);
    EXPECT_EQ(plain.at(38, 23), 3);
    EXPECT_NE(BootMenuIcons::driveBitmap(true).at(6, 14), 2); // inside the ball, drawn over
    const auto plainSelected = BootMenuIcons::driveColorImage(true, false);
    EXPECT_EQ(plainSelected.at(7, 15), 5);
    EXPECT_EQ(BootMenuIcons::driveColorImage(false, false).at(7, 15), 6);
    EXPECT_EQ(BootMenuIcons::driveColorImage(false, true).at(38, 23), 9);

    const Bytes disk = BootMenuIcons::diskIcon();
    // The position is two 32-bit numbers at offsets 58 and 62, here 0x69 = 105 and 4. The plain
    // drive icon has the "no position" value instead.
    EXPECT_EQ(Bytes(disk.begin() + 58, disk.begin() + 66), (Bytes{0, 0, 0, 0x69, 0, 0, 0, 4}));
    EXPECT_EQ(iconBE32(BootMenuIcons::plainDriveIcon(), 58), 0x80000000u);
    // One byte short of the 66 that the position reaches to, so the data comes back unchanged.
    const Bytes short65(65, 0xAB);
    EXPECT_EQ(BootMenuIcons::positioned(short65, 105, 4), short65);
}

TEST(BootMenuIconsPeer, PreviewsShowThePalette) {
    OrvaneTesting::TempDir dir;
    const auto art = BootMenuIcons::ballColorImage(true);
    const auto png = Encoder::previewChunkyPNG(art, BootMenuIcons::toolPalette(), 2);
    ASSERT_TRUE(png);
    const auto file = dir.path() / "ball.png";
    OrvaneTesting::writeFile(file, *png);
    const auto seen = OrvaneTesting::readPngThroughNetpbm(file);
    ASSERT_EQ(seen.width, 80u);
    ASSERT_EQ(seen.height, 60u);
    for (int64_t y = 0; y < 60; ++y)
        for (int64_t x = 0; x < 80; ++x) {
            const uint8_t index = art.at(x / 2, y / 2);
            // Colour 0 is the transparent one; the preview paints it in a fixed grey and not in
            // the palette's first colour.
            const auto want = index == 0 ? Encoder::Rgb{153, 153, 170} : BootMenuIcons::toolPalette()[index];
            const size_t at = size_t(y * 80 + x) * 4;
            ASSERT_EQ((Encoder::Rgb{seen.samples[at], seen.samples[at + 1], seen.samples[at + 2]}), want)
                << x << "," << y;
            ASSERT_EQ(seen.samples[at + 3], 255);
        }

    // The icon's own preview is what the decoder shows, scaled.
    const Bytes icon = BootMenuIcons::diskIcon();
    const auto iconPng = Encoder::previewPNG(icon, 3);
    ASSERT_TRUE(iconPng);
    OrvaneTesting::writeFile(dir.path() / "disk.png", *iconPng);
    const auto decoded = DiskKit::IconImageDecoder::decode(icon);
    const auto shown = OrvaneTesting::readPngThroughNetpbm(dir.path() / "disk.png");
    ASSERT_EQ(shown.width, size_t(decoded->width * 3));
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(shown.samples[(size_t(20 * 3) * shown.width + 13 * 3) * 4 + i],
                  decoded->rgba[size_t(20 * decoded->width + 13) * 4 + i]);
    // Data that is no icon gives no preview, and neither does a scale of 0.
    EXPECT_FALSE(Encoder::previewPNG(Bytes{1, 2}, 1));
    EXPECT_FALSE(Encoder::previewChunkyPNG(art, BootMenuIcons::toolPalette(), 0));
}
