#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace VivovUveziRev {

class FullBuildContext;

// What many install steps do alike: fetch one archive from a fixed address through the engine
// download cache, find single files in the unpacked tree by name, and strip the MMU library payload
// from systems built for an Apollo 68080.

// The archive at `url` as a required asset of the step: logged as "==> Download: obtaining NAME
// (cache/HOST)" ("net" for an address without a host), fetched under the logical id "rtg-" + name
// with the name as cache key, the build's download policy and its cancellation. The file belongs
// to the cache: read it, never move or delete it. Throws EngineDownloadError::assetUnavailable
// (before any log line) when the text is not an address, and the cache's errors unchanged.
std::filesystem::path obtainCachedDownload(const std::string& url, const std::string& archiveName,
                                           FullBuildContext& context);

// The first regular file below `folder`, in the host's enumeration order (depth first, unsorted),
// whose lower-cased name equals `name` as given (so a name with capitals never matches); with a
// hint, only one whose lower-cased full path holds "/" + the lower-cased hint + "/". Folders and
// links are never returned or followed; unreadable folders are passed over. Never throws.
std::optional<std::filesystem::path> findFile(const std::filesystem::path& folder, const std::string& name,
                                              const std::optional<std::string>& pathHint = std::nullopt);
// For each name in turn, a whole walk as above: an earlier name wins wherever its file lies.
std::optional<std::filesystem::path> findFile(const std::filesystem::path& folder,
                                              const std::vector<std::string>& namesAnyOf);

// Removes a host file or folder; a missing item or a failure is ignored.
void removeItemIgnoringErrors(const std::filesystem::path& item);

// Deletes Libs/mmu.library, the commands directly in C whose names begin "Mu" (exact case) and
// Locale/Help/MMUlib with its contents from the boot partition, and logs "==> LABEL: removed MMULibs
// payload — Apollo 68080 is not a standard MMU target (N item(s))" with the count of what it tried
// to delete. Never throws.
void removeMMULibsForApollo(FullBuildContext& context, const std::string& label);

} // namespace VivovUveziRev
