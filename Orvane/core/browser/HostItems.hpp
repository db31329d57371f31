#pragma once

#include <filesystem>

namespace Orvane {

// Copies and moves of files and folders of the host, for the host-folder back-end, imports and
// moves between host folders. None of them writes through a symbolic link: links inside a copied
// tree are copied as links, a link at the destination is replaced as a link.

// Whether the two paths name one file or folder (same device and inode; `b` looked at itself).
bool sameHostItem(const std::filesystem::path& a, const std::filesystem::path& b);

// Copies the file or folder tree `source` to `destination`, keeping modification times. An
// existing file at the destination is replaced by a file, an existing folder receives a folder's
// contents; an item of the other kind is refused and left alone. When both name one item there
// is nothing to do (a file dropped on its own folder is not lost). A folder copied into itself,
// a source that is neither file nor folder (FIFO, socket, device) and trees deeper than
// DiskKit::AmigaVolumeCopy::maxTreeDepth are refused before anything is written there.
void copyHostItem(const std::filesystem::path& source, const std::filesystem::path& destination);

// Gives `from` the path `to` without ever replacing what is there (BrowserError::nameTaken with
// the new name then). Across file systems it copies, then removes the original.
void moveHostItemNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

} // namespace Orvane
