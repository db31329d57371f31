/*
 * Decides whether a chosen disk may be written now, working only from fresh readings: a new disk
 * list, the device node, the kernel's flags, the mounts and the image file. Each check throws a
 * WriteTargetRefusal with its kind and a text for the user, and the first one that fails decides.
 * Identity is settled before the rest, because the later checks go by name or device number and
 * would otherwise describe another disk.
 */
#include "Orvane/core/devices/WriteTargetCheck.hpp"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "Orvane/core/desktop/DiskService.hpp"
#include "Orvane/core/devices/DeviceAccess.hpp"
#include "Orvane/core/devices/WholeDiskName.hpp"
#include "buildkit/model/Localization.hpp"

namespace Orvane {

using Kind = WriteTargetRefusal::Kind;
using BuildKit::localized;

namespace {

// The id is left out because the caller has already found the listed disk by it. One differing
// field is enough to make it another disk.
bool sameDisk(const Disk& chosen, const Disk& now) {
    return chosen.name == now.name && chosen.majMin == now.majMin && chosen.serial == now.serial &&
           chosen.wwn == now.wwn && chosen.sizeBytes == now.sizeBytes && chosen.diskSeq == now.diskSeq;
}

// Whether the system reports the whole disk read-only, as it does for a card whose lock switch is on.
bool isWriteProtected(const std::string& name) {
    // A flag that cannot be read counts as not protected.
    std::ifstream flag("/sys/class/block/" + name + "/ro");
    std::string text;
    return std::getline(flag, text) && text == "1";
}

// "8,000,000,512": digits in groups of three, whatever the locale.
std::string groupedDigits(int64_t value) {
    const std::string digits = std::to_string(value);
    std::string grouped;
    grouped.reserve(digits.size() + digits.size() / 3);
    for (size_t at = 0; at < digits.size(); ++at) {
        // A comma goes in where the digits left are a multiple of three. With 10 digits the first
        // falls after one digit, as 9 remain.
        if (at > 0 && (digits.size() - at) % 3 == 0)
            grouped += ',';
        grouped += digits[at];
    }
    return grouped;
}

std::string majMinOf(dev_t number) {
    return std::to_string(major(number)) + ":" + std::to_string(minor(number));
}

} // namespace

std::string decimalGigabytesText(int64_t bytes) {
    // Rounds half up in whole hundredths, without floating point: 8,045,000,000 bytes give 805
    // hundredths, and the fraction 5 is padded to "8.05 GB".
    const int64_t hundredths = (bytes + 5'000'000) / 10'000'000;
    const int64_t fraction = hundredths % 100;
    return std::to_string(hundredths / 100) + "." + (fraction < 10 ? "0" : "") + std::to_string(fraction) +
           " GB";
}

std::pair<std::string, std::string> comparedSizesText(int64_t first, int64_t second) {
    std::string a = decimalGigabytesText(first), b = decimalGigabytesText(second);
    if (a == b) {
        a += ", " + localized("%@ bytes", {groupedDigits(first)});
        b += ", " + localized("%@ bytes", {groupedDigits(second)});
    }
    return {a, b};
}

// Checks in the order disk, node, policy, write protection, mounts, image. Nothing is opened or
// reserved, so the answer holds only for the moment of the call.
Disk checkWriteTarget(const WriteTargetRequest& request, DiskService& service,
                      const DiskHelperKit::PolicyOptions& policy) {
    const std::string& name = request.chosen.id;
    std::vector<Disk> disks;
    try {
        disks = service.listDisks();
    } catch (const std::exception& error) {
        throw WriteTargetRefusal(Kind::listFailed,
                                 localized("The disk list cannot be read: %@", {error.what()}));
    }
    const auto listed = std::find_if(disks.begin(), disks.end(), [&](const Disk& d) { return d.id == name; });
    if (listed == disks.end())
        throw WriteTargetRefusal(Kind::diskGone,
                                 localized("%@ is no longer connected. Choose the card again.", {name}));
    // Made up front because two checks use it: the comparison with the list and the one with the
    // node.
    const std::string changed = localized(
        "%@ is no longer the disk that was chosen (another disk may have taken its name). Choose the "
        "card again.",
        {name});
    if (!sameDisk(request.chosen, *listed))
        throw WriteTargetRefusal(Kind::diskChanged, changed);
    // The list and the node are read separately, so their numbers are compared. The policy below
    // is then asked about the very device that was listed.
    struct stat node {};
    if (::stat(("/dev/" + name).c_str(), &node) != 0 || !S_ISBLK(node.st_mode) ||
        majMinOf(node.st_rdev) != listed->majMin)
        throw WriteTargetRefusal(Kind::diskChanged, changed);
    if (const auto reason = DiskHelperKit::wholeDiskRefusal(node.st_rdev, policy))
        throw WriteTargetRefusal(Kind::notAWholeCard, localized("%@ cannot be written: %@", {name, *reason}));
    if (isWriteProtected(name))
        throw WriteTargetRefusal(Kind::writeProtected,
                                 localized("%@ cannot be written: the card is write-protected.", {name}));
    if (request.mustBeUnmounted) {
        const auto points = DeviceAccess::mountPointsOfDisk(name);
        if (!points.empty())
            throw WriteTargetRefusal(Kind::stillMounted, localized("A volume of %@ is still mounted at %@.",
                                                                   {name, points.front()}));
    }

    // A given image overrides the planned size with its real one. With neither, the size check is
    // skipped.
    std::optional<int64_t> imageBytes = request.plannedImageBytes;
    if (request.image) {
        // stat follows links, so a link to an image file is accepted and measured by its target.
        struct stat file {};
        if (::stat(request.image->c_str(), &file) != 0)
            throw WriteTargetRefusal(Kind::imageUnreadable,
                                     localized("The image cannot be read: %@", {std::strerror(errno)}));
        if (!S_ISREG(file.st_mode))
            throw WriteTargetRefusal(
                Kind::imageUnreadable,
                localized(S_ISDIR(file.st_mode)
                              ? "The image cannot be read: it is a folder, not an image file"
                              : "The image cannot be read: it is not a regular file"));
        imageBytes = static_cast<int64_t>(file.st_size);
    }
    // An image of exactly the card's size fits.
    if (imageBytes && *imageBytes > listed->sizeBytes) {
        const auto [image, card] = comparedSizesText(*imageBytes, listed->sizeBytes);
        throw WriteTargetRefusal(Kind::imageTooLarge, localized("Image (%@) is larger than %@ (%@).",
                                                                {image, listed->name, card}));
    }
    // An image whose disk cannot be named compares unequal to any name and passes, as one on a
    // network share does.
    if (request.image && wholeDiskName(*request.image) == name)
        throw WriteTargetRefusal(
            Kind::imageOnCard,
            localized("The image is on the target card. Choose a different image or card."));
    return *listed;
}

} // namespace Orvane
