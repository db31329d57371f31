/*
 * Round-trips generated RGBA bitmaps through encodePng and netpbm's reader, comparing size,
 * channel count and samples, so an independent decoder judges the output. The other tests cover
 * failure: bitmaps whose sides or buffer length do not fit are refused with invalid_argument, and
 * an exception thrown by a row callback reaches the caller.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "diskkit/formats/PngWriter.hpp"
#include "testing/Netpbm.hpp"
#include "testing/TempFiles.hpp"

using namespace DiskKit;
using namespace OrvaneTesting;

TEST(PngWriterPeer, NetpbmReadsBackEveryPixelAndAlpha) {
    TempDir dir;
    // Odd sizes, every alpha value from clear to opaque, and colours that repeat rarely, so a
    // filter or row-length slip shows.
    for (auto [width, height] : {std::pair{1, 1}, std::pair{37, 11}, std::pair{300, 2}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        PreviewBitmap bitmap{width, height, pseudoRandomBytes(size_t(width * height * 4), uint32_t(width))};
        // i / 4 is the pixel number cut to 8 bits: i = 3 gives alpha 0, i = 1023 gives 255 and i =
        // 1027 starts again at 0.
        for (size_t i = 3; i < bitmap.rgba.size(); i += 4)
            bitmap.rgba[i] = uint8_t(i / 4);
        const auto png = dir / "out.png";
        writeFile(png, encodePng(bitmap));
        const NetpbmPicture back = readPngThroughNetpbm(png);
        EXPECT_EQ(back.width, size_t(width));
        EXPECT_EQ(back.height, size_t(height));
        EXPECT_EQ(back.depth, 4u);
        EXPECT_EQ(back.samples, bitmap.rgba);
    }
}

TEST(PngWriter, RefusesPicturesItCannotEncode) {
    const struct {
        const char* what;
        PreviewBitmap bitmap;
    } cases[] = {
        {"no width", {0, 4, {}}},
        {"negative height", {4, -1, {}}},
        {"one byte short", {2, 2, Bytes(15)}},
        {"one byte over", {2, 2, Bytes(17)}},
        {"beyond PNG's side limit", {1000001, 1, Bytes(4000004)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW(encodePng(c.bitmap), std::invalid_argument);
    }
}

TEST(PngWriter, AFailingRowSourceStopsTheEncoderCleanly) {
    uint32_t asked = 0;
    // asked is set before the throw, so a final value of 3 shows that row 2 was the last one
    // requested. A row is 4 pixels of 4 bytes, hence 16.
    const auto failAtThird = [&](uint32_t y, uint8_t* row) {
        asked = y + 1;
        if (y == 2)
            throw std::runtime_error("row 2 is unreadable");
        std::fill_n(row, 16, uint8_t(y));
    };
    EXPECT_THROW(encodePng(4, 8, failAtThird), std::runtime_error);
    EXPECT_EQ(asked, 3u);
}
