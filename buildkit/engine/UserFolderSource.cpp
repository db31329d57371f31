/*
 * Sorts the items of a user's folder into those a copy takes and those it leaves out, and adds up
 * what would be taken. look() judges one item; filesBelow() calls it to count, and FilteredItem
 * calls it on the children of each folder the copy lists, so the figure and the copy follow the
 * same rules. filteredCopySource() wraps the top item, and each listing wraps the children it
 * keeps, all sharing one filter and one pair of reports.
 */
#include "buildkit/engine/UserFolderSource.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

#include "buildkit/model/Localization.hpp"
#include "diskkit/device/HostFolderListing.hpp"
#include "diskkit/volume/ForwardingCopySource.hpp"

namespace BuildKit {

namespace fs = std::filesystem;
using DiskKit::CopySourceItem;

// `own` may be null; look() then never answers with the verdict for the build's own items.
UserFolderFilter::UserFolderFilter(const HostClutter& clutter, const BuildOwnFiles* own)
    : clutter_(clutter), own_(own) {}

// The order of the tests decides what gets reported. Clutter comes first, so it is dropped
// silently even when it cannot be read, and the build's own items come before the tests that give
// a reason. lstat does not follow links, so a link is judged as a link and not as what it leads
// to.
UserFolderFilter::Look UserFolderFilter::look(const std::string& path, const std::string& name) const {
    using Verdict = Look::Verdict;
    struct stat info {};
    const bool known = ::lstat(path.c_str(), &info) == 0;
    if (clutter_.matches(name, known && S_ISDIR(info.st_mode)))
        return {Verdict::clutter, {}, false, 0};
    // The build's own items are told by what they are, also through a link that leads to one.
    if (own_ && (known ? own_->contains(path, info) : own_->contains(path)))
        return {Verdict::own, {}, false, 0};
    if (!known)
        return {Verdict::leftOut, localized("it cannot be read"), true, 0};
    if (S_ISLNK(info.st_mode))
        return {Verdict::leftOut, localized("symbolic links are not followed"), false, 0};
    if (S_ISDIR(info.st_mode))
        return {Verdict::folder, {}, false, 0};
    if (!S_ISREG(info.st_mode))
        return {Verdict::leftOut, localized("it is not a file or folder"), false, 0};
    // Asked before the copy meets it, so a file the volume would never get is named as unreadable
    // and counted as nothing.
    if (::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) != 0)
        return {Verdict::leftOut, localized("it cannot be read"), true, 0};
    return {Verdict::file, {}, false, static_cast<int64_t>(info.st_size)};
}

// Returns the number of files and their bytes. A folder with a 100-byte file, a ".DS_Store" and a
// subfolder holding a 50-byte file gives {2, 150}. The item itself is not put through look(), only
// what lies below it; a link or a missing item gives {0, 0}.
std::pair<int64_t, int64_t> UserFolderFilter::filesBelow(const fs::path& item) const {
    struct stat info {};
    if (::lstat(item.c_str(), &info) != 0)
        return {0, 0};
    if (S_ISREG(info.st_mode))
        return {1, static_cast<int64_t>(info.st_size)};
    if (!S_ISDIR(info.st_mode))
        return {0, 0};
    int64_t files = 0, bytes = 0;
    // Folders still to be read wait on this list instead of in recursive calls, so a deep tree
    // does not use up the stack. Links are never put on it, so they cannot lead the walk in a
    // circle.
    std::vector<fs::path> folders{item};
    while (!folders.empty()) {
        const fs::path folder = std::move(folders.back());
        folders.pop_back();
        std::vector<DiskKit::HostFolderEntry> entries;
        try {
            entries = DiskKit::listHostFolder(folder.string());
        } catch (const std::system_error&) {
            continue; // named when the copy meets it
        }
        for (const auto& entry : entries) {
            const fs::path path = folder / entry.name;
            const Look seen = look(path.string(), entry.name);
            if (seen.verdict == Look::Verdict::folder) {
                folders.push_back(path);
            } else if (seen.verdict == Look::Verdict::file) {
                ++files;
                bytes += seen.size;
            }
        }
    }
    return {files, bytes};
}

namespace {

struct FilterShared {
    // Held by reference, so the filter must outlive the copy source and every item listed from it.
    // The reports are owned here and live as long as the last item.
    const UserFolderFilter& filter;
    LeftOutReport leftOut;
    PassedOverReport passedOver;
};

class FilteredItem : public DiskKit::ForwardingCopySourceItem {
public:
    FilteredItem(std::unique_ptr<CopySourceItem> inner, std::shared_ptr<FilterShared> shared, bool top)
        : ForwardingCopySourceItem(std::move(inner)), shared_(std::move(shared)), top_(top) {}

    std::vector<std::unique_ptr<CopySourceItem>> list() override {
        std::vector<std::unique_ptr<CopySourceItem>> children;
        try {
            children = inner().list();
        } catch (const std::system_error&) {
            // An unreadable top folder means there is nothing to copy, so the error goes to the
            // caller. Further down, the folder is reported and treated as empty, and the rest of
            // the copy goes on.
            if (top_)
                throw;
            report(location(), localized("the folder cannot be read"), true);
            return {};
        }
        std::vector<std::unique_ptr<CopySourceItem>> taken;
        taken.reserve(children.size());
        for (auto& child : children) {
            const UserFolderFilter::Look seen = shared_->filter.look(child->location(), child->name());
            switch (seen.verdict) {
            case UserFolderFilter::Look::Verdict::file:
            case UserFolderFilter::Look::Verdict::folder:
                // Wrapping the child carries the filter to the next level; handed on bare, a
                // subfolder would list its contents unfiltered. With false for `top`, its own read
                // errors are reported, not thrown.
                taken.push_back(std::make_unique<FilteredItem>(std::move(child), shared_, false));
                break;
            case UserFolderFilter::Look::Verdict::leftOut:
                report(child->location(), seen.reason, seen.unreadable);
                break;
            case UserFolderFilter::Look::Verdict::own:
                if (shared_->passedOver)
                    shared_->passedOver(child->location());
                break;
            case UserFolderFilter::Look::Verdict::clutter:
                break;
            }
        }
        return taken;
    }

private:
    // A caller may pass an empty report; the item is then left out without a word.
    void report(const std::string& location, const std::string& reason, bool unreadable) const {
        if (shared_->leftOut)
            shared_->leftOut(location, reason, unreadable);
    }

    std::shared_ptr<FilterShared> shared_;
    bool top_;
};

} // namespace

std::unique_ptr<CopySourceItem> filteredCopySource(std::unique_ptr<CopySourceItem> source,
                                                   const UserFolderFilter& filter, LeftOutReport leftOut,
                                                   PassedOverReport passedOver) {
    auto shared =
        std::make_shared<FilterShared>(FilterShared{filter, std::move(leftOut), std::move(passedOver)});
    return std::make_unique<FilteredItem>(std::move(source), std::move(shared), true);
}

} // namespace BuildKit
