#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class Collator;
U_NAMESPACE_END

namespace OrvaneCore {

// A file name as the user sees it: UTF-8, with bytes that are not UTF-8 shown as U+FFFD. The
// path itself is kept unchanged wherever the file is opened.
std::string displayName(const std::filesystem::path& path);

// Full Unicode lower and upper case, independent of the user's locale.
std::string lowerCased(const std::string& utf8);
std::string upperCased(const std::string& utf8);

// Whether any character is a decimal digit (any script), and whether the first is a number.
bool containsDecimalDigit(const std::string& utf8);
bool startsWithNumber(const std::string& utf8);

// The extension after the last full stop of a name, lower-cased ("" when there is none).
std::string lowerExtension(const std::string& name);

// The user's locale's case-insensitive comparison (accents still count), for lists shown sorted.
class LocalizedCaseInsensitive {
public:
    LocalizedCaseInsensitive();
    ~LocalizedCaseInsensitive();
    int compare(const std::string& a, const std::string& b) const;
    bool less(const std::string& a, const std::string& b) const { return compare(a, b) < 0; }

private:
    std::unique_ptr<icu::Collator> collator_;
};

// One direct entry of a folder, as lstat sees it (a link is a link, not what it points to).
struct FolderEntry {
    std::filesystem::path path;
    std::string name; // display form
    bool isDirectory = false;
    bool isRegularFile = false;
    bool isSymlink = false;
};

// The direct entries of a folder sorted by the bytes of their names, so every system lists them
// in the same order. Hidden entries (names beginning with ".") are left out when asked. A folder
// that cannot be listed has no entries.
std::vector<FolderEntry> listFolder(const std::filesystem::path& folder, bool skipHidden);

// Whether a path names a regular file, following links.
bool isRegularFile(const std::filesystem::path& path);

// The first `count` bytes of a regular file (fewer when it is shorter); none when it is anything
// else or cannot be read, so a FIFO chosen by mistake never blocks.
std::vector<uint8_t> leadingBytes(const std::filesystem::path& path, size_t count);

// Whether anything (a dangling link included) is at a path.
bool pathExists(const std::filesystem::path& path);

// Writes beside the target and renames over it, so no reader sees half a file; false on failure,
// leaving nothing behind.
bool writeTextAtomically(const std::filesystem::path& target, const std::string& text);

} // namespace OrvaneCore
