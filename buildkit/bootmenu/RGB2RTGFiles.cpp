/*
 * Turns an unpacked download folder on the host into pairs of Amiga target path and file bytes.
 * The tools() search finds the main program through the recursive walk, takes the folder above its
 * C folder as the root, and collects the neighbouring folders of that root. The walks share one
 * listing helper, which answers a file system error with an empty list, and a file that cannot be
 * read is left out.
 */
#include "buildkit/bootmenu/RGB2RTGFiles.hpp"

#include <algorithm>

#include "buildkit/emu68/Emu68CardFiles.hpp"
#include "buildkit/inspect/Utf8Text.hpp"
#include "buildkit/inspect/VolumeFiles.hpp"

namespace BuildKit::NativeBuildCore {

namespace fs = std::filesystem;
using DiskKit::Bytes;

namespace {

struct Listed {
    fs::path path;
    bool isFolder = false;
};

// A folder's entries without hidden ones, sorted by name; a folder that cannot be listed is empty.
std::vector<Listed> listing(const fs::path& folder) {
    std::vector<Listed> out;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().string().starts_with("."))
            continue;
        std::error_code kind;
        // A symbolic link is never followed into a folder: a download cannot lead the walk away.
        out.push_back({it->path(), it->is_directory(kind) && !it->is_symlink(kind)});
    }
    // A walk that breaks off midway gives nothing rather than a partial list.
    if (ec)
        return {};
    // The file system promises no order, so sorting is what makes the walk, and with it the first
    // match in tools(), repeatable.
    std::sort(out.begin(), out.end(),
              [](const Listed& a, const Listed& b) { return a.path.filename() < b.path.filename(); });
    return out;
}

std::optional<Bytes> readDownloadFile(const fs::path& path) {
    // A failed read becomes none, so one bad file is skipped instead of ending the whole
    // collection.
    try {
        return Emu68Update::readHostFile(path, RGB2RTGFiles::maxFileBytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

std::vector<fs::path> filesRecursively(const fs::path& folder, int depth) {
    std::vector<fs::path> out;
    // Depth 1 still gives the folder's own files; its sub-folders are then asked with depth 0 and
    // add nothing.
    if (depth < 1)
        return out;
    for (const auto& item : listing(folder)) {
        if (!item.isFolder) {
            out.push_back(item.path);
            continue;
        }
        const auto inner = filesRecursively(item.path, depth - 1);
        out.insert(out.end(), inner.begin(), inner.end());
    }
    return out;
}

namespace RGB2RTGFiles {

bool isAmigaExecutable(DiskKit::ByteView data) {
    // The size test comes first, so the four index reads are never out of range; 65 bytes is the
    // smallest size accepted.
    return data.size() > 64 && data[0] == 0 && data[1] == 0 && data[2] == 3 && data[3] == 0xF3;
}

std::vector<fs::path> files(const std::string& subfolder, const fs::path& folder) {
    std::vector<fs::path> out;
    for (const auto& item : listing(folder / subfolder))
        if (!item.isFolder)
            out.push_back(item.path);
    return out;
}

Tools tools(const fs::path& download) {
    const auto all = filesRecursively(download, 8);
    // Both the name and its parent must match in any letter case: x/c/RGB2RTG is taken,
    // x/Docs/rgb2rtg is not.
    const auto program = std::find_if(all.begin(), all.end(), [](const fs::path& p) {
        return lowercasedText(p.filename().string()) == "rgb2rtg" &&
               lowercasedText(p.parent_path().filename().string()) == "c";
    });
    if (program == all.end())
        return {};
    const auto data = readDownloadFile(*program);
    if (!data || !isAmigaExecutable(*data))
        return {};
    // Two steps up, so x/C/rgb2rtg gives x.
    const fs::path root = program->parent_path().parent_path();
    Tools out{{"C/rgb2rtg", *data}};
    for (const auto& file : files("Utilities", root))
        if (auto bytes = readDownloadFile(file); bytes && isAmigaExecutable(*bytes))
            out.emplace_back("Utilities/" + file.filename().string(), std::move(*bytes));
    // The cast by std::move empties nothing yet, so the test in the first argument still sees the
    // bytes.
    for (const auto& file : files("AHI", root))
        if (auto bytes = readDownloadFile(file))
            out.emplace_back((isAmigaExecutable(*bytes) ? "Devs/AHI/" : "Devs/AudioModes/") +
                                 file.filename().string(),
                             std::move(*bytes));
    return out;
}

} // namespace RGB2RTGFiles

} // namespace BuildKit::NativeBuildCore
