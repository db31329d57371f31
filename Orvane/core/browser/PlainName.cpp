/*
 * Checks names and relative paths before they are used on the host, and joins them to a root one
 * component at a time. hostPathBelow checks the whole path first and then walks it again, so a bad
 * last component is refused before any folder is looked at.
 */
#include "Orvane/core/browser/PlainName.hpp"

#include "Orvane/core/model/BrowserSourceDescriptor.hpp"
#include "Orvane/core/model/HeldHostFiles.hpp"

namespace Orvane {

namespace fs = std::filesystem;

bool isPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

void requirePlainName(const std::string& name) {
    if (!isPlainName(name))
        throw BrowserError::invalidName(name);
}

void requirePlainPath(const std::string& relativePath) {
    if (relativePath.empty())
        return;
    // Empty components fail too: for "a/" the slash at 1 moves `start` to 2, where substr gives
    // "", which is not plain.
    size_t start = 0;
    while (true) {
        const size_t slash = relativePath.find('/', start);
        requirePlainName(
            relativePath.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos)
            return;
        start = slash + 1;
    }
}

fs::path hostPathBelow(const fs::path& root, const std::string& relativePath, bool forWriting) {
    requirePlainPath(relativePath);
    fs::path path = root;
    if (relativePath.empty())
        return path;
    size_t start = 0;
    while (true) {
        const size_t slash = relativePath.find('/', start);
        path /= relativePath.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        std::error_code ec;
        // Only components followed by a slash are tested, so "a/b/c" tests a and a/b.
        // symlink_status looks at the link itself, and a missing folder passes.
        if (forWriting && slash != std::string::npos && fs::is_symlink(fs::symlink_status(path, ec)))
            throw fs::filesystem_error("the file manager writes through no symbolic link", path,
                                       std::make_error_code(std::errc::too_many_symbolic_link_levels));
        if (slash == std::string::npos) {
            if (forWriting)
                HeldHostFiles::requireNotHeld(path);
            return path;
        }
        start = slash + 1;
    }
}

} // namespace Orvane
