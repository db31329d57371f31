#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "diskkit/device/ByteFields.hpp"
#include "diskkit/formats/PngWriter.hpp"
#include "diskkit/formats/PreviewBitmap.hpp"

namespace Tamrisk {

using DiskKit::Bytes;
using DiskKit::ByteView;
using DiskKit::PreviewBitmap;

// Files outside these sizes get no thumbnail; larger ones are never read.
constexpr uint64_t smallestFile = 1;
constexpr uint64_t largestFile = 16 * 1024 * 1024;

struct ThumbnailSize {
    uint32_t width = 0;
    uint32_t height = 0;
    bool operator==(const ThumbnailSize&) const = default;
};

// The size at which a width × height picture is drawn within maxWidth × maxHeight: enlarged by
// the largest whole factor that fits when it fits at least once, else reduced by the exact
// fitting ratio, each side then rounded to whole pixels and kept at 1 or more. None when either
// maximum or either side of the picture is 0 or less.
std::optional<ThumbnailSize> thumbnailSize(int64_t width, int64_t height, int64_t maxWidth,
                                           int64_t maxHeight);

// The rows of the picture drawn at `size` without interpolation: each pixel takes the picture's
// pixel under its centre, so Amiga pixels stay sharp, and a whole-factor enlargement repeats every
// pixel exactly. No scaled copy is made. The bitmap must be valid (sizes above 0, width × height ×
// 4 bytes) and outlive the rows.
DiskKit::PngRowSource scaledRows(const PreviewBitmap& bitmap, ThumbnailSize size);

// Those rows as a PNG.
Bytes scaledPng(const PreviewBitmap& bitmap, ThumbnailSize size);

// A PNG thumbnail of a file's bytes within maxSize × maxSize, for the pictures the disk kit's
// preview decodes (IFF ILBM pictures and .info icons); none for every other file, for an empty
// file or one larger than largestFile, and for a maximum of 0.
std::optional<Bytes> thumbnailPng(const std::string& name, ByteView data, int64_t maxSize);

} // namespace Tamrisk
