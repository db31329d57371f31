/*
 * Finds what a transfer would replace, and guards the answers given about it. presentAt looks the
 * targets up in the destination's listings, while HostTargetsAsAsked keeps a stamp of each host
 * file and compares it with a fresh one later, so that consent given for one file is not applied
 * to another.
 */
#include "Orvane/core/browser/ReplaceQuestions.hpp"

#include <map>

#include "buildkit/model/Localization.hpp"
#include "diskkit/ffs/AmigaHostNames.hpp"
#include "diskkit/volume/AmigaVolumeOperations.hpp"

namespace Orvane::TransferEngine {

using DiskKit::joinAmigaPath;

std::vector<std::optional<BrowserEntry>> presentAt(SourceSession& session, const TransferEndpoint& to,
                                                   const std::vector<std::string>& targets) {
    auto backend = session.backend(to.partitionID);
    const auto key = [&](const std::string& name) {
        return to.hostRoot ? name : DiskKit::amigaNameKey(name);
    };
    // The listing of each drawer looked into, by its path below `to`'s drawer.
    std::map<std::string, std::vector<BrowserEntry>> listed;
    // The top drawer "" counts as there. A parent not yet seen, or found to be a file, reads as
    // false and its contents are skipped, so a drawer must precede them in `targets`.
    std::map<std::string, bool> isThereAsDrawer = {{"", true}};
    std::vector<std::optional<BrowserEntry>> present(targets.size());
    for (size_t i = 0; i < targets.size(); ++i) {
        const std::string& target = targets[i];
        const size_t slash = target.rfind('/');
        const std::string parent = slash == std::string::npos ? "" : target.substr(0, slash);
        const std::string name = target.substr(slash == std::string::npos ? 0 : slash + 1);
        if (!isThereAsDrawer[parent])
            continue;
        // Each drawer is listed once: "a/b" and "a/c" share the listing of "a".
        auto [it, added] = listed.try_emplace(parent);
        if (added)
            it->second = backend->listEntries(joinAmigaPath(to.directory, parent));
        for (const BrowserEntry& entry : it->second)
            if (key(entry.name) == key(name)) {
                present[i] = entry;
                isThereAsDrawer[target] = entry.isDirectory;
                break;
            }
    }
    return present;
}

void HostTargetsAsAsked::take(const std::filesystem::path& file) {
    files_.push_back(file);
    // An empty path takes a slot too, which keeps both vectors in step with the item indexes.
    stamps_.push_back(file.empty() ? std::nullopt : OpenedFileStamp::ofPath(file));
}

void HostTargetsAsAsked::requireAsAsked(size_t i) const {
    if (i >= files_.size() || files_[i].empty())
        return;
    // One the user agreed to replace that is gone meanwhile loses nothing.
    const auto now = OpenedFileStamp::ofPath(files_[i]);
    // A file that appeared where none was also differs, as a stamp never equals nullopt.
    if (now && now != stamps_[i])
        throw TargetChangedMeanwhile(files_[i].filename().string(), stamps_[i].has_value());
}

std::string keptAtUsersChoice() {
    return BuildKit::localized("skipped; the one already there is kept");
}

} // namespace Orvane::TransferEngine
