/*
 * Finds and reads files on an Amiga volume without letting its standard exceptions reach the
 * caller. Lookups go through one helper that lists a directory and compares lower-cased names,
 * while reading takes an exact path and checks the listed size first. A caller with a name of
 * unknown letter case therefore looks up the entry first and builds the read path from the name it
 * reports.
 */
#include "buildkit/inspect/VolumeFiles.hpp"

#include <exception>

#include "buildkit/inspect/Utf8Text.hpp"

namespace BuildKit::VolumeFiles {

using DiskKit::AmigaVolumeEntry;
using DiskKit::AmigaVolumeOperations;

namespace {

std::vector<AmigaVolumeEntry> listing(AmigaVolumeOperations& volume, const std::string& directory) {
    try {
        return volume.listEntries(directory);
    } catch (const std::exception&) {
        return {};
    }
}

std::optional<AmigaVolumeEntry> firstMatch(AmigaVolumeOperations& volume, const std::string& directory,
                                           const std::string& name, bool filesOnly) {
    const std::string wanted = lowercasedText(name);
    // The loop owns the returned list, so the matching entry can be moved out of it. With
    // filesOnly set, a directory of the same name is passed over and the search goes on.
    for (auto& e : listing(volume, directory))
        if ((!filesOnly || !e.isDirectory) && lowercasedText(e.name) == wanted)
            return std::move(e);
    return std::nullopt;
}

} // namespace

bool equalIgnoringCase(const std::string& a, const std::string& b) {
    return lowercasedText(a) == lowercasedText(b);
}

std::string joined(const std::string& directory, const std::string& name) {
    // The root is the empty string, so a name in it gets no leading slash.
    return directory.empty() ? name : directory + "/" + name;
}

std::optional<AmigaVolumeEntry> entry(AmigaVolumeOperations& volume, const std::string& directory,
                                      const std::string& name) {
    return firstMatch(volume, directory, name, false);
}

std::optional<AmigaVolumeEntry> fileEntry(AmigaVolumeOperations& volume, const std::string& directory,
                                          const std::string& name) {
    return firstMatch(volume, directory, name, true);
}

std::optional<DiskKit::Bytes> readSmallFile(AmigaVolumeOperations& volume, const std::string& path) {
    try {
        // The size comes from the file's own header, before anything is read.
        const size_t slash = path.rfind('/');
        const std::string directory = slash == std::string::npos ? "" : path.substr(0, slash);
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        // The name must match in letter case too, unlike in entry and fileEntry. A file of exactly
        // maxReadBytes is still read; one byte more gives none.
        for (const auto& e : volume.listEntries(directory))
            if (e.name == name)
                return e.isDirectory || e.byteSize > maxReadBytes ? std::nullopt
                                                                  : std::optional(volume.readFile(path));
        return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace BuildKit::VolumeFiles
