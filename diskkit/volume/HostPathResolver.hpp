#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace DiskKit {

// Names seen in host folders during one extraction, so each folder is listed at most once:
// folder path -> (lower-cased name -> name to use).
struct HostNameCache {
    std::map<std::string, std::map<std::string, std::string>> namesByDirectory;
};

// Finds host paths for Amiga paths by matching each component without regard to case, so an
// Amiga tree can be extracted over a host tree whose names differ only in case.
struct HostPathResolver {
    // The host location of a "/"-separated relative path under `under`, or nothing when some
    // component has no match. Never throws.
    static std::optional<std::filesystem::path> resolve(const std::string& relativePath,
                                                        const std::filesystem::path& under);

    // The host location for one name in one folder: an existing entry whose name matches
    // case-insensitively, else the name as given (remembered for later requests). Never throws.
    static std::filesystem::path resolveComponent(const std::string& name,
                                                  const std::filesystem::path& folder, HostNameCache& cache);
    // The same for a caller that already has the folder's cache key (its lexically normal form).
    static std::filesystem::path resolveComponent(const std::string& name,
                                                  const std::filesystem::path& folder,
                                                  const std::string& folderKey, HostNameCache& cache);

    // The names of one folder in the cache (lower-cased name -> name to use), listed when first
    // asked for. A caller placing many names in one folder takes this once, then resolveName.
    static std::map<std::string, std::string>& namesIn(const std::filesystem::path& folder,
                                                       const std::string& folderKey, HostNameCache& cache);
    // The name to use for `name` among a folder's names: an existing one that matches
    // case-insensitively, else `name` (remembered for later requests).
    static std::string resolveName(const std::string& name, std::map<std::string, std::string>& names);
};

} // namespace DiskKit
