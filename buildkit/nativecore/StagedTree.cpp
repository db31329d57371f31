/*
 * Holds the path helpers and the parts of StagedTree that work the same for every kind of tree.
 * walk and the short resolveName are built on the virtual list and resolveName, so an
 * implementation supplies only the storage access. The path helpers work on text alone and touch
 * no storage.
 */
#include "buildkit/nativecore/StagedTree.hpp"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "diskkit/device/AmigaText.hpp"
#include "diskkit/volume/HostPathResolver.hpp"

namespace BuildKit {

bool nothingUsableToOpen(int error) {
    return error == ENOENT || error == ENOTDIR || error == ELOOP || error == EEXIST;
}

std::optional<std::vector<std::string>> stagedPathComponents(std::string_view relative) {
    std::vector<std::string> parts;
    if (!relative.empty() && relative.front() == '/')
        return std::nullopt;
    size_t start = 0;
    // Empty input passes through once and gives an empty list, which stands for the root and
    // differs from the nullopt of a refused path. "a//b/" gives "a" and "b".
    while (start <= relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string_view::npos)
            end = relative.size();
        const std::string_view part = relative.substr(start, end - start);
        if (part == "." || part == ".." || part.find('\0') != std::string_view::npos)
            return std::nullopt;
        if (!part.empty())
            parts.emplace_back(part);
        start = end + 1;
    }
    return parts;
}

std::string joinRelative(std::string_view folder, std::string_view name) {
    if (folder.empty())
        return std::string(name);
    return std::string(folder) + "/" + std::string(name);
}

std::string relativeParent(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

std::string relativeName(std::string_view path) {
    const size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool fileNameLess(const std::string& a, const std::string& b) {
    // UTF-8 bytes compare in code point order.
    return DiskKit::nfc(a) < DiskKit::nfc(b);
}

void StagedTree::walk(std::string_view relative,
                      const std::function<Walk(const std::string&, EntryKind)>& visit) const {
    // An explicit stack keeps a deep hostile tree from exhausting the call stack. Kinds come from
    // the listing, so no link is ever taken for a folder.
    using Pending = std::vector<std::pair<std::string, EntryKind>>;
    auto children = [&](std::string_view folder) {
        Pending out;
        for (const auto& entry : list(folder))
            out.emplace_back(joinRelative(folder, entry.name), entry.kind);
        // Entries are taken from the back, so reversing the listing makes the visits follow
        // file-name order.
        std::reverse(out.begin(), out.end());
        return out;
    };
    std::vector<Pending> pending;
    pending.push_back(children(relative));
    while (!pending.empty()) {
        // Reached when a folder's entries are used up, and also for a folder that listed as empty.
        if (pending.back().empty()) {
            pending.pop_back();
            continue;
        }
        // Copies the pair, because pop_back destroys the element.
        const auto [path, entryKind] = pending.back().back();
        pending.back().pop_back();
        const Walk answer = visit(path, entryKind);
        if (answer == Walk::stop)
            return;
        // The folder is listed after its visit, so changes the visitor made inside it are seen,
        // while its siblings come from the earlier listing.
        if (answer == Walk::descend && entryKind == EntryKind::directory)
            pending.push_back(children(path));
    }
}

std::string StagedTree::resolveName(std::string_view folder, const std::string& name) const {
    DiskKit::HostNameCache names;
    return resolveName(folder, name, names);
}

} // namespace BuildKit
