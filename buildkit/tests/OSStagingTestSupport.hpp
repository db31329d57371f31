#pragma once

// Shared by the OS staging tests: host trees written from a table, CD images made by the real
// mastering tools, and the stand-in install set.

#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "buildkit/nativecore/StagedTree.hpp"
#include "buildkit/tests/NativeCoreTestSupport.hpp"
#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"
#include "testing/TreeListing.hpp"

namespace OSStagingTestSupport {

namespace fs = std::filesystem;
using NativeCoreTestSupport::Logged;

// The staged tree laid out afresh in the host folder `folder`, bytes and permission bits as the
// tree holds them, for a test to look at it with the host's tools.
inline fs::path onHost(const BuildKit::StagedTree& tree, const fs::path& folder) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    tree.walk("", [&](const std::string& path, BuildKit::EntryKind kind) {
        if (kind == BuildKit::EntryKind::directory)
            fs::create_directories(folder / path);
        else if (kind == BuildKit::EntryKind::file && !tree.copyOut(path, folder / path))
            throw std::runtime_error("cannot lay out " + path);
        return BuildKit::StagedTree::Walk::descend;
    });
    return folder;
}

// Writes the file into the staged tree, making the folders on its way.
inline void writeStaged(const BuildKit::StagedTree& tree, const std::string& path, const std::string& text) {
    if (!tree.makeDirectories(BuildKit::relativeParent(path)) ||
        !tree.writeFile(path, DiskKit::ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size())))
        throw std::runtime_error("cannot stage " + path);
}

// Writes each path with its text; a path ending in "/" is an empty folder.
inline void writeTree(const fs::path& root, const std::map<std::string, std::string>& files) {
    for (const auto& [path, text] : files) {
        if (!path.empty() && path.back() == '/')
            fs::create_directories(root / path);
        else
            OrvaneTesting::writeText(root / path, text);
    }
}

inline DiskKit::Bytes bytesOf(const std::string& text) {
    return DiskKit::Bytes(text.begin(), text.end());
}

inline std::string readText(const fs::path& path) {
    const auto bytes = OrvaneTesting::readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

enum class Mastering { genisoimage, xorriso };

// A CD image of the host tree, by the real tool.
inline fs::path makeIso(const fs::path& tree, const fs::path& iso, Mastering tool = Mastering::genisoimage) {
    OrvaneTesting::ToolResult result;
    if (tool == Mastering::genisoimage)
        result = OrvaneTesting::runTool(
            {"genisoimage", "-quiet", "-R", "-J", "-o", iso.string(), tree.string()}, "genisoimage");
    else
        result = OrvaneTesting::runTool(
            {"xorriso", "-as", "mkisofs", "-quiet", "-J", "-joliet-long", "-o", iso.string(), tree.string()},
            "xorriso");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return iso;
}

// The listing of a tree without the UAE sidecars our extractions may add.
inline std::map<std::string, std::string> listing(const fs::path& root) {
    auto all = OrvaneTesting::treeListing(root);
    std::erase_if(all, [](const auto& row) { return row.first.ends_with(".uaem"); });
    return all;
}

} // namespace OSStagingTestSupport
