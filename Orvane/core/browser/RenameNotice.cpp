/*
 * Builds one localized sentence from a list of renames. The count is that of the full list, even
 * where fewer names are shown, and an empty list still yields the sentence, with 0.
 */
#include "Orvane/core/browser/RenameNotice.hpp"

#include "buildkit/model/Localization.hpp"
#include "buildkit/nativecore/FolderCopy.hpp"

namespace Orvane {

std::string renameNotice(const std::vector<DiskKit::AmigaRename>& renamed) {
    std::vector<std::string> renames;
    renames.reserve(renamed.size());
    for (const auto& item : renamed)
        renames.push_back(item.hostPath + " \u2192 " + item.amigaPath);
    return BuildKit::localized(
        "Stored under other names, as AmigaDOS names cannot hold all their characters (%lld): %@",
        {static_cast<long long>(renamed.size()), BuildKit::firstFewNames(renames)});
}

} // namespace Orvane
