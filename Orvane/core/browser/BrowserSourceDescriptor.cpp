/*
 * Builds the errors of device access with their localized messages, and the key by which an open
 * source is recognised. File and folder keys rest on a resolved path, so different spellings of
 * one path compare equal.
 */
#include "Orvane/core/browser/BrowserSourceDescriptor.hpp"

#include <system_error>

#include "VivovUveziRev/model/Localization.hpp"

namespace Orvane {

namespace fs = std::filesystem;
using VivovUveziRev::localized;

BrowserError BrowserError::deviceAccessDenied() {
    return BrowserError(Kind::deviceAccessDenied,
                        localized("Authorization to access the device was denied."));
}

BrowserError BrowserError::deviceAccessDeniedDetail(const std::string& detail) {
    return BrowserError(Kind::deviceAccessDeniedDetail,
                        localized("Authorization to access the device failed: %@", {detail}));
}

BrowserError BrowserError::deviceAuthCancelled() {
    return BrowserError(Kind::deviceAuthCancelled, localized("Authorization was cancelled."));
}

BrowserError BrowserError::deviceUnmountFailed(const std::string& detail) {
    return BrowserError(Kind::deviceUnmountFailed,
                        localized("The disk could not be unmounted: %@", {detail}));
}

fs::path resolvedFilePath(const fs::path& url) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(url, ec);
    // The error code is used twice: first it tells whether the absolute path can be used, then it
    // takes the result of this call. The last line therefore judges only the resolving, and falls
    // back to tidying the path as text, without following links.
    const fs::path resolved = fs::weakly_canonical(ec ? url : absolute, ec);
    return ec ? url.lexically_normal() : resolved;
}

std::string BrowserSourceDescriptor::identityKey() const {
    // Image and Adf share the "file:" prefix, so one file gives the same key whichever of the two
    // it is opened as. An archive uses the key it was given, not its host path.
    struct Key {
        std::string operator()(const Image& s) const { return "file:" + resolvedFilePath(s.url).string(); }
        std::string operator()(const Adf& s) const { return "file:" + resolvedFilePath(s.url).string(); }
        std::string operator()(const PhysicalDevice& s) const { return "device:" + s.bsdName; }
        std::string operator()(const HostFolder& s) const {
            return "host:" + resolvedFilePath(s.url).string();
        }
        std::string operator()(const LhaArchive& s) const { return "lha:" + s.identityKey; }
    };
    return std::visit(Key{}, source);
}

} // namespace Orvane
