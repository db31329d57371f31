#include <algorithm>
#include <set>
#include <system_error>

#include "buildkit/inspect/Utf8Text.hpp"
#include "buildkit/nativecore/OSInstallStaging.hpp"
#include "diskkit/volume/HostPathResolver.hpp"

namespace BuildKit::OSInstallStaging {

namespace {

struct Merge {
    const StagedTree& disk;
    const StagedTree& sys;
    const std::string& diskName;
    bool mayReplace;
    bool mayReplaceIcons;
    PathOwners& owners;
    DiskMergeReport report;
    // Each system folder is listed once, at the first name placed in it; every name the merge puts
    // there is one it asked for, so the listing stays whole.
    DiskKit::HostNameCache names;

    void keptFor(const std::string& owner, const std::string& path) {
        auto it = std::find_if(report.kept.begin(), report.kept.end(),
                               [&](const auto& entry) { return entry.first == owner; });
        if (it == report.kept.end())
            it = report.kept.insert(report.kept.end(), std::pair{owner, std::vector<std::string>{}});
        it->second.push_back(path);
    }

    // Whether the two files hold the same bytes; a file that cannot be read holds none.
    bool sameBytes(const std::string& source, const std::string& target) const {
        const auto a = disk.readFile(source);
        if (!a)
            return false;
        const auto b = sys.readFile(target);
        return b && *a == *b;
    }

    bool allowed(const std::string& target) const {
        return mayReplace || (mayReplaceIcons && lowercasedText(target).ends_with(".info"));
    }

    // The disk that put `target` there; none for what stood there before the unpacking.
    std::optional<std::string> ownerOf(const std::string& target) const {
        const auto it = owners.find(lowercasedText(target));
        return it == owners.end() ? std::nullopt : std::optional(it->second);
    }

    // Moves the disk's file into the system: the unpacked tree lies beside the system on the same
    // disk and is deleted after the merge, so its bytes need no copy.
    bool take(const std::string& source, const std::string& target) {
        try {
            return sys.moveFrom(disk, source, target);
        } catch (const std::system_error& error) {
            if (error.code() != std::errc::cross_device_link)
                throw;
        }
        // Unpacked onto another file system after all: the bytes are copied.
        return sys.copyFile(disk, source, target);
    }

    void file(const std::string& source, const std::string& target) {
        switch (sys.kind(target)) {
        case EntryKind::none:
            break;
        case EntryKind::file: {
            const auto owner = ownerOf(target);
            if (!owner || *owner == diskName) {
                sys.remove(target);
                break;
            }
            if (sameBytes(source, target))
                return;
            if (!allowed(target)) {
                keptFor(*owner, target);
                return;
            }
            sys.remove(target);
            report.replaced.push_back(target);
            break;
        }
        default:
            // A folder (or what no disk puts there) is never replaced by a file.
            if (const auto owner = ownerOf(target))
                keptFor(*owner, target);
            else if (const auto earlier = ownerBelow(target))
                keptFor(*earlier, target + "/");
            return;
        }
        if (take(source, target))
            owners[lowercasedText(target)] = diskName;
    }

    // The disk that put the first file found below a folder, for naming who keeps it.
    std::optional<std::string> ownerBelow(const std::string& folder) const {
        const std::string prefix = lowercasedText(folder) + "/";
        const auto it = owners.lower_bound(prefix);
        if (it != owners.end() && it->first.starts_with(prefix))
            return it->second;
        return std::nullopt;
    }

    // A folder the system lacks arrives whole, by one rename, when the merge entry by entry would
    // put each of its entries at the same path: it holds only files and folders (a link stays
    // behind) and no two names of one folder differ only in case (the second would join the
    // first). Its files are then the disk's, recorded from the listing.
    bool movedWhole(const std::string& source, const std::string& target) {
        std::vector<std::string> files;
        std::set<std::string> seen;
        bool plain = true;
        disk.walk(source, [&](const std::string& path, EntryKind kind) {
            if ((kind != EntryKind::file && kind != EntryKind::directory) ||
                !seen.insert(lowercasedText(path)).second) {
                plain = false;
                return StagedTree::Walk::stop;
            }
            if (kind == EntryKind::file)
                files.push_back(path.substr(source.size()));
            return StagedTree::Walk::descend;
        });
        if (!plain)
            return false;
        try {
            if (!sys.moveFrom(disk, source, target))
                return false;
        } catch (const std::system_error& error) {
            if (error.code() != std::errc::cross_device_link)
                throw;
            return false;
        }
        for (const auto& file : files)
            owners[lowercasedText(target + file)] = diskName;
        return true;
    }

    void folder(const std::string& source, const std::string& target) {
        const EntryKind there = sys.kind(target);
        if (there != EntryKind::none && there != EntryKind::directory) {
            if (const auto owner = ownerOf(target))
                keptFor(*owner, target);
            return;
        }
        if (there == EntryKind::none && !target.empty() && movedWhole(source, target))
            return;
        sys.makeDirectories(target);
        for (const auto& entry : disk.list(source)) {
            const std::string from = joinRelative(source, entry.name);
            const std::string to = joinRelative(target, sys.resolveName(target, entry.name, names));
            if (entry.kind == EntryKind::directory)
                folder(from, to);
            else if (entry.kind == EntryKind::file)
                file(from, to);
            // A link on the unpacked side is never read through.
        }
    }
};

} // namespace

DiskMergeReport mergeDisk(const StagedTree& disk, const StagedTree& sys, const std::string& diskName,
                          bool mayReplace, bool mayReplaceIcons, PathOwners& owners) {
    Merge merge{disk, sys, diskName, mayReplace, mayReplaceIcons, owners, {}, {}};
    merge.folder("", "");
    return std::move(merge.report);
}

} // namespace BuildKit::OSInstallStaging
