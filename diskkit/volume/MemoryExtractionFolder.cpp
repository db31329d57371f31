/*
 * Lets an extraction write into a MemoryCopyTree as if into a host folder. Each object keeps its
 * path as components, not a pointer to a node, so every operation looks the path up again from the
 * root. Making the object already makes its folder in the tree, and folder() does so for a
 * subfolder by constructing another object. Names are checked before they reach the tree.
 */
#include "diskkit/volume/MemoryExtractionFolder.hpp"

#include <filesystem>
#include <system_error>

#include "diskkit/volume/CopySource.hpp"
#include "diskkit/volume/MemoryCopyTree.hpp"

namespace DiskKit {

namespace fs = std::filesystem;

namespace {

std::string joined(const std::vector<std::string>& components) {
    std::string path;
    for (const auto& name : components)
        path += (path.empty() ? "" : "/") + name;
    return path;
}

} // namespace

// The empty key makes the other constructor join one from the components.
MemoryExtractionFolder::MemoryExtractionFolder(MemoryCopyTree& tree, std::vector<std::string> components)
    : MemoryExtractionFolder(tree, std::move(components), std::string()) {}

// folder() passes a key it has already joined. `components_` is declared before `key_` and so is
// set first, which lets the key be joined from it after the move.
MemoryExtractionFolder::MemoryExtractionFolder(MemoryCopyTree& tree, std::vector<std::string> components,
                                               std::string key)
    : tree_(tree), components_(std::move(components)),
      key_(key.empty() ? joined(components_) : std::move(key)) {
    // Checked before the tree is touched, so a refused name leaves no folder behind.
    for (const auto& name : components_) {
        if (!isPlainComponent(name))
            throw fs::filesystem_error("not a plain folder name", fs::path(name),
                                       std::make_error_code(std::errc::invalid_argument));
    }
    // The root is always there, as the host extraction's target folder is taken to be.
    madeNow_ = !components_.empty() && !tree_.item(components_);
    // Must follow the lookup for `madeNow_`, which would otherwise always find the folder. If a
    // file stands at the path, this throws.
    tree_.addFolder(components_);
}

std::vector<std::string> MemoryExtractionFolder::presentNames() const {
    std::vector<std::string> names;
    // Looked up on each call, so names written since the folder was opened are included; if
    // nothing stands at the path any more, the list is empty.
    if (const auto self = tree_.item(components_)) {
        for (const auto& item : self->list())
            names.push_back(item->name());
    }
    return names;
}

std::vector<std::string> MemoryExtractionFolder::childPath(const std::string& name) const {
    // Both folder() and writeFile() get their path here, so neither can reach outside this folder.
    if (!isPlainComponent(name)) {
        throw fs::filesystem_error("refusing a host name outside the extraction folder",
                                   fs::path(key_) / name, std::make_error_code(std::errc::invalid_argument));
    }
    std::vector<std::string> path = components_;
    path.push_back(name);
    return path;
}

std::unique_ptr<ExtractionFolder> MemoryExtractionFolder::folder(const std::string& name) const {
    std::vector<std::string> path = childPath(name);
    // In the root the key is the bare name, "Tools"; below it, "Editor" becomes "Tools/Editor".
    std::string key = key_.empty() ? name : key_ + "/" + name;
    // The constructor taking a key is private, so std::make_unique could not call it.
    return std::unique_ptr<ExtractionFolder>(
        new MemoryExtractionFolder(tree_, std::move(path), std::move(key)));
}

void MemoryExtractionFolder::writeFile(const std::string& name, ByteView data,
                                       const std::optional<std::chrono::system_clock::time_point>&) const {
    // `data` is only a view, so the bytes are copied into a buffer the tree owns. A file already
    // there under this name is replaced, while a folder of that name makes addFile() throw.
    tree_.addFile(childPath(name), Bytes(data.begin(), data.end()), 0644);
}

} // namespace DiskKit
