#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "Orvane/core/desktop/Disk.hpp"
#include "diskhelper/kit/WholeDiskPolicy.hpp"

namespace Orvane {

class DiskService;

// Why the chosen card must not be written now; what() is the text for the user.
class WriteTargetRefusal : public std::runtime_error {
public:
    enum class Kind {
        listFailed,      // the disk list could not be read
        diskGone,        // no disk of that name is connected
        diskChanged,     // the name now belongs to another disk
        notAWholeCard,   // the policy refuses it: partition, system disk, swap, held, sector size, kind
        stillMounted,    // a volume is mounted where none may be
        writeProtected,  // the system reports the disk read-only (a card's lock switch)
        cannotOpen,      // it cannot be opened for writing (no disk helper, no permission)
        imageUnreadable, // no regular file to read, or no size
        imageTooLarge,
        imageOnCard,
    };
    WriteTargetRefusal(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

struct WriteTargetRequest {
    Disk chosen; // the disk as it was listed when the user chose it
    // The image about to be written; or, before a build, only the size it will have.
    std::optional<std::filesystem::path> image;
    std::optional<int64_t> plannedImageBytes;
    // After the unmount, and on the command line (which never unmounts): no volume may be mounted.
    bool mustBeUnmounted = false;
};

// The one check before a card is written, made again at each step that could have changed the
// answer (before confirming, after unmounting, before and after an unattended build). It lists
// the disks again and refuses a disk that is gone or is no longer the one chosen (name, MAJ:MIN,
// serial, WWN, size and the kernel's sequence number compared: a card put in meanwhile has another
// sequence number, also in a reader that reports its own serial for every card); a node that is not that
// disk; what the whole-disk policy refuses; a write-protected card; a mounted volume when none may be; an
// image that is no readable regular file, larger than the card, or stored on the card itself. Returns the
// disk as listed now. Blocking.
Disk checkWriteTarget(const WriteTargetRequest& request, DiskService& service,
                      const DiskHelperKit::PolicyOptions& policy);

// "31.91 GB": bytes over 1,000,000,000 with two decimals and a point, whatever the locale.
std::string decimalGigabytesText(int64_t bytes);
// The two sizes of a comparison as the user reads them: "31.91 GB" each, or, where both round to
// the same text, their byte counts as well ("8.00 GB, 8,000,000,512 bytes"), so that a card too
// small by a few bytes does not read as big enough.
std::pair<std::string, std::string> comparedSizesText(int64_t first, int64_t second);

} // namespace Orvane
