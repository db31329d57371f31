// Preview rendering of any file, the text decoding it relies on, the listing text of a tree
// built from the input (names, sizes and nesting taken from the bytes), and the listing of an
// input of whole blocks as a floppy for its preview, within the preview's caps.

#include "diskkit/formats/AmigaPreviewRenderer.hpp"
#include "diskkit/formats/TextEncoding.hpp"
#include "diskkit/preview/PreviewContainerLister.hpp"
#include "diskkit/preview/PreviewListing.hpp"
#include "fuzz/FuzzSupport.hpp"

using namespace DiskKit;

namespace {

// Each record: flags byte (bit 0 folder, bit 1 go up a level), size byte, name length, name.
PreviewListing listingFrom(ByteView input) {
    PreviewListing listing;
    listing.title = "fuzz";
    listing.volumes.push_back({"DH0", "FFS", {}, std::nullopt, 0, false, std::nullopt, std::nullopt});
    std::vector<std::vector<PreviewListing::Node>*> path{&listing.volumes.back().root};
    size_t at = 0;
    while (at + 3 <= input.size()) {
        const uint8_t flags = input[at];
        const int64_t nodeSize = int64_t(input[at + 1]) << (flags >> 4);
        const size_t nameLength = std::min<size_t>(input[at + 2], input.size() - at - 3);
        std::string name(reinterpret_cast<const char*>(input.data() + at + 3), nameLength);
        at += 3 + nameLength;
        if ((flags & 2) && path.size() > 1)
            path.pop_back();
        auto& siblings = *path.back();
        siblings.emplace_back(name, (flags & 1) != 0, nodeSize);
        if (flags & 1)
            path.push_back(&siblings.back().children);
        if (flags & 4)
            listing.volumes.back().note = name;
        if (flags & 8)
            listing.truncated = true;
    }
    return listing;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ByteView input(data, size);
    const PreviewResult result = AmigaPreviewRenderer::render("file", input);
    if (result.kind == PreviewResult::Kind::bitmap &&
        result.bitmap.rgba.size() != size_t(result.bitmap.width * result.bitmap.height * 4))
        __builtin_trap();
    const DecodedText text = decodeUtf8OrLatin1(input);
    if (!isValidUtf8(ByteView(reinterpret_cast<const uint8_t*>(text.text.data()), text.text.size())))
        __builtin_trap();
    (void)fitsLatin1(text.text);

    const PreviewListing listing = listingFrom(input);
    (void)listing.plainText();
    (void)listing.summaryText();
    (void)countNodes(listing.volumes.back().root);

    if (size >= 3 * 512 && size % 512 == 0) {
        const auto path = OrvaneFuzz::scratchFile("floppy.adf", data, size);
        OrvaneFuzz::expectKitErrorsOnly([&] {
            const PreviewInfo info = PreviewContainerLister::inspect(path, 6000, 12);
            if (info.totalItems > int64_t(size / 512))
                __builtin_trap(); // more items than the floppy has blocks
        });
    }
    return 0;
}
