#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "diskkit/formats/PreviewBitmap.hpp"
#include "diskkit/preview/PreviewContainerLister.hpp"

namespace Glintra {

using DiskKit::PreviewBitmap;
using DiskKit::PreviewInfo;
using DiskKit::PreviewListing;

// Bounds of a container's listing, so a huge image or archive still previews at once.
constexpr int64_t containerEntryLimit = 6000;
constexpr int64_t containerDepthLimit = 12;
// Bytes of a file that is neither picture nor text shown in the dump.
constexpr size_t hexDumpLimit = 16384;
// The largest file that is not a container read for a preview. A preview's text is shown whole,
// so a larger file (a downloaded disk dump, a hostile "text") is refused with a message rather
// than filling the memory.
constexpr uint64_t largestPreviewedFile = 64ull * 1024 * 1024;

// What a preview shows.
struct QLContent {
    enum class Kind { container, image, text, unsupported };

    Kind kind = Kind::unsupported;
    PreviewInfo info;     // container
    PreviewBitmap bitmap; // image
    std::string text;     // text, UTF-8 (also the hex dump)
};

// Picks and builds the content for one file: containers (by extension, any case) are listed
// within the limits above, every other file is read (up to largestPreviewedFile) and rendered as
// a picture, text or hex dump. Throws the disk kit's errors when the file cannot be read or a
// floppy or archive cannot be listed.
QLContent loadContent(const std::filesystem::path& path);

// Whether a bitmap can be drawn: both sides above 0 and exactly width × height × 4 bytes.
bool isDrawable(const PreviewBitmap& bitmap);

} // namespace Glintra
