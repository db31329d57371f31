#include "glintra/content/PreviewContent.hpp"

#include "diskkit/device/HostInput.hpp"
#include "diskkit/formats/AmigaPreviewRenderer.hpp"
#include "glintra/content/HexDump.hpp"

namespace Glintra {

using namespace DiskKit;

QLContent loadContent(const std::filesystem::path& path) {
    QLContent content;
    // A file that is not there is an error for every kind: the archive lister alone would list it
    // as an unreadable archive, the disk image one as a foreign disk image.
    requireFileInput(path);
    if (PreviewContainerLister::isContainer(path)) {
        content.kind = QLContent::Kind::container;
        content.info = PreviewContainerLister::inspect(path, containerEntryLimit, containerDepthLimit);
        return content;
    }
    const Bytes data = readFileInput(path, largestPreviewedFile);
    PreviewResult result = AmigaPreviewRenderer::render(path.filename().string(), data);
    switch (result.kind) {
    case PreviewResult::Kind::bitmap:
        content.kind = QLContent::Kind::image;
        content.bitmap = std::move(result.bitmap);
        break;
    case PreviewResult::Kind::text:
        content.kind = QLContent::Kind::text;
        content.text = result.text.empty() ? "(empty file)" : std::move(result.text);
        break;
    case PreviewResult::Kind::hex:
        content.kind = QLContent::Kind::text;
        content.text = hexDump(result.hex, hexDumpLimit);
        break;
    case PreviewResult::Kind::unsupported:
        content.kind = QLContent::Kind::unsupported;
        break;
    }
    return content;
}

bool isDrawable(const PreviewBitmap& bitmap) {
    return bitmap.width > 0 && bitmap.height > 0 &&
           bitmap.rgba.size() == size_t(bitmap.width) * size_t(bitmap.height) * 4;
}

} // namespace Glintra
