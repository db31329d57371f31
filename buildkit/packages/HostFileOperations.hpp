#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "amigapkg/receipts/PackageReceipt.hpp"

namespace BuildKit {

// Host-side copying and cleaning of extracted archives and staging trees. Archives are never
// unpacked into an image: they go to a host folder, the wanted entries to a staging tree, and the
// cleaned tree to the image. None of these throws; a failing entry is passed over. Links are never
// followed or copied, so an archive cannot make us read or write outside the folders given.

// fnmatch with case folding only: "*" and "?" also match "/" and a leading ".".
bool matchesPattern(std::string_view text, std::string_view pattern);

// Every entry exactly `depth` levels below `folder`, with its "/"-joined relative path, in name order.
std::vector<std::pair<std::filesystem::path, std::string>> entriesAtDepth(const std::filesystem::path& folder,
                                                                          int depth);

// The items directly in a folder, in name order (plain text comparison); nothing when it cannot
// be listed or is a link.
std::vector<std::filesystem::path> sortedEntries(const std::filesystem::path& folder);

// The first item directly in `folder`, in name order, whose name equals `name` ignoring case and
// that is a folder (or a regular file).
std::optional<std::filesystem::path> findChild(const std::filesystem::path& folder, std::string_view name,
                                               bool isFolder);

// Copies a file or folder tree; an existing file at the destination is replaced first, an existing
// folder is left as it is. False when a file or folder of the source could not be copied (links and
// special files are left behind by design).
bool copyItemReplacing(const std::filesystem::path& source, const std::filesystem::path& destination);

// Copies the entries whose relative paths match the pattern (at the pattern's depth) into the
// destination; a matched folder named like the destination is merged into it. Answers the count;
// the relative paths of entries that could not be copied are added to `failed` when given.
int64_t copyMatching(std::string_view pathPattern, const std::filesystem::path& from,
                     const std::filesystem::path& to, std::vector<std::string>* failed = nullptr);

// Adds the execute bits to the regular files of `folder` (at `depth`), descending while the depth
// is below `limit` or `recursive` is set; "_UAEFSDB.___" and names ending in a listed lower-case
// suffix are left alone.
void markExecutable(const std::filesystem::path& folder, int depth, int limit, bool recursive,
                    const std::vector<std::string>& exceptSuffixes);

// Deletes ".DS_Store" and "__uae___" files anywhere below the folder.
void removeHostJunkFiles(const std::filesystem::path& folder);
// Deletes the regular files below the folder whose names match any pattern (case-insensitive).
void removeFiles(const std::filesystem::path& folder, const std::vector<std::string>& patterns);
// Moves the items of a folder named like its parent (ignoring case) up into the parent, the
// parent's own entries winning, and removes it. The root's children are never merged into it.
void flattenDoubledFolders(const std::filesystem::path& root);

// Cleans a staged tree before it goes to the image: junk and installer leftovers removed, doubled
// folders flattened, system and program files made executable, known icon quirks fixed.
void finishStagedTree(const std::filesystem::path& root, const std::optional<std::string>& packageName);
void fixPackageIcons(const std::filesystem::path& root, const std::optional<std::string>& packageName);

// One record per regular file below the folder, as "VOLUME:relative/path" with its SHA-256 (none
// when unreadable), sorted by relative path; none for a missing folder.
std::vector<AmigaPkg::PackageFileRecord> inventoryFiles(const std::filesystem::path& folder,
                                                        const std::string& volume);

} // namespace BuildKit
