#pragma once

// Helpers shared by the FFS/OFS tests: tree comparison between host folders and volumes (the
// bitmap-consistency check is testing/FfsBitmapCheck.hpp).

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/device/ByteFields.hpp"
#include "diskkit/device/Checksums.hpp"
#include "testing/FfsBitmapCheck.hpp"
#include "testing/TempFiles.hpp"

namespace FfsTestSupport {

using DiskKit::Bytes;

// Every regular file and folder below `root`, as relative path -> content (folders: "<dir>").
inline std::map<std::string, std::string> hostTree(const std::filesystem::path& root,
                                                   const std::set<std::string>& skipExtensions = {}) {
    std::map<std::string, std::string> tree;
    for (auto it = std::filesystem::recursive_directory_iterator(root);
         it != std::filesystem::recursive_directory_iterator(); ++it) {
        const auto relative = std::filesystem::relative(it->path(), root).string();
        if (skipExtensions.count(it->path().extension().string())) {
            continue;
        }
        if (it->is_directory()) {
            tree[relative] = "<dir>";
        } else {
            const Bytes data = OrvaneTesting::readFile(it->path());
            tree[relative] = std::string(data.begin(), data.end());
        }
    }
    return tree;
}

} // namespace FfsTestSupport
