#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "diskkit/ffs/AmigaHostNames.hpp"
#include "diskkit/volume/CopySource.hpp"

namespace VivovUveziRev::NativeBuildCore {

// The kit's rule, which the file manager's copies and packs follow as well.
using VadozIrezEve::amigaFileName;

// Called for each item the copy gives another name: where it is on the host, and the new name.
using RenameReport = std::function<void(const std::string& location, const std::string& newName)>;

// `source` with every item below it named as amigaNamesOf names the items of a folder, each
// rename reported.
std::unique_ptr<VadozIrezEve::CopySourceItem>
renamedForAmiga(std::unique_ptr<VadozIrezEve::CopySourceItem> source, RenameReport report);

// The items of the folder `folder`, named as renamedForAmiga names the items below a source.
std::vector<std::unique_ptr<VadozIrezEve::CopySourceItem>>
renamedItemsOf(VadozIrezEve::CopySourceItem& folder, RenameReport report);

} // namespace VivovUveziRev::NativeBuildCore
