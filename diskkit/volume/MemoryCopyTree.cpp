/*
 * Builds a tree of named nodes in memory and shows it to a copy through the CopySourceItem
 * interface. Adding goes through folderAt(), which makes missing folders, while finding,
 * detaching, attaching and replacing go through nodeAt(), which makes nothing. A file node carries
 * either a shared buffer or a producer, and a producer takes precedence when the file is read.
 * Source items refer straight to the nodes, so a node has to stay in place while an item made from
 * it is in use.
 */
#include "diskkit/volume/MemoryCopyTree.hpp"

#include <filesystem>
#include <system_error>

#include "diskkit/volume/HostCopySupport.hpp"

namespace DiskKit {

namespace fs = std::filesystem;

namespace {

// Joins the first `count` names, or all when there are fewer: 2 of {"a", "b", "c"} gives "a/b",
// and 0 gives an empty path.
std::string joinedComponents(const std::vector<std::string>& components, size_t count) {
    std::string path;
    for (size_t i = 0; i < count && i < components.size(); ++i) {
        path += (i == 0 ? "" : "/") + components[i];
    }
    return path;
}

// The item at the first `count` components below `root`; null when nothing stands there.
template <class Folder>
Folder* nodeAt(Folder& root, const std::vector<std::string>& components, size_t count) {
    // `Folder` is deduced as const or plain Node from the root passed in, so const lookups and
    // changes share this walk.
    Folder* node = &root;
    for (size_t i = 0; i < count; ++i) {
        // Tested before each step down, so a file may be the last component but not an earlier
        // one: with a file at "a", {"a"} finds it and {"a", "b"} gives null.
        if (!node->folder)
            return nullptr;
        const auto found = node->children.find(components[i]);
        if (found == node->children.end())
            return nullptr;
        node = found->second.get();
    }
    return node;
}

// A view of one node that copies nothing from it. Replacing the file with addFile() destroys the
// node, which leaves an item made earlier referring to nothing.
class MemorySourceItem : public CopySourceItem {
public:
    MemorySourceItem(const MemoryCopyTree::Node& node, std::string location)
        : node_(node), location_(std::move(location)) {}

    const std::string& name() const override { return node_.name; }
    std::string location() const override { return location_; }
    bool listedAsFile() const override { return !node_.folder; }
    Kind kind() override { return node_.folder ? Kind::folder : Kind::file; }
    // No host file stands behind a node, so it matches no host identity, and folderIdentity() has
    // none to give.
    bool isHostFile(const std::optional<HostFileIdentity>&) const override { return false; }
    std::optional<std::pair<int64_t, uint64_t>> folderIdentity() const override { return std::nullopt; }

    std::vector<std::unique_ptr<CopySourceItem>> list() override {
        std::vector<std::unique_ptr<CopySourceItem>> items;
        items.reserve(node_.children.size());
        // The children are in a std::map, so items come in name order. Below the root, whose
        // location is empty, a child's location is just its name; deeper ones read "a/b".
        for (const auto& [name, child] : node_.children) {
            items.push_back(std::make_unique<MemorySourceItem>(
                *child, location_.empty() ? name : location_ + "/" + name));
        }
        return items;
    }

    CopySourceFile read(bool) override {
        // The producer runs on every read and its result is not kept in the node. The protection
        // depends on the bytes as well as the mode, so it is worked out before they are moved
        // away.
        if (node_.produce) {
            Bytes data = node_.produce();
            const uint32_t protection = protectionFromHostMode(node_.hostMode, data);
            return CopySourceFile(std::move(data), protection);
        }
        // The view points into the shared buffer, so the buffer's owner is passed along with it.
        return CopySourceFile(ByteView(*node_.data), node_.data,
                              protectionFromHostMode(node_.hostMode, *node_.data));
    }

private:
    const MemoryCopyTree::Node& node_;
    std::string location_;
};

} // namespace

MemoryCopyTree::MemoryCopyTree() {
    // Nodes start as files; without this nodeAt() would refuse to go below the root.
    root_.folder = true;
}

MemoryCopyTree::~MemoryCopyTree() = default;

MemoryCopyTree::Node& MemoryCopyTree::folderAt(const std::vector<std::string>& components, size_t count) {
    Node* folder = &root_;
    for (size_t i = 0; i < count; ++i) {
        // operator[] adds a null slot for a new name, which is how a missing folder is told from
        // an existing item.
        auto& slot = folder->children[components[i]];
        if (!slot) {
            slot = std::make_unique<Node>();
            slot->name = components[i];
            slot->folder = true;
        } else if (!slot->folder) {
            // Folders made by this call are empty, so a file can only be met before any has been
            // made, and the throw leaves the tree as it was. The error names the path up to the
            // file: "a/b" for {"a", "b", "c"} when "b" is the file.
            throw fs::filesystem_error("a file is in the way of the folder",
                                       fs::path(joinedComponents(components, i + 1)),
                                       std::make_error_code(std::errc::not_a_directory));
        }
        folder = slot.get();
    }
    return *folder;
}

void MemoryCopyTree::addFolder(const std::vector<std::string>& components) {
    // With no components this is the root, and nothing is made.
    folderAt(components, components.size());
}

MemoryCopyTree::Node& MemoryCopyTree::placeFile(const std::vector<std::string>& components,
                                                uint32_t hostMode) {
    // Refused first, because the parent's depth below is the size less one.
    if (components.empty()) {
        throw fs::filesystem_error("a file needs a name", std::make_error_code(std::errc::invalid_argument));
    }
    Node& folder = folderAt(components, components.size() - 1);
    auto& slot = folder.children[components.back()];
    if (slot && slot->folder) {
        throw fs::filesystem_error("a folder is in the way of the file",
                                   fs::path(joinedComponents(components, components.size())),
                                   std::make_error_code(std::errc::is_a_directory));
    }
    // A fresh node, not the old one reused, so no bytes or producer of a replaced file linger.
    slot = std::make_unique<Node>();
    slot->name = components.back();
    slot->hostMode = hostMode;
    return *slot;
}

void MemoryCopyTree::addFile(const std::vector<std::string>& components, Bytes data, uint32_t hostMode) {
    // Made before the node, so a failed allocation leaves no file without bytes.
    auto held = std::make_shared<const Bytes>(std::move(data));
    placeFile(components, hostMode).data = std::move(held);
}

void MemoryCopyTree::addFile(const std::vector<std::string>& components, Producer produce,
                             uint32_t hostMode) {
    // The producer is only stored here, so whatever it refers to must last until the copy's last
    // read.
    placeFile(components, hostMode).produce = std::move(produce);
}

void MemoryCopyTree::addFile(const std::vector<std::string>& components, std::shared_ptr<const Bytes> data,
                             uint32_t hostMode) {
    placeFile(components, hostMode).data = std::move(data);
}

const MemoryCopyTree::Node* MemoryCopyTree::find(const std::vector<std::string>& components) const {
    return nodeAt(root_, components, components.size());
}

std::unique_ptr<MemoryCopyTree::Node> MemoryCopyTree::detach(const std::vector<std::string>& components) {
    if (components.empty())
        return nullptr;
    Node* parent = nodeAt(root_, components, components.size() - 1);
    if (!parent || !parent->folder)
        return nullptr;
    const auto found = parent->children.find(components.back());
    if (found == parent->children.end())
        return nullptr;
    // Moved out before the erase, which would otherwise destroy the item with everything below it.
    // The slot has to go as well, since walks over the children expect no null ones.
    std::unique_ptr<Node> node = std::move(found->second);
    parent->children.erase(found);
    return node;
}

void MemoryCopyTree::attach(const std::vector<std::string>& components, std::unique_ptr<Node> node) {
    if (components.empty() || !node)
        throw fs::filesystem_error("an item needs a name", std::make_error_code(std::errc::invalid_argument));
    // Unlike addFile(), this makes no missing folders.
    Node* parent = nodeAt(root_, components, components.size() - 1);
    if (!parent || !parent->folder)
        throw fs::filesystem_error("no folder to put the item in",
                                   fs::path(joinedComponents(components, components.size())),
                                   std::make_error_code(std::errc::no_such_file_or_directory));
    // The name is held both in the node and as the key in its parent, and the two must agree. An
    // item detached as "x" and attached at {"b", "y"} becomes "y" in both. It is set here because
    // the node is moved away next.
    node->name = components.back();
    const auto [slot, placed] = parent->children.try_emplace(components.back(), std::move(node));
    if (!placed)
        throw fs::filesystem_error("something already stands where the item goes",
                                   fs::path(joinedComponents(components, components.size())),
                                   std::make_error_code(std::errc::file_exists));
}

bool MemoryCopyTree::replaceBytes(const std::vector<std::string>& components,
                                  std::shared_ptr<const Bytes> data) {
    Node* file = nodeAt(root_, components, components.size());
    if (!file || file->folder)
        return false;
    file->data = std::move(data);
    // A file with a producer is accepted too; the producer is cleared because reading would prefer
    // it to the new bytes. Other holders of the old buffer keep it unchanged.
    file->produce = nullptr;
    return true;
}

void MemoryCopyTree::forEachHeldFile(
    const std::function<void(const std::string& path, ByteView bytes)>& visit) const {
    // A std::function, so that the lambda can call itself for subfolders.
    std::function<void(const Node&, const std::string&)> walk = [&](const Node& folder,
                                                                    const std::string& path) {
        for (const auto& [name, child] : folder.children) {
            const std::string childPath = path.empty() ? name : path + "/" + name;
            if (child->folder) {
                walk(*child, childPath);
            } else if (!child->produce) {
                // Files with a producer are passed over, so none is run just for this walk.
                visit(childPath, *child->data);
            }
        }
    };
    walk(root_, "");
}

std::vector<std::pair<std::string, bool>> MemoryCopyTree::rootEntries() const {
    std::vector<std::pair<std::string, bool>> entries;
    for (const auto& [name, child] : root_.children) {
        entries.emplace_back(name, child->folder);
    }
    return entries;
}

std::unique_ptr<CopySourceItem> MemoryCopyTree::item(const std::vector<std::string>& components) const {
    const Node* node = find(components);
    if (!node)
        return nullptr;
    // For the root both name and location are empty.
    return std::make_unique<MemorySourceItem>(*node, joinedComponents(components, components.size()));
}

} // namespace DiskKit
