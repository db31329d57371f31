#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "buildkit/engine/HostClutter.hpp"
#include "diskkit/volume/CopySource.hpp"

namespace BuildKit {

// Which items of a user's folder a copy onto a volume takes, looked at where they are: clutter is
// left out without a word; links (never followed: one could lead out of the folder or round it),
// what is neither file nor folder, what cannot be read and the build's own image or staging
// folder are left out with the reason.
class UserFolderFilter {
public:
    UserFolderFilter(const HostClutter& clutter, const std::vector<std::filesystem::path>& skipped);

    struct Look {
        enum class Verdict { file, folder, clutter, leftOut };
        Verdict verdict = Verdict::leftOut;
        std::string reason;
        // Left out because it could not be read, not by choice.
        bool unreadable = false;
        int64_t size = 0;
    };
    Look look(const std::string& path, const std::string& name) const;

    // The files the copy takes of `item` (a file or a folder, itself taken) and their bytes.
    std::pair<int64_t, int64_t> filesBelow(const std::filesystem::path& item) const;

private:
    const HostClutter& clutter_;
    std::vector<std::pair<dev_t, ino_t>> skipped_;
};

// Told of each item the filter leaves out with a reason: where it is on the host, why, and whether
// it was because it could not be read.
using LeftOutReport =
    std::function<void(const std::string& location, const std::string& reason, bool unreadable)>;

// `source` (a host folder) with only the items below it that `filter` (which outlives the source)
// takes. A folder below it that cannot be listed is left out with a reason and copied empty; the
// top folder that cannot be listed fails the copy.
std::unique_ptr<DiskKit::CopySourceItem> filteredCopySource(std::unique_ptr<DiskKit::CopySourceItem> source,
                                                            const UserFolderFilter& filter,
                                                            LeftOutReport leftOut);

} // namespace BuildKit
