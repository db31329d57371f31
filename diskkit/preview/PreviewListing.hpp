#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace DiskKit {

// The tree of files a container holds, volume by volume, as a preview shows it.
struct PreviewListing {
    struct Node {
        std::string name;
        bool isDirectory = false;
        int64_t size = 0;
        std::vector<Node> children;

        // Frees deep trees without recursing once per level.
        ~Node();
        Node() = default;
        Node(std::string n, bool dir, int64_t s, std::vector<Node> c = {})
            : name(std::move(n)), isDirectory(dir), size(s), children(std::move(c)) {}
        Node(const Node&) = default;
        Node(Node&&) noexcept = default;
        Node& operator=(const Node&) = default;
        Node& operator=(Node&&) noexcept = default;
        bool operator==(const Node&) const = default;
    };

    struct Volume {
        std::string name;
        std::string kind;
        std::vector<Node> root;
        std::optional<std::string> note;
        int64_t sizeBytes = 0;
        bool bootable = false;
        std::optional<std::string> volumeName;
        std::optional<int64_t> freeBytes;

        bool operator==(const Volume&) const = default;
    };

    std::string title;
    std::vector<Volume> volumes;
    bool truncated = false;

    // The whole tree indented by depth.
    std::string plainText() const;
    // Each volume's first level and a pointer to the file manager.
    std::string summaryText() const;

    bool operator==(const PreviewListing&) const = default;
};

// Number of nodes at all depths, counted without recursion.
int64_t countNodes(const std::vector<PreviewListing::Node>& nodes);

} // namespace DiskKit
