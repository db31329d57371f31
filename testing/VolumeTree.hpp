#pragma once

#include <map>
#include <string>

#include "diskkit/device/ByteFields.hpp"

namespace OrvaneTesting {

// A volume's whole tree: every folder as "<dir>", every file with its bytes, keyed by path.
// Crash tests compare such snapshots to tell the old state from the new one.
using VolumeTree = std::map<std::string, std::string>;

// `list(path)` gives entries with `name` and `isDirectory`; `read(path)` a file's bytes.
template <typename List, typename Read>
void collectVolumeTree(List& list, Read& read, const std::string& path, VolumeTree& tree) {
    for (const auto& e : list(path)) {
        const std::string child = path.empty() ? e.name : path + "/" + e.name;
        if (e.isDirectory) {
            tree[child] = "<dir>";
            collectVolumeTree(list, read, child, tree);
        } else {
            const DiskKit::Bytes data = read(child);
            tree[child] = std::string(data.begin(), data.end());
        }
    }
}

// The tree of any volume whose listing is `listEntries` (Amiga volumes) or `listDirectory` (FAT32).
template <typename Volume> VolumeTree volumeTree(Volume& volume) {
    auto list = [&](const std::string& path) {
        if constexpr (requires { volume.listEntries(path); })
            return volume.listEntries(path);
        else
            return volume.listDirectory(path);
    };
    auto read = [&](const std::string& path) { return volume.readFile(path); };
    VolumeTree tree;
    collectVolumeTree(list, read, "", tree);
    return tree;
}

} // namespace OrvaneTesting
