/*
 * Turns a file's bytes into a PNG thumbnail: the disk kit's renderer decodes them, the bitmap is
 * checked, its size is fitted to the box, and the PNG encoder draws the rows through a callback.
 * Scaling rests on two lookup tables, one of source columns and one of source rows, built before
 * the first row is drawn. The callback refers to the bitmap, so encoding has to end before the
 * decoded result goes away.
 */
#include "thumbnails/Thumbnail.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "diskkit/formats/AmigaPreviewRenderer.hpp"
#include "diskkit/formats/PngWriter.hpp"

namespace Tamrisk {

using namespace DiskKit;

namespace {

// The row callback copies from rgba by these sides without bounds checks, so a buffer of another
// length is refused first.
bool isValid(const PreviewBitmap& bitmap) {
    return bitmap.width > 0 && bitmap.height > 0 &&
           bitmap.rgba.size() == size_t(bitmap.width) * size_t(bitmap.height) * 4;
}

// For each target position, the source position under the target pixel's centre.
std::vector<uint32_t> sourcePositions(uint32_t target, int64_t source) {
    std::vector<uint32_t> positions(target);
    // Three target pixels over five source pixels have their centres at 5/6, 15/6 and 25/6, which
    // gives positions 0, 2 and 4.
    for (uint32_t t = 0; t < target; ++t)
        positions[t] =
            uint32_t(std::min<int64_t>(source - 1, (int64_t(2 * t + 1) * source) / (2 * int64_t(target))));
    return positions;
}

} // namespace

std::optional<ThumbnailSize> thumbnailSize(int64_t width, int64_t height, int64_t maxWidth,
                                           int64_t maxHeight) {
    if (width <= 0 || height <= 0 || maxWidth <= 0 || maxHeight <= 0)
        return std::nullopt;
    const double fit = std::min(double(maxWidth) / double(width), double(maxHeight) / double(height));
    if (fit >= 1) {
        const auto factor = int64_t(std::floor(fit));
        return ThumbnailSize{uint32_t(width * factor), uint32_t(height * factor)};
    }
    // 2000 x 2 within 256 x 256 has a fit of 0.128: the height of 0.256 rounds to 0 and is raised
    // to 1.
    auto side = [&](int64_t length) {
        return uint32_t(std::max<int64_t>(1, std::llround(double(length) * fit)));
    };
    return ThumbnailSize{side(width), side(height)};
}

PngRowSource scaledRows(const PreviewBitmap& bitmap, ThumbnailSize size) {
    auto columns = std::make_shared<const std::vector<uint32_t>>(sourcePositions(size.width, bitmap.width));
    auto rows = std::make_shared<const std::vector<uint32_t>>(sourcePositions(size.height, bitmap.height));
    // No row has index -1, so the first call fills the buffer. The skip needs the same buffer,
    // unchanged, from one call to the next.
    auto filledFrom = std::make_shared<int64_t>(-1);
    return [&bitmap, size, columns, rows, filledFrom](uint32_t y, uint8_t* row) {
        // Enlarged rows repeat: the buffer still holds the previous row, which is the same.
        if (int64_t((*rows)[y]) == *filledFrom)
            return;
        *filledFrom = (*rows)[y];
        const uint8_t* source = bitmap.rgba.data() + size_t((*rows)[y]) * size_t(bitmap.width) * 4;
        for (uint32_t x = 0; x < size.width; ++x)
            std::memcpy(row + size_t(x) * 4, source + size_t((*columns)[x]) * 4, 4);
    };
}

Bytes scaledPng(const PreviewBitmap& bitmap, ThumbnailSize size) {
    return encodePng(size.width, size.height, scaledRows(bitmap, size));
}

std::optional<Bytes> thumbnailPng(const std::string& name, ByteView data, int64_t maxSize) {
    if (data.size() < smallestFile || data.size() > largestFile)
        return std::nullopt;
    const PreviewResult result = AmigaPreviewRenderer::render(name, data);
    if (result.kind != PreviewResult::Kind::bitmap || !isValid(result.bitmap))
        return std::nullopt;
    const auto size = thumbnailSize(result.bitmap.width, result.bitmap.height, maxSize, maxSize);
    if (!size)
        return std::nullopt;
    return scaledPng(result.bitmap, *size);
}

} // namespace Tamrisk
