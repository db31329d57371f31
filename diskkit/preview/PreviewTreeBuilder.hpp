#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "diskkit/preview/PreviewListing.hpp"

namespace DiskKit {

// One entry waiting to become a listing node; `source` says where its children come from (an
// index into an archive's directory pool, a path on a volume).
template <class Source> struct PreviewTreeItem {
    std::string name;
    bool isDirectory = false;
    int64_t size = 0;
    Source source{};
};

// Orders entries by name without regard to case, as a file browser shows them (optionally
// directories first); entries whose names compare equal keep their order.
// Returns the indices of `names` in that order; `isDirectory` is only read with directoriesFirst.
std::vector<size_t> previewNameOrder(const std::vector<std::string_view>& names,
                                     const std::vector<bool>& isDirectory, bool directoriesFirst);

template <class Source>
void sortPreviewItems(std::vector<PreviewTreeItem<Source>>& items, bool directoriesFirst) {
    std::vector<std::string_view> names;
    std::vector<bool> isDirectory;
    names.reserve(items.size());
    for (const auto& item : items) {
        names.push_back(item.name);
        isDirectory.push_back(item.isDirectory);
    }
    const std::vector<size_t> order = previewNameOrder(names, isDirectory, directoriesFirst);
    std::vector<PreviewTreeItem<Source>> sorted;
    sorted.reserve(items.size());
    for (size_t index : order)
        sorted.push_back(std::move(items[index]));
    items = std::move(sorted);
}

// Turns items into nodes in pre-order, spending one unit of `budget` per node before its
// children are asked for; nothing is added once the budget is spent. `childrenOf(item, depth)`
// gives the children of a directory item at `depth` (the root items are at depth 0), already in
// order, or nothing to leave it empty. An explicit stack keeps deep trees off the call stack.
template <class Source, class ChildrenOf>
std::vector<PreviewListing::Node> buildPreviewTree(std::vector<PreviewTreeItem<Source>> rootItems,
                                                   ChildrenOf&& childrenOf, int64_t& budget) {
    struct Frame {
        std::vector<PreviewListing::Node>* out;
        std::vector<PreviewTreeItem<Source>> items;
        int64_t depth = 0;
        size_t next = 0;
    };
    std::vector<PreviewListing::Node> roots;
    // Each frame fills one children vector, reserved up front so that no vector a frame points
    // into ever moves; never for more nodes than the budget still allows.
    const auto room = [&budget](size_t count) {
        return std::min(count, size_t(std::max<int64_t>(budget, 0)));
    };
    roots.reserve(room(rootItems.size()));
    std::vector<Frame> stack;
    stack.push_back({&roots, std::move(rootItems), 0});
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next >= frame.items.size() || budget <= 0) {
            stack.pop_back();
            continue;
        }
        PreviewTreeItem<Source>& item = frame.items[frame.next++];
        --budget;
        frame.out->emplace_back(item.name, item.isDirectory, item.size);
        if (!item.isDirectory || budget <= 0)
            continue;
        std::vector<PreviewTreeItem<Source>> children = childrenOf(item, frame.depth);
        if (children.empty())
            continue;
        std::vector<PreviewListing::Node>* out = &frame.out->back().children;
        const int64_t depth = frame.depth + 1;
        out->reserve(room(children.size()));
        stack.push_back({out, std::move(children), depth});
    }
    return roots;
}

} // namespace DiskKit
