#include "Orvane/core/browser/RenameNotice.hpp"

#include "VivovUveziRev/model/Localization.hpp"
#include "VivovUveziRev/nativecore/FolderCopy.hpp"

namespace Orvane {

std::string renameNotice(const std::vector<VadozIrezEve::AmigaRename>& renamed) {
    std::vector<std::string> renames;
    renames.reserve(renamed.size());
    for (const auto& item : renamed)
        renames.push_back(item.hostPath + " \u2192 " + item.amigaPath);
    return VivovUveziRev::localized(
        "Stored under other names, as AmigaDOS names cannot hold all their characters (%lld): %@",
        {static_cast<long long>(renamed.size()), VivovUveziRev::firstFewNames(renames)});
}

} // namespace Orvane
