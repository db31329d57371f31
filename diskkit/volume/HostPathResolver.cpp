/*
 * Finds entries in host folders by comparing lower-cased names, in two separate ways. resolve()
 * walks a whole relative path, reads the disk afresh on each call and reports only what exists.
 * The resolveComponent() calls place one name at a time: namesIn() lists a folder into the
 * caller's cache once, and resolveName() then answers from that map and adds names it did not
 * find. Because both work on the same cached map, a name handed out earlier decides the spelling
 * of later ones.
 */
#include "diskkit/volume/HostPathResolver.hpp"

#include <system_error>

#include "diskkit/device/AmigaText.hpp"
#include "diskkit/formats/TextEncoding.hpp"

namespace DiskKit {

namespace fs = std::filesystem;

namespace {

// Looks at the entry itself and does not follow links, so a link whose target is missing still
// counts as existing.
bool hostItemExists(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

} // namespace

std::optional<fs::path> HostPathResolver::resolve(const std::string& relativePath, const fs::path& under) {
    const auto components = splitPathComponents(relativePath);
    fs::path whole = under;
    for (const auto& component : components) {
        whole /= component;
    }
    // The exact spelling is tried as a whole first, so a path whose case already matches needs no
    // folder listing.
    if (hostItemExists(whole)) {
        return whole;
    }
    fs::path current = under;
    for (const auto& component : components) {
        // An entry with the exact spelling wins over one differing in case: with both "Docs" and
        // "docs" present, "docs" stays "docs".
        if (hostItemExists(current / component)) {
            current /= component;
            continue;
        }
        const std::string wanted = lowercasedText(component);
        std::optional<std::string> match;
        std::error_code error;
        // Listing fails when `current` is a file or can't be read; that ends the search with no
        // result instead of an exception.
        fs::directory_iterator it(current, error);
        if (error) {
            return std::nullopt;
        }
        for (; it != fs::directory_iterator(); it.increment(error)) {
            if (error) {
                return std::nullopt;
            }
            const std::string name = it->path().filename().string();
            if (lowercasedText(name) == wanted) {
                // The first match in listing order is taken, and that order is up to the file
                // system when several entries differ only in case.
                match = name;
                break;
            }
        }
        if (!match) {
            return std::nullopt;
        }
        current /= *match;
    }
    return current;
}

fs::path HostPathResolver::resolveComponent(const std::string& name, const fs::path& folder,
                                            HostNameCache& cache) {
    // The normal form lets spellings such as "a/./b" and "a/b" share one cached listing.
    return resolveComponent(name, folder, folder.lexically_normal().string(), cache);
}

fs::path HostPathResolver::resolveComponent(const std::string& name, const fs::path& folder,
                                            const std::string& key, HostNameCache& cache) {
    return folder / resolveName(name, namesIn(folder, key, cache));
}

std::map<std::string, std::string>& HostPathResolver::namesIn(const fs::path& folder, const std::string& key,
                                                              HostNameCache& cache) {
    auto found = cache.namesByDirectory.find(key);
    if (found == cache.namesByDirectory.end()) {
        std::map<std::string, std::string> names;
        std::error_code error;
        fs::directory_iterator it(folder, error);
        // A folder that can't be opened gets an empty map, which is cached too, so it is not
        // listed again.
        if (!error) {
            for (; it != fs::directory_iterator(); it.increment(error)) {
                if (error) {
                    break;
                }
                const std::string entry = it->path().filename().string();
                // emplace keeps the first entry when two lower to the same key.
                names.emplace(lowercasedText(entry), entry);
            }
        }
        // References into a std::map stay valid as other folders are added, so a caller may hold
        // on to the returned map.
        found = cache.namesByDirectory.emplace(key, std::move(names)).first;
    }
    return found->second;
}

std::string HostPathResolver::resolveName(const std::string& name,
                                          std::map<std::string, std::string>& names) {
    // One lookup both finds and records: in an empty map "ReadMe" is stored under "readme" and
    // returned, and a later "README" then gets "ReadMe" back.
    return names.try_emplace(lowercasedText(name), name).first->second;
}

} // namespace DiskKit
