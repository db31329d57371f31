#pragma once

#include <filesystem>
#include <string>

namespace Orvane {

// The file manager's two kept folders in the user's private temporary root: "Orvane-DragExports"
// (one folder per entry dragged out to another program) and "Orvane-ArchiveExtracts" (one folder
// per archive copied out of a source to be opened). Nothing removes their folders when a drag
// ends; the window clears what is older than an hour.
constexpr int staleTemporaryItemSeconds = 3600;

std::filesystem::path dragExportsFolder();
std::filesystem::path archiveExtractsFolder();

// A new folder inside "Orvane-DragExports".
std::filesystem::path makeDragExportFolder();
// A new folder inside "Orvane-ArchiveExtracts" and the path of `name` in it ("archive.lha" when
// empty); the file itself is not made. The name must be plain (BrowserError::invalidName).
std::filesystem::path makeArchiveExtractFolder(const std::string& name);

// Removes what is older than an hour from both folders; never fails.
void removeStaleBrowserTemporaryItems();

} // namespace Orvane
