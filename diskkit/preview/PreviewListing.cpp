/*
 * Renders a finished listing as text and walks its node trees with explicit stacks, so depth costs
 * heap and not call stack. Both renderings share the line that heads a volume; one then prints the
 * whole tree, the other only its first level.
 */
#include "diskkit/preview/PreviewListing.hpp"

#include <utility>

#include "diskkit/formats/ByteCountText.hpp"

namespace DiskKit {

PreviewListing::Node::~Node() {
    // Move grandchildren out level by level so that destroying a deep chain never recurses deeply.
    std::vector<Node> pending = std::move(children);
    while (!pending.empty()) {
        Node node = std::move(pending.back());
        pending.pop_back();
        for (auto& child : node.children)
            pending.push_back(std::move(child));
        // The children left here are moved-from shells. With them gone, the destructor that runs
        // for `node` at the end of this pass has nothing to walk.
        node.children.clear();
    }
}

int64_t countNodes(const std::vector<PreviewListing::Node>& nodes) {
    int64_t count = 0;
    std::vector<const std::vector<PreviewListing::Node>*> stack{&nodes};
    while (!stack.empty()) {
        const auto* list = stack.back();
        stack.pop_back();
        // A list is counted whole when popped: a folder holding two files, beside one loose file,
        // adds 2 and then 2, giving 4.
        count += int64_t(list->size());
        for (const auto& n : *list) {
            if (!n.children.empty())
                stack.push_back(&n.children);
        }
    }
    return count;
}

namespace {

std::string volumeHead(const PreviewListing::Volume& v) {
    std::string line = v.name + "  [" + v.kind + "]";
    if (v.note)
        line += "  \u2014 " + *v.note;
    return line + "\n";
}

void appendTree(std::string& out, const std::vector<PreviewListing::Node>& roots) {
    // Explicit stack of (node, level) in pre-order.
    std::vector<std::pair<const PreviewListing::Node*, size_t>> stack;
    // Reversed because the stack pops its last entry first: roots A, B are pushed as B, A and come
    // off as A, B.
    for (auto it = roots.rbegin(); it != roots.rend(); ++it)
        stack.emplace_back(&*it, 1);
    while (!stack.empty()) {
        auto [node, level] = stack.back();
        stack.pop_back();
        const std::string indent(level * 4, ' ');
        if (node->isDirectory) {
            out += indent + node->name + "/\n";
            for (auto it = node->children.rbegin(); it != node->children.rend(); ++it)
                stack.emplace_back(&*it, level + 1);
        } else {
            out += indent + node->name + "  (" + byteCountText(node->size) + ")\n";
        }
    }
}

} // namespace

std::string PreviewListing::plainText() const {
    std::string out;
    for (const auto& v : volumes) {
        out += "\U0001F4C1 " + volumeHead(v);
        appendTree(out, v.root);
        out += "\n";
    }
    if (truncated)
        out += "\u2026 listing truncated \u2026\n";
    // Reached only without volumes and without truncation, since a volume with no nodes still
    // prints its head.
    return out.empty() ? "(empty)" : out;
}

std::string PreviewListing::summaryText() const {
    std::string out;
    for (const auto& v : volumes) {
        out += volumeHead(v);
        // Two passes put folders ahead of files even where the stored order mixes them, as in
        // archive trees. The item count covers direct children only.
        for (const auto& n : v.root) {
            if (!n.isDirectory)
                continue;
            out += "    " + n.name + "/";
            if (!n.children.empty())
                out += "   (" + std::to_string(n.children.size()) + " items)";
            out += "\n";
        }
        for (const auto& n : v.root) {
            if (!n.isDirectory)
                out += "    " + n.name + "   (" + byteCountText(n.size) + ")\n";
        }
        if (v.root.empty())
            out += "    (empty)\n";
        out += "\n";
    }
    return out + "Open in Orvane\u2019s Disk Browser to explore further.";
}

} // namespace DiskKit
