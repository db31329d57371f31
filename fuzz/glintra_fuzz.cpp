// The previewer's choice of what a file is and the content it builds of it (Glintra::loadContent):
// a container by its extension (floppy, disk image, archive) listed within its limits, any other
// file rendered as a picture, text or hex dump; then the card of a container and the HTML page
// that file managers show. The input's first byte picks the file's extension, the rest is the
// file. Only the disk kit's errors may come out; a container listing keeps to its entry limit,
// and the page holds no markup from the file.

#include <cstdlib>
#include <string>

#include "fuzz/FuzzSupport.hpp"
#include "glintra/content/ContainerCard.hpp"
#include "glintra/content/HtmlPage.hpp"
#include "glintra/content/PreviewContent.hpp"

using namespace Glintra;

namespace {

int64_t nodeCount(const std::vector<DiskKit::PreviewListing::Node>& nodes) {
    int64_t count = 0;
    for (const auto& node : nodes)
        count += 1 + nodeCount(node.children);
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    static const char* const extensions[] = {".adf",    ".hdf",   ".img", ".dmg",  ".lha",  ".lzh",
                                             ".ADF",    ".LhA",   ".iff", ".ilbm", ".info", ".txt",
                                             ".readme", ".guide", ".bin", ""};
    const std::string name = std::string("file") + extensions[data[0] % std::size(extensions)];
    const auto path = OrvaneFuzz::scratchFile(name, data + 1, size - 1);
    OrvaneFuzz::expectKitErrorsOnly([&] {
        const QLContent content = loadContent(path);
        if (content.kind == QLContent::Kind::container) {
            if (content.info.listing) {
                int64_t nodes = 0;
                for (const auto& volume : content.info.listing->volumes) {
                    nodes += nodeCount(volume.root);
                    (void)volumeHeaderText(volume);
                }
                if (nodes > containerEntryLimit)
                    std::abort();
            }
            const ContainerCard card = containerCard(content.info);
            (void)itemsText(content.info);
            if (card.fileName.empty())
                std::abort();
        }
        if (content.kind == QLContent::Kind::image)
            (void)isDrawable(content.bitmap);
        const std::string page = htmlPage(content);
        // Every "<" of the page is the page's own: names and text from the file come escaped.
        if (page.find("<script") != std::string::npos || page.find("<iframe") != std::string::npos)
            std::abort();
    });
    return 0;
}
