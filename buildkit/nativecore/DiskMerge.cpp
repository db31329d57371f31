#include <algorithm>

#include "buildkit/inspect/Utf8Text.hpp"
#include "buildkit/nativecore/OSInstallStaging.hpp"
#include "diskkit/formats/HostFile.hpp"

namespace BuildKit::OSInstallStaging {

namespace {

struct Merge {
    const ConfinedFolder& disk;
    const ConfinedFolder& sys;
    const std::string& diskName;
    bool mayReplace;
    bool mayReplaceIcons;
    PathOwners& owners;
    DiskMergeReport report;

    void keptFor(const std::string& owner, const std::string& path) {
        auto it = std::find_if(report.kept.begin(), report.kept.end(),
                               [&](const auto& entry) { return entry.first == owner; });
        if (it == report.kept.end())
            it = report.kept.insert(report.kept.end(), std::pair{owner, std::vector<std::string>{}});
        it->second.push_back(path);
    }

    // Whether the two files hold the same bytes; a file that cannot be read holds none.
    bool sameBytes(const std::string& source, const std::string& target) const {
        const auto from = disk.locate(source), to = sys.locate(target);
        if (!from || !to)
            return false;
        const auto a = DiskKit::readHostFile(*from);
        const auto b = DiskKit::readHostFile(*to);
        return a && b && *a == *b;
    }

    bool allowed(const std::string& target) const {
        return mayReplace || (mayReplaceIcons && lowercasedText(target).ends_with(".info"));
    }

    // The disk that put `target` there; none for what stood there before the unpacking.
    std::optional<std::string> ownerOf(const std::string& target) const {
        const auto it = owners.find(lowercasedText(target));
        return it == owners.end() ? std::nullopt : std::optional(it->second);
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
        if (sys.copyFile(disk, source, target))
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

    void folder(const std::string& source, const std::string& target) {
        const EntryKind there = sys.kind(target);
        if (there != EntryKind::none && there != EntryKind::directory) {
            if (const auto owner = ownerOf(target))
                keptFor(*owner, target);
            return;
        }
        sys.makeDirectories(target);
        for (const auto& entry : disk.list(source)) {
            const std::string from = joinRelative(source, entry.name);
            const std::string to = joinRelative(target, sys.resolveName(target, entry.name));
            if (entry.kind == EntryKind::directory)
                folder(from, to);
            else if (entry.kind == EntryKind::file)
                file(from, to);
            // A link on the unpacked side is never read through.
        }
    }
};

} // namespace

DiskMergeReport mergeDisk(const ConfinedFolder& disk, const ConfinedFolder& sys, const std::string& diskName,
                          bool mayReplace, bool mayReplaceIcons, PathOwners& owners) {
    Merge merge{disk, sys, diskName, mayReplace, mayReplaceIcons, owners, {}};
    merge.folder("", "");
    return std::move(merge.report);
}

} // namespace BuildKit::OSInstallStaging
