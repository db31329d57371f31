#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace OrvaneCore::ADFEnumerator {

// One ADF file found by a listing.
struct ADFScanItem {
    std::filesystem::path url; // inside an install CD: the image path followed by the entry's path
    std::string baseName;      // name without extension, as shown
    std::string baseLower;
    std::optional<std::string> md5;
    std::optional<std::string> localeID;

    bool operator==(const ADFScanItem&) const = default;
};

// A direct subfolder that holds more ADFs than the chosen folder's top level.
struct SubfolderSuggestion {
    std::filesystem::path url;
    int64_t ownCount = 0;
    int64_t count = 0;

    bool operator==(const SubfolderSuggestion&) const = default;
};

// Lower case, "_" as ".", then only letters, numbers and "." kept.
std::string matchKey(const std::string& name);
// The language of a locale disk's name ("Locale-DE", "LocaleGerman"), upper-case.
std::optional<std::string> localeID(const std::string& name);
// MD5 of a regular file; nothing for anything else or a file that cannot be read.
std::optional<std::string> md5Hex(const std::filesystem::path& path);
// `digest` of each file, in the files' order, taken on several threads at once: a folder of
// install disks is hashed in about the time of its largest disk, not of all of them one by one.
std::vector<std::optional<std::string>>
digestsOf(const std::vector<std::filesystem::path>& files,
          const std::function<std::optional<std::string>(const std::filesystem::path&)>& digest = md5Hex);

// The ADF entries directly in a folder (hidden ones and "._" files left out, any case of the
// extension), hashed and sorted by name in the user's locale; a folder that cannot be listed has
// none. Entries that are not regular files are listed without a digest and never opened.
std::vector<ADFScanItem> scanItems(const std::filesystem::path& folder);
// Sorts items by their names as listings are sorted.
void sortByBaseName(std::vector<ADFScanItem>& items);

int64_t adfCount(const std::filesystem::path& folder);
std::optional<SubfolderSuggestion> betterSubfolder(const std::filesystem::path& folder);
std::optional<std::filesystem::path> subfolderSuggestion(const std::filesystem::path& folder);

// Install CD images are read in place, never mounted. The image's ADF folder, "ADF" in any case,
// when it has one. Throws the reader's errors.
std::optional<std::string> isoADFFolder(const std::filesystem::path& image);
// The ADF items of one folder of an image ("" for the root), each hashed in 1 MiB pieces; an
// entry whose data lies past the image end has no digest. Throws the reader's errors.
std::vector<ADFScanItem> isoItems(const std::filesystem::path& image, const std::string& folder);

} // namespace OrvaneCore::ADFEnumerator
