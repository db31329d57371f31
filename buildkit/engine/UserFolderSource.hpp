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
#include "buildkit/nativecore/BuildOwnFiles.hpp"
#include "diskkit/volume/CopySource.hpp"

namespace BuildKit {

// Which items of a user's folder a copy onto a volume takes, looked at where they are: clutter is
// left out without a word; the build's own files (BuildOwnFiles: its image, working and lock
// files, configurations, unfinished images and staging folders) are passed over, as no part of the
// user's content; links (never followed: one could lead out of the folder or round it), what is
// neither file nor folder and what cannot be read are left out with the reason.
class UserFolderFilter {
public:
    // `own` (which outlives the filter): none for a folder that cannot hold the build's files.
    UserFolderFilter(const HostClutter& clutter, const BuildOwnFiles* own);

    struct Look {
        enum class Verdict { file, folder, clutter, own, leftOut };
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
    const BuildOwnFiles* own_;
};

// Told of each item the filter leaves out with a reason: where it is on the host, why, and whether
// it was because it could not be read.
using LeftOutReport =
    std::function<void(const std::string& location, const std::string& reason, bool unreadable)>;
// Told where each of the build's own files the filter passes over is.
using PassedOverReport = std::function<void(const std::string& location)>;

// `source` (a host folder) with only the items below it that `filter` (which outlives the source)
// takes. A folder below it that cannot be listed is left out with a reason and copied empty; the
// top folder that cannot be listed fails the copy.
std::unique_ptr<DiskKit::CopySourceItem> filteredCopySource(std::unique_ptr<DiskKit::CopySourceItem> source,
                                                            const UserFolderFilter& filter,
                                                            LeftOutReport leftOut,
                                                            PassedOverReport passedOver = {});

} // namespace BuildKit
