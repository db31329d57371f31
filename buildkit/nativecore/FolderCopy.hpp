#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "buildkit/model/NameLists.hpp"
#include "buildkit/nativecore/NativeBuildEngine.hpp"

namespace BuildKit {

class BuildOutcome;

// What a folder copy put onto a volume, and each item it could not or gave another name.
struct FolderCopy {
    struct NotCopied {
        // On the host, under the name the user knows.
        std::filesystem::path item;
        std::string reason;
        // The files it is or held.
        int64_t files = 1;
        bool operator==(const NotCopied&) const = default;
    };
    struct Renamed {
        // On the host, under the name the user knows.
        std::filesystem::path item;
        // Its name on the volume.
        std::string amigaName;
        bool operator==(const Renamed&) const = default;
    };
    // The items of one reason, told once with a few of their names.
    struct ReasonGroup {
        std::string reason;
        int64_t files = 0;
        std::vector<std::string> items;
    };

    // The host folder copied: items are named relative to it.
    std::filesystem::path folder;
    int64_t files = 0;
    int64_t bytes = 0;
    std::vector<NotCopied> notCopied;
    std::vector<Renamed> renamed;

    int64_t filesNotCopied() const;
    // The items not copied by the reason without the item's name in it ("invalid name 'a:b':
    // contains ':'" and "invalid name 'c:d': contains ':'" are one reason), in the order first met.
    std::vector<ReasonGroup> notCopiedGroups() const;
    // The same for the build's account, a reason each with the first few items it names:
    // "invalid name: contains ':': a:b, c:d and 98 more" with its count of files.
    std::vector<std::pair<std::string, int64_t>> notCopiedByReason() const;
    // An item as the user knows it: relative to the copied folder when it lies below it.
    std::string shown(const std::filesystem::path& item) const;
};

// The regular files that `item` is or holds and their bytes, as a copy of it reads them: through
// links when `followLinks`, else a link is no file. What cannot be read counts as nothing.
std::pair<int64_t, int64_t> hostFilesBelow(const std::filesystem::path& item, bool followLinks);

// The line of one item the copy gave another name on the volume.
std::string renamedLine(const std::string& shownItem, const std::string& amigaName,
                        const std::string& partition);

// The end of one folder copy, said alike for every folder a build copies: one line with the
// files copied, those renamed and those not copied (each of them was warned of as it happened),
// and the copy in the build's account when it keeps one. `what` is the folder as the user knows it
// ("Transfer folder"), `destination` where it went ("DH1:Transfer/").
void tellFolderCopy(const FolderCopy& copy, const std::string& what, const std::string& destination,
                    const BuildLog& log, BuildOutcome* outcome);

} // namespace BuildKit
