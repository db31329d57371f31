#pragma once

#include <filesystem>

namespace Orvane {

// Says, over the window that asked, that a folder could not be shown in a file manager, with its
// path selectable, so the user can go there by hand. Does not wait for the answer.
void sayFolderCannotBeShown(const std::filesystem::path& folder);

} // namespace Orvane
