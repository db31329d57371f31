#include "Orvane/core/browser/BrowserSourceDescriptor.hpp"

#include <system_error>

namespace Orvane {

namespace fs = std::filesystem;

fs::path resolvedFilePath(const fs::path& url) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(url, ec);
    const fs::path resolved = fs::weakly_canonical(ec ? url : absolute, ec);
    return ec ? url.lexically_normal() : resolved;
}

std::string BrowserSourceDescriptor::identityKey() const {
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
