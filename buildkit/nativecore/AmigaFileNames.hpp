#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "diskkit/ffs/AmigaHostNames.hpp"
#include "diskkit/volume/CopySource.hpp"

namespace BuildKit::NativeBuildCore {

// The kit's rule, which the file manager's copies and packs follow as well.
using DiskKit::amigaFileName;

// The names the items of one folder get on a volume, in the order of `hostNames`: each by
// amigaFileName, and a new name that another item of the folder has or gets numbered
// ("Caf_.txt" becomes "Caf__2.txt"). What the copy names its items by, so a check before it
// finds the names it copies.
std::vector<std::string> amigaNamesInFolder(const std::vector<std::string>& hostNames);

// Called for each item the copy gives another name: where it is on the host, and the new name.
using RenameReport = std::function<void(const std::string& location, const std::string& newName)>;

// `source` with every item below it named as amigaNamesOf names the items of a folder, each
// rename reported.
std::unique_ptr<DiskKit::CopySourceItem> renamedForAmiga(std::unique_ptr<DiskKit::CopySourceItem> source,
                                                         RenameReport report);

// The items of the folder `folder`, named as renamedForAmiga names the items below a source.
std::vector<std::unique_ptr<DiskKit::CopySourceItem>> renamedItemsOf(DiskKit::CopySourceItem& folder,
                                                                     RenameReport report);

} // namespace BuildKit::NativeBuildCore
