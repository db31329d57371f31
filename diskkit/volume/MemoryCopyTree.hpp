#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "diskkit/device/ByteFields.hpp"
#include "diskkit/volume/CopySource.hpp"

namespace DiskKit {

// Folders and files held in memory, copied onto a volume as a host folder with the same names,
// bytes and permission bits would be: an unpacked archive goes onto the volume without first
// becoming thousands of host files.
class MemoryCopyTree {
public:
    // Produces a file's bytes when the copy reaches it, for content that is not held.
    using Producer = std::function<Bytes()>;
    struct Node;

    MemoryCopyTree();
    ~MemoryCopyTree();
    MemoryCopyTree(const MemoryCopyTree&) = delete;
    MemoryCopyTree& operator=(const MemoryCopyTree&) = delete;

    // `components` are plain names (no "", "." or ".."). Missing folders on the way are made.
    // A file replaces a file of the same name; a file standing where a folder is needed, or a
    // folder where the file goes, is std::filesystem::filesystem_error (as on the host).
    void addFolder(const std::vector<std::string>& components);
    // `hostMode`: the permission bits the file would have on the host.
    void addFile(const std::vector<std::string>& components, Bytes data, uint32_t hostMode = 0644);
    // The same, with bytes made only when the copy reads the file.
    void addFile(const std::vector<std::string>& components, Producer produce, uint32_t hostMode = 0644);
    // The same with bytes that other files (of this tree or another) may hold too: a copy inside
    // the tree costs no second buffer.
    void addFile(const std::vector<std::string>& components, std::shared_ptr<const Bytes> data,
                 uint32_t hostMode = 0644);

    // The item at `components` (the root for none), or null when nothing stands there; a file on
    // the way is nothing there. The exact name is looked up, as on a host that tells case apart.
    const Node* find(const std::vector<std::string>& components) const;
    // Takes the item at `components` out of the tree, with all a folder holds, for attach(); null
    // when nothing stands there. The root stays.
    std::unique_ptr<Node> detach(const std::vector<std::string>& components);
    // Puts an item taken out of this tree or another at `components`, under its last name, without
    // touching its bytes. The folder it goes into must exist and hold nothing of that name:
    // otherwise std::filesystem::filesystem_error, and the item is dropped.
    void attach(const std::vector<std::string>& components, std::unique_ptr<Node> node);
    // New bytes for the held file at `components`, which keeps its name and permission bits;
    // false when no such file stands there.
    bool replaceBytes(const std::vector<std::string>& components, std::shared_ptr<const Bytes> data);

    // Every file whose bytes the tree holds, with its "/"-joined path, in path order. Only reads
    // the tree, so it may run beside a copy from it.
    void forEachHeldFile(const std::function<void(const std::string& path, ByteView bytes)>& visit) const;

    // The names directly in the root, in name order, and whether each is a folder.
    std::vector<std::pair<std::string, bool>> rootEntries() const;

    // The root folder, or the item at `components`, as a copy source; none when there is no such
    // item. The tree must outlive what is copied from it.
    std::unique_ptr<CopySourceItem> item(const std::vector<std::string>& components = {}) const;

    struct Node {
        std::string name;
        bool folder = false;
        // Shared with the volumes a copy reaches, so they may keep the bytes until written without
        // copying them, even past the tree's own end, and with other files of the same bytes. A
        // buffer is never changed once placed: new bytes come in a buffer of their own.
        std::shared_ptr<const Bytes> data;
        Producer produce;
        uint32_t hostMode = 0;
        std::map<std::string, std::unique_ptr<Node>> children;
    };

private:
    Node& placeFile(const std::vector<std::string>& components, uint32_t hostMode);
    Node& folderAt(const std::vector<std::string>& components, size_t count);

    Node root_;
};

} // namespace DiskKit
