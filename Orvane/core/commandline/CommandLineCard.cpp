/*
 * Turns the device path typed by the user into a Disk that has passed the write-target check, and
 * tries opening that disk before time is spent on a build. The path is reduced to a block device
 * node directly under /dev, the node's name is looked up in the disk list, and the entry found
 * goes to checkWriteTarget. Refusals made here are WriteTargetRefusal, whose kind separates an
 * unusable argument from an unreadable list or a disk that does not open.
 */
#include "Orvane/core/commandline/CommandLineCard.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "Orvane/core/desktop/DiskService.hpp"
#include "Orvane/core/devices/DeviceAccess.hpp"
#include "Orvane/core/devices/WriteTargetCheck.hpp"
#include "buildkit/model/Localization.hpp"

namespace Orvane {

namespace fs = std::filesystem;
using BuildKit::localized;

namespace {

WriteTargetRefusal badDevice(const std::string& message) {
    return WriteTargetRefusal(WriteTargetRefusal::Kind::notAWholeCard, message);
}

} // namespace

Disk commandLineCard(const std::string& device, int64_t plannedImageBytes, DiskService& service,
                     const DiskHelperKit::PolicyOptions& policy) {
    if (!device.starts_with("/dev/"))
        throw badDevice(
            localized("--card needs the disk's device path, such as /dev/sdb, not “%@”.", {device}));
    // lstat looks at the path itself, not at what it points to, so that a link can be told from a
    // node below.
    struct stat link {};
    if (::lstat(device.c_str(), &link) != 0)
        throw badDevice(localized("--card %@: %@", {device, std::strerror(errno)}));
    fs::path node = device;
    if (S_ISLNK(link.st_mode)) {
        // The stable names of a disk; any other link could lead anywhere.
        if (!device.starts_with("/dev/disk/by-"))
            throw badDevice(
                localized("--card %@ is a link; give the disk's own node (such as /dev/sdb) or one of "
                          "its /dev/disk/by-* names.",
                          {device}));
        std::error_code ec;
        node = fs::canonical(device, ec);
        if (ec)
            throw badDevice(localized("--card %@: %@", {device, ec.message()}));
    }
    struct stat target {};
    // The parent is compared as written, so /dev/mapper/x and /dev/../dev/sdb are both refused.
    // The file name alone therefore identifies the node in the lookup that follows.
    if (node.parent_path() != "/dev" || ::stat(node.c_str(), &target) != 0 || !S_ISBLK(target.st_mode))
        throw badDevice(localized("--card %@ is not a disk.", {device}));
    const std::string name = node.filename().string();
    std::vector<Disk> disks;
    try {
        disks = service.listDisks();
    } catch (const std::exception& error) {
        throw WriteTargetRefusal(WriteTargetRefusal::Kind::listFailed,
                                 localized("The disk list cannot be read: %@", {error.what()}));
    }
    // Ids carry no directory: /dev/sdb is looked up as "sdb", while /dev/sdb1 becomes "sdb1" and
    // does not match it.
    const auto listed = std::find_if(disks.begin(), disks.end(), [&](const Disk& d) { return d.id == name; });
    if (listed == disks.end())
        throw badDevice(localized(
            "--card %@ is not a whole disk that this computer lists as a card or drive.", {device}));
    return checkWriteTarget({*listed, std::nullopt, plannedImageBytes, true}, service, policy);
}

void checkCardOpensForWriting(const Disk& card, const DeviceAccessEnvironment& environment) {
    try {
        DeviceAccess::openRawDevice(card, true, environment);
    } catch (const std::exception& error) {
        throw WriteTargetRefusal(WriteTargetRefusal::Kind::cannotOpen,
                                 localized("%@ cannot be opened for writing: %@", {card.id, error.what()}));
    }
}

} // namespace Orvane
