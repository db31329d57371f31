#include "buildkit/nativecore/MemoryStagedTree.hpp"

#include "diskkit/volume/HostExtraction.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>
#include <system_error>

#include "diskkit/device/FileDescriptor.hpp"
#include "diskkit/device/HostFileChange.hpp"
#include "diskkit/device/HostIO.hpp"
#include "diskkit/formats/TextEncoding.hpp"
#include "diskkit/volume/HostPathResolver.hpp"

namespace BuildKit {

namespace fs = std::filesystem;

using Node = DiskKit::MemoryCopyTree::Node;
using Components = std::vector<std::string>;

namespace {

Components parentOf(const Components& parts) {
    return Components(parts.begin(), parts.end() - (parts.empty() ? 0 : 1));
}

bool startsWith(const Components& path, const Components& prefix) {
    return path.size() > prefix.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

EntryKind kindOfNode(const Node* node) {
    if (!node)
        return EntryKind::none;
    return node->folder ? EntryKind::directory : EntryKind::file;
}

} // namespace

MemoryStagedTree::MemoryStagedTree() : tree_(std::make_shared<DiskKit::MemoryCopyTree>()) {}

uint64_t MemoryStagedTree::heldBytes() const {
    std::set<const DiskKit::Bytes*> seen;
    uint64_t total = 0;
    std::vector<const Node*> pending{tree_->find({})};
    while (!pending.empty()) {
        const Node* node = pending.back();
        pending.pop_back();
        for (const auto& [name, child] : node->children) {
            if (child->folder)
                pending.push_back(child.get());
            else if (child->data && seen.insert(child->data.get()).second)
                total += child->data->size();
        }
    }
    return total;
}

namespace {

// Whether `parts` lies in a folder of the tree: what ConfinedFolder::locate asks of every
// component but the last.
bool inFolder(const DiskKit::MemoryCopyTree& tree, const Components& parts) {
    const Node* parent = tree.find(parentOf(parts));
    return parent && parent->folder;
}

// Puts a file with `data` at `destination` in place of whatever stands there (a folder too);
// false for a path ConfinedFolder refuses, or the root.
bool place(DiskKit::MemoryCopyTree& tree, std::string_view destination,
           std::shared_ptr<const DiskKit::Bytes> data, uint32_t hostMode) {
    const auto parts = stagedPathComponents(destination);
    if (!parts || parts->empty() || !inFolder(tree, *parts))
        return false;
    tree.detach(*parts);
    tree.addFile(*parts, std::move(data), hostMode);
    return true;
}

} // namespace

EntryKind MemoryStagedTree::kind(std::string_view relative) const {
    const auto parts = stagedPathComponents(relative);
    return parts ? kindOfNode(tree_->find(*parts)) : EntryKind::none;
}

bool MemoryStagedTree::remove(std::string_view relative) const {
    const auto parts = stagedPathComponents(relative);
    if (!parts || parts->empty() || !inFolder(*tree_, *parts))
        return false;
    // Nothing there is nothing left there, as the host removal answers.
    tree_->detach(*parts);
    return true;
}

bool MemoryStagedTree::makeDirectories(std::string_view relative) const {
    const auto parts = stagedPathComponents(relative);
    if (!parts)
        return false;
    Components path;
    for (const auto& part : *parts) {
        path.push_back(part);
        const Node* existing = tree_->find(path);
        if (existing && !existing->folder)
            return false;
        if (!existing)
            tree_->addFolder(path);
    }
    return true;
}

bool MemoryStagedTree::copyFile(const StagedTree& tree, std::string_view source,
                                std::string_view destination) const {
    const auto* memory = dynamic_cast<const MemoryStagedTree*>(&tree);
    if (!memory) {
        const auto bytes = tree.readFile(source);
        return bytes && writeFile(destination, *bytes);
    }
    const auto parts = stagedPathComponents(source);
    const Node* file = parts ? memory->tree_->find(*parts) : nullptr;
    if (!file || file->folder)
        return false;
    // Taken before the destination goes, which may be the source or hold it.
    auto data = file->data;
    // The bits a host copy gives: the source's, and always readable and writable by the owner.
    return place(*tree_, destination, std::move(data), (file->hostMode & 0777) | 0600);
}

bool MemoryStagedTree::copyHostFile(const fs::path& source, std::string_view destination) const {
    // Without blocking, so a FIFO planted in the assets is refused rather than waited on.
    DiskKit::FileDescriptor input(DiskKit::HostIO::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (input.get() < 0) {
        if (nothingUsableToOpen(errno))
            return false;
        throw fs::filesystem_error("cannot open", source, std::error_code(errno, std::generic_category()));
    }
    struct stat st {};
    if (::fstat(input.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    const auto parts = stagedPathComponents(destination);
    if (!parts || parts->empty() || !inFolder(*tree_, *parts))
        return false;
    DiskKit::Bytes bytes;
    bytes.reserve(size_t(st.st_size));
    uint8_t buffer[65536];
    while (true) {
        const ssize_t n = DiskKit::HostIO::read(input.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw fs::filesystem_error("cannot read", source,
                                       std::error_code(errno, std::generic_category()));
        if (n == 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    DiskKit::requireUnchangedSinceOpen(input.get(), st, bytes.size(), source.string());
    // Whatever stood at the destination goes only now, so a failed read leaves it as it was.
    return place(*tree_, destination, std::make_shared<const DiskKit::Bytes>(std::move(bytes)),
                 (st.st_mode & 0777) | 0600);
}

bool MemoryStagedTree::move(std::string_view source, std::string_view destination) const {
    const auto from = stagedPathComponents(source);
    const auto to = stagedPathComponents(destination);
    if (!from || !to || from->empty() || to->empty() || !tree_->find(*from) || !inFolder(*tree_, *to) ||
        tree_->find(*to))
        return false;
    // A folder cannot go inside itself: the host's rename refuses that too.
    if (startsWith(*to, *from))
        return false;
    tree_->attach(*to, tree_->detach(*from));
    return true;
}

bool MemoryStagedTree::moveFrom(const StagedTree& tree, std::string_view source,
                                std::string_view destination) const {
    const auto* memory = dynamic_cast<const MemoryStagedTree*>(&tree);
    if (!memory)
        throw std::system_error(std::make_error_code(std::errc::cross_device_link), "move between trees");
    const auto from = stagedPathComponents(source);
    const auto to = stagedPathComponents(destination);
    if (!from || !to || from->empty() || to->empty() || !memory->tree_->find(*from) ||
        !inFolder(*tree_, *to) || tree_->find(*to))
        return false;
    // Within one tree, as the host's rename: a folder moved into itself is an error, not a refusal.
    if (memory->tree_ == tree_ && startsWith(*to, *from))
        throw std::system_error(std::make_error_code(std::errc::invalid_argument),
                                "cannot move " + std::string(source) + " into itself");
    tree_->attach(*to, memory->tree_->detach(*from));
    return true;
}

bool MemoryStagedTree::writeFile(std::string_view relative, DiskKit::ByteView data) const {
    // Made before anything goes, so a failed allocation leaves the old entry.
    auto bytes = std::make_shared<const DiskKit::Bytes>(data.begin(), data.end());
    return place(*tree_, relative, std::move(bytes), 0644);
}

std::optional<DiskKit::Bytes> MemoryStagedTree::readFile(std::string_view relative) const {
    const auto parts = stagedPathComponents(relative);
    const Node* file = parts ? tree_->find(*parts) : nullptr;
    if (!file || file->folder)
        return std::nullopt;
    return *file->data;
}

bool MemoryStagedTree::copyOut(std::string_view relative, const fs::path& destination) const {
    const auto parts = stagedPathComponents(relative);
    const Node* file = parts ? tree_->find(*parts) : nullptr;
    if (!file || file->folder)
        return false;
    DiskKit::writeHostFile(destination, *file->data);
    fs::permissions(destination, fs::perms(file->hostMode & 07777));
    return true;
}

bool MemoryStagedTree::replaceBytes(std::string_view relative, DiskKit::ByteView data) const {
    const auto parts = stagedPathComponents(relative);
    if (!parts || kindOfNode(tree_->find(*parts)) != EntryKind::file)
        return false;
    return tree_->replaceBytes(*parts, std::make_shared<const DiskKit::Bytes>(data.begin(), data.end()));
}

std::vector<StagedTree::Entry> MemoryStagedTree::list(std::string_view relative) const {
    std::vector<Entry> entries;
    const auto parts = stagedPathComponents(relative);
    const Node* folder = parts ? tree_->find(*parts) : nullptr;
    if (!folder || !folder->folder)
        return entries;
    entries.reserve(folder->children.size());
    for (const auto& [name, child] : folder->children)
        entries.push_back({name, kindOfNode(child.get())});
    // Stable: names fileNameLess holds equal stay in byte order, one order on every run (the host
    // gives them in the order of its folder).
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return fileNameLess(a.name, b.name); });
    return entries;
}

std::string MemoryStagedTree::resolveName(std::string_view folder, const std::string& name,
                                          DiskKit::HostNameCache& names) const {
    const auto parts = stagedPathComponents(folder);
    if (!parts || (!parts->empty() && !inFolder(*tree_, *parts)))
        return name;
    // One key per folder, as the host keys its folders by their normal path, so "a//b" and "a/b"
    // share one listing. The NUL that leads it is in no host path, and the tree's address keeps
    // two trees apart in one cache.
    std::string key(1, '\0');
    key += std::to_string(reinterpret_cast<uintptr_t>(tree_.get()));
    for (const auto& part : *parts)
        key += "/" + part;
    auto found = names.namesByDirectory.find(key);
    if (found == names.namesByDirectory.end()) {
        // A folder that is not there lists as empty, as on the host; the first of names that
        // differ only in case is the first in listing order.
        std::map<std::string, std::string> listed;
        for (const auto& entry : list(folder))
            listed.emplace(DiskKit::lowercasedText(entry.name), entry.name);
        found = names.namesByDirectory.emplace(std::move(key), std::move(listed)).first;
    }
    return DiskKit::HostPathResolver::resolveName(name, found->second);
}

} // namespace BuildKit
