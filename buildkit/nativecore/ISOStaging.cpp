#include <algorithm>

#include "buildkit/model/Localization.hpp"
#include "buildkit/nativecore/NativeBuildCore.hpp"
#include "diskkit/device/AmigaText.hpp"
#include "diskkit/iso9660/ISO9660Image.hpp"

namespace BuildKit::ISOStaging {

using namespace DiskKit;

namespace {

// Handlers are tens of kilobytes; a directory record claiming far more is not read into memory.
constexpr int64_t maxHandlerBytes = 8 * 1024 * 1024;

} // namespace

std::optional<NativeBuildCore::FoundHandler> fastFileSystemFromISO(const std::string& isoPath,
                                                                   const BuildLog& log) {
    try {
        ISO9660Image image{std::filesystem::path(isoPath)};
        std::vector<std::pair<std::string, ISO9660Image::Entry>> found;
        try {
            image.walk([&](const std::string& path, const ISO9660Image::Entry& entry) {
                if (!entry.isDirectory && entry.name == "FastFileSystem" &&
                    path.ends_with("L/FastFileSystem"))
                    found.emplace_back(path, entry);
            });
        } catch (const std::exception&) {
            // What the walk saw before the damaged directory still counts.
        }
        // Code point order of the composed forms is the byte order of their UTF-8.
        std::stable_sort(found.begin(), found.end(),
                         [](const auto& a, const auto& b) { return nfc(a.first) < nfc(b.first); });
        if (found.empty() || found.front().second.size > maxHandlerBytes)
            return std::nullopt;
        Bytes bytes = image.readFile(found.front().second);
        if (bytes.empty())
            return std::nullopt;
        log(localized("==> Found FastFileSystem from ISO: %@", {found.front().first}));
        return NativeBuildCore::FoundHandler{std::move(bytes), found.front().first};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace BuildKit::ISOStaging
