#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <variant>

namespace Orvane {

// A source the file manager can open.
struct BrowserSourceDescriptor {
    struct Image {
        std::filesystem::path url;
    };
    struct Adf {
        std::filesystem::path url;
    };
    struct PhysicalDevice {
        std::string bsdName;
        std::string displayName;
    };
    struct HostFolder {
        std::filesystem::path url;
    };
    struct LhaArchive {
        std::filesystem::path hostURL;
        std::string identityKey;
        std::string displayName;
        bool isTemporary = false;
    };

    std::variant<Image, Adf, PhysicalDevice, HostFolder, LhaArchive> source;

    // "file:", "device:", "host:" or "lha:" followed by what identifies the source; files and
    // folders by their path with symbolic links resolved, so two ways to one file give one key.
    std::string identityKey() const;
};

// The file manager's errors, and those of raw disk access; what() is the message for the user.
class BrowserError : public std::runtime_error {
public:
    enum class Kind {
        sourceBusy,
        deviceAccessDenied,
        deviceAccessDeniedDetail,
        deviceAuthCancelled,
        deviceUnmountFailed
    };

    static BrowserError sourceBusy(const std::string& message) {
        return BrowserError(Kind::sourceBusy, message);
    }
    static BrowserError deviceAccessDenied();
    static BrowserError deviceAccessDeniedDetail(const std::string& detail);
    // The user dismissed the password dialog: nothing to report.
    static BrowserError deviceAuthCancelled();
    static BrowserError deviceUnmountFailed(const std::string& detail);
    Kind kind() const { return kind_; }

private:
    BrowserError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind_;
};

// The standardised path of a file with symbolic links resolved as far as the file exists.
std::filesystem::path resolvedFilePath(const std::filesystem::path& url);

} // namespace Orvane
