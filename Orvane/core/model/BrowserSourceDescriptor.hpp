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
        bool operator==(const Image&) const = default;
    };
    struct Adf {
        std::filesystem::path url;
        bool operator==(const Adf&) const = default;
    };
    struct PhysicalDevice {
        std::string bsdName; // the kernel's name, "sdb"
        std::string displayName;
        bool operator==(const PhysicalDevice&) const = default;
    };
    struct HostFolder {
        std::filesystem::path url;
        bool operator==(const HostFolder&) const = default;
    };
    struct LhaArchive {
        std::filesystem::path hostURL;
        std::string identityKey;
        std::string displayName;
        bool isTemporary = false; // a copy the file manager made, removed when the source closes
        bool operator==(const LhaArchive&) const = default;
    };

    std::variant<Image, Adf, PhysicalDevice, HostFolder, LhaArchive> source;

    // "file:", "device:", "host:" or "lha:" followed by what identifies the source; files and
    // folders by their path with symbolic links resolved, so two ways to one file give one key.
    std::string identityKey() const;
    // The name shown: the given one of a disk or archive, else the file or folder name.
    std::string displayName() const;

    bool operator==(const BrowserSourceDescriptor&) const = default;
};

// The file manager's errors, and those of raw disk access; what() is the message for the user.
class BrowserError : public std::runtime_error {
public:
    enum class Kind {
        sourceBusy,
        unsupportedPartition,
        nameTaken,
        notMounted,
        readOnly,
        deviceAccessDenied,
        deviceAccessDeniedDetail,
        deviceRefused,
        deviceAuthCancelled,
        deviceUnmountFailed,
        invalidName,
        imageInUse,
        treeTooDeep,
        notADiskImage,
        imageReplaced,
        closedWhileOpening,
        sourceOpenElsewhere,
        namesMeet
    };

    static BrowserError sourceBusy(const std::string& message) {
        return BrowserError(Kind::sourceBusy, message);
    }
    // "Partition type DOS\4 is not supported for browsing."
    static BrowserError unsupportedPartition(const std::string& what);
    static BrowserError nameTaken(const std::string& name);
    static BrowserError notMounted();
    static BrowserError readOnly();
    static BrowserError deviceAccessDenied();
    static BrowserError deviceAccessDeniedDetail(const std::string& detail);
    // A device that was not opened for a reason of its own (in use, swapped, not a card, not the
    // disk chosen), whoever asked: the text says what is wrong, not that authorisation failed.
    static BrowserError deviceRefused(const std::string& detail);
    // The user dismissed the password dialog: nothing to report.
    static BrowserError deviceAuthCancelled();
    static BrowserError deviceUnmountFailed(const std::string& detail);
    // A name that would leave its folder or name none: "", ".", "..", or one holding "/" or NUL.
    static BrowserError invalidName(const std::string& name);
    // The same file is already open in the file manager under another name (a second hard link).
    static BrowserError imageInUse(const std::string& name);
    // A drawer nested deeper than any real tree, or one that holds itself on a damaged disk.
    static BrowserError treeTooDeep(const std::string& path);
    // A file too short to hold even the first block of a disk (an empty file among them).
    static BrowserError notADiskImage(const std::string& name, int64_t bytes);
    // How an open image's file differs from what it was when last seen here.
    enum class FileChange { changed, replaced, deleted, moved, movedAndReplaced };
    // The image's file was written by another program (`changed`), another file took its name
    // while the file itself went (a new build moved its image there: `replaced`), its name names
    // nothing and the file is gone (`deleted`), the file lives on under another name and its own
    // names nothing (`moved`) or another file (`movedAndReplaced`), since it was opened or last
    // written here: what the pane holds of it is no longer the file at that name, so nothing more
    // is written to it. All of kind imageReplaced.
    static BrowserError imageReplaced(const std::string& name, FileChange change = FileChange::replaced);
    // The window was closed before the source was open: it is closed again.
    static BrowserError closedWhileOpening(const std::string& name);
    // A delete, move or replacement of a file that a window holds open as a source (`where`).
    static BrowserError sourceOpenElsewhere(const std::string& name, const std::string& where);
    // The same of the file a running build is to replace with its image (kind sourceOpenElsewhere).
    static BrowserError beingBuilt(const std::string& name);

    // Two items of one copy that would be one on the destination, which does not tell their names
    // apart (case, on an Amiga volume).
    static BrowserError namesMeet(const std::string& first, const std::string& second);

    Kind kind() const { return kind_; }

private:
    BrowserError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind_;
};

// The standardised path of a file with symbolic links resolved as far as the file exists.
std::filesystem::path resolvedFilePath(const std::filesystem::path& url);

} // namespace Orvane
