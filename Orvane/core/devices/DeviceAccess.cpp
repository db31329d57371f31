/*
 * Opens whole disks for raw access and manages the mounts that stand in the way. openRawDevice
 * tries the helper, then a direct open, then pkexec, and passes whatever descriptor it gets
 * through verifiedDisk before handing it out. The mount functions turn a kernel name into a whole
 * disk with wholeDiskNamed and then compare the system's mount table with that disk's device
 * numbers. External tools run through runProcess, which turns a tool run error into a status. No
 * state is kept here, so each call looks at the system afresh.
 */
#include "Orvane/core/devices/DeviceAccess.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QStandardPaths>
#include <QtGlobal>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <regex>

#include "Orvane/core/desktop/DiskService.hpp"
#include "Orvane/core/desktop/PipeBuffer.hpp"
#include "Orvane/core/devices/DiskHelperClient.hpp"
#include "Orvane/core/devices/OpenFailure.hpp"
#include "Orvane/core/model/BrowserSourceDescriptor.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/model/TextTrim.hpp"
#include "diskhelper/kit/WholeDiskOpen.hpp"
#include "diskkit/device/MountTable.hpp"

namespace Orvane {

namespace fs = std::filesystem;
using BuildKit::localized;
using DiskKit::FileDescriptor;

namespace {

// Four rounds have three pauses between them, so waiting adds at most 4.5 seconds to the time the
// tools take.
constexpr int unmountRounds = 4;
constexpr std::chrono::milliseconds unmountPause{1500};

// The name must be a bare one such as "sdb": a slash would let it lead out of /dev. Anything that
// is not a block device gives none.
std::optional<DiskHelperKit::WholeDisk> wholeDiskNamed(const std::string& name) {
    struct stat st {};
    if (name.empty() || name.find('/') != std::string::npos || ::stat(("/dev/" + name).c_str(), &st) != 0 ||
        !S_ISBLK(st.st_mode))
        return std::nullopt;
    return DiskHelperKit::describeWholeDisk(st.st_rdev);
}

struct DiskMount {
    std::string source;
    std::string point;
};

// The length of the mount point stands in for its depth, since a mount inside another has the
// longer path: "/media/a/b" (10) comes before "/media/a" (8). A name that is no disk gives an
// empty list.
std::vector<DiskMount> mountsOfDisk(const std::string& name) {
    std::vector<DiskMount> mounts;
    const auto disk = wholeDiskNamed(name);
    if (!disk)
        return mounts;
    const auto numbers = disk->allNumbers();
    for (const auto& entry : DiskKit::readMountTable())
        if (DiskKit::mountUses(entry, numbers))
            mounts.push_back({entry.source, entry.mountPoint});
    // Deepest first, so that nothing is left mounted inside a volume being unmounted.
    std::stable_sort(mounts.begin(), mounts.end(),
                     [](const DiskMount& a, const DiskMount& b) { return a.point.size() > b.point.size(); });
    return mounts;
}

// The helper's refusal by the system rather than by its rules: the text names errno 1 itself,
// not 13 or 16.
bool namesOperationNotPermitted(const std::string& text) {
    // The closing parenthesis is part of the pattern, which is what keeps "(errno 13)" from
    // matching.
    static const std::regex errnoOne("\\(errno 1\\)");
    return text.find("Operation not permitted") != std::string::npos || std::regex_search(text, errnoOne);
}

// A card reader keeps its name, and reports its own serial, whatever card is put in: only the
// kernel's sequence number, new with every card, tells the chosen card from one put in after it.
void requireChosenCard(const Disk& disk, dev_t number) {
    // A diskSeq of 0 means that the listed disk carries no number to compare, and the check is
    // skipped.
    if (disk.diskSeq != 0 && DiskHelperKit::diskSequence(number) != disk.diskSeq)
        throw BrowserError::deviceRefused(
            localized("the card in %@ is not the one that was chosen: it was taken out or another card was "
                      "put in since. Choose the card again.",
                      {disk.id}));
}

// Takes the descriptor by value, so a refusal closes it on the way out. For a disk listed as
// "8:16" the opened node must have major 8 and minor 16; an empty majMin skips that comparison,
// but the node must still be a block device.
FileDescriptor verifiedDisk(FileDescriptor fd, const Disk& disk) {
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISBLK(st.st_mode) ||
        (!disk.majMin.empty() &&
         std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev)) != disk.majMin))
        throw BrowserError::deviceRefused(
            localized("what was opened is not the disk %@ (%@)", {disk.id, disk.majMin}));
    requireChosenCard(disk, st.st_rdev);
    return fd;
}

// Root, or a member of the group that owns the node (usually "disk"), opens it without help.
bool mayOpenDirectly(const std::string& path, bool writable) {
    // Only picks the way to try: the open that follows can still fail, for instance because the
    // disk is busy.
    return ::geteuid() == 0 || ::access(path.c_str(), writable ? R_OK | W_OK : R_OK) == 0;
}

} // namespace

// A missing udisksctl leaves its path empty, which unmountDisk and mountDisk take as "not
// available". A missing umount leaves the default path of the structure in place.
DeviceAccessEnvironment DeviceAccessEnvironment::standard() {
    DeviceAccessEnvironment environment;
    environment.pkexec = PkexecTools::standard();
    environment.policy.admitLoopDevices = loopDevicesAdmitted();
    const QString udisksctl = QStandardPaths::findExecutable("udisksctl");
    if (!udisksctl.isEmpty())
        environment.udisksctl = udisksctl.toStdString();
    const QString umount = QStandardPaths::findExecutable("umount");
    if (!umount.isEmpty())
        environment.umount = umount.toStdString();
    environment.systemLog = [](const std::string& line) { qInfo("%s", line.c_str()); };
    return environment;
}

namespace DeviceAccess {

// The ways are not equal: a helper failure leads on to the next one, but once the direct way is
// taken its failure is final and pkexec is not tried.
FileDescriptor openRawDevice(const Disk& disk, bool writable, const DeviceAccessEnvironment& environment) {
    DiskHelperClient& helper = environment.helper ? *environment.helper : DiskHelperClient::shared();
    auto systemLog = [&](const std::string& line) {
        if (environment.systemLog)
            environment.systemLog(line);
    };
    const std::string path = "/dev/" + disk.id;
    const std::string writableText = writable ? "true" : "false";
    // Before anyone is asked for a password: the card may have been swapped since it was chosen.
    if (struct stat node{}; ::stat(path.c_str(), &node) == 0 && S_ISBLK(node.st_mode))
        requireChosenCard(disk, node.st_rdev);
    const DiskHelperStatus status = helper.status();
    std::string helperRefusal; // the helper's own reason when it answered and said no
    if (status == DiskHelperStatus::enabled) {
        try {
            FileDescriptor fd = helper.openDevice(disk.id, writable);
            systemLog("[Orvane] Disk helper opened " + path + " (writable=" + writableText +
                      ") — no password");
            // A wrong disk ends the call here: verifiedDisk throws BrowserError, which the handler
            // below does not catch, so no other way is tried for a swapped card.
            return verifiedDisk(std::move(fd), disk);
        } catch (const DiskHelperError& error) {
            systemLog(std::string("[Orvane] Disk helper enabled but openDevice failed → falling back: ") +
                      error.what());
            if (namesOperationNotPermitted(error.what()))
                helper.announceHelperNeedsAccess();
            // Only openFailed carries an answer of the helper itself. After a failed connection
            // helperRefusal stays empty, and a later pkexec error is then reported as it is.
            if (error.kind() == DiskHelperError::Kind::openFailed)
                helperRefusal = error.detail();
        }
    } else {
        systemLog("[Orvane] Disk helper NOT enabled (status=" + diskHelperStatusName(status) +
                  ") → opening " + path + " directly or through pkexec");
    }
    if (environment.directOpen && mayOpenDirectly(path, writable)) {
        // This user may open the node itself, so reading a mounted disk gives away nothing.
        DiskHelperKit::PolicyOptions policy = environment.policy;
        // Set on a copy, so the relaxed rule holds for this one open and not for the caller's
        // environment.
        policy.mayReadMountedDisks = true;
        auto outcome = DiskHelperKit::openWholeDisk(path, writable, policy);
        if (!outcome.descriptor.valid())
            throw openFailure(outcome.error);
        return verifiedDisk(std::move(outcome.descriptor), disk);
    }
    FileDescriptor fd;
    // Only a denial with details is replaced by the helper's reason; other kinds, such as a
    // cancelled password prompt, go to the caller unchanged.
    try {
        fd = openWithPkexec(disk.id, writable, environment.pkexec);
    } catch (const BrowserError& error) {
        // Why the helper said no is what the user can act on ("is a loop device, not a disk"),
        // not that the password could not be asked for afterwards.
        if (helperRefusal.empty() || error.kind() != BrowserError::Kind::deviceAccessDeniedDetail)
            throw;
        systemLog(std::string("[Orvane] Opening through pkexec failed too: ") + error.what());
        throw openFailure(helperRefusal);
    }
    return verifiedDisk(std::move(fd), disk);
}

void unmountDisk(const std::string& name, bool /*force: a busy volume is never forced off*/,
                 const DeviceAccessEnvironment& environment) {
    std::string output;
    for (int round = 0; round < unmountRounds; ++round) {
        // Read again in each round, so volumes already gone are not tried twice and ones mounted
        // meanwhile are included. A name that is no disk has no mounts and returns at once.
        const auto mounts = mountsOfDisk(name);
        if (mounts.empty())
            return;
        // Keeps the final error to the last round; messages of volumes that came off later would
        // mislead.
        output.clear();
        for (const auto& mount : mounts) {
            // udisksctl is given the device and umount the mount point. When udisksctl fails, its
            // text is kept and umount still gets its try in the same round.
            if (!environment.udisksctl.empty()) {
                const auto viaUdisks =
                    runProcess(environment.udisksctl, {"unmount", "--block-device", mount.source});
                if (viaUdisks.status == 0)
                    continue;
                output += viaUdisks.output;
            }
            const auto viaUmount = runProcess(environment.umount, {mount.point});
            if (viaUmount.status != 0)
                output += viaUmount.output;
        }
        if (!isDiskMounted(name))
            return;
        // After the last round nothing follows that would be worth waiting for.
        if (round + 1 < unmountRounds)
            environment.sleep(unmountPause, {});
    }
    throw BrowserError::deviceUnmountFailed(
        BuildKit::trimmed(output, BuildKit::TrimSet::spacesAndNewlines) +
        localized(
            " — a volume on the card is busy (close file manager windows and programs that use it), then "
            "click Refresh and retry."));
}

void mountDisk(const std::string& name, const std::function<void(const std::string&)>& log,
               const DeviceAccessEnvironment& environment) {
    auto note = [&](const std::string& line) {
        if (log)
            log(line);
    };
    {
        // The card may now hold another partition table than the kernel knows.
        FileDescriptor fd(::open(("/dev/" + name).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
        // The descriptor lives only in this block, so it is closed before the volumes are mounted.
        if (!fd.valid() || ::ioctl(fd.get(), BLKRRPART) != 0)
            note(localized(
                "The partition table of %@ was not read again here (%@); the system does it when the "
                "card is next inserted.",
                {name, std::strerror(errno)}));
    }
    // Has to come after the partition table was read again, or the list below would hold the
    // partitions of the old table.
    const auto disk = wholeDiskNamed(name);
    if (!disk)
        return;
    if (environment.udisksctl.empty()) {
        note(localized("Mounting the volumes of %@ skipped: udisksctl is not available.", {name}));
        return;
    }
    // A disk without partitions may carry a file system directly, so it is then tried as a whole.
    // With sdb1 and sdb2 present, those two are mounted and sdb itself is not.
    std::vector<dev_t> volumes =
        disk->partitions.empty() ? std::vector<dev_t>{disk->number} : disk->partitions;
    for (const dev_t volume : volumes) {
        const auto volumeName = DiskHelperKit::blockDeviceName(volume);
        if (!volumeName)
            continue;
        const auto mounted =
            runProcess(environment.udisksctl, {"mount", "--block-device", "/dev/" + *volumeName});
        // One volume that will not mount is noted and the loop goes on to the next.
        if (mounted.status != 0)
            note(localized(
                "Mounting /dev/%@ skipped: %@",
                {*volumeName, BuildKit::trimmed(mounted.output, BuildKit::TrimSet::spacesAndNewlines)}));
    }
}

// A name that is no block device counts as not mounted, while an exception from reading the system
// counts as mounted, so doubt falls on the side of "in use".
bool isDiskMounted(const std::string& name) {
    try {
        const auto disk = wholeDiskNamed(name);
        if (!disk)
            return false;
        return !mountsOfDisk(name).empty() || DiskKit::swapUses(disk->allNumbers()) || !disk->holders.empty();
    } catch (const std::exception&) {
        return true; // an unreadable mount table must not pass for "nothing mounted"
    }
}

std::vector<std::string> mountPointsOfDisk(const std::string& name) {
    std::vector<std::string> points;
    for (const auto& mount : mountsOfDisk(name))
        points.push_back(mount.point);
    return points;
}

std::vector<Disk> listExternalDisks(DiskService& service) {
    std::vector<Disk> disks = service.listDisks();
    // Either flag is enough to keep a disk; it is dropped when both are false.
    std::erase_if(disks, [](const Disk& disk) { return !disk.isExternal && !disk.isRemovable; });
    return disks;
}

ProcessResult runProcess(const fs::path& executable, const std::vector<std::string>& arguments) {
    try {
        ToolRunOptions options;
        options.timeout = std::chrono::minutes(2);
        // Keeps the tools' messages untranslated, whatever language the user has set.
        options.extraEnvironment = {{"LC_ALL", "C"}};
        const ToolRunResult result = runTool(executable, arguments, true, defaultToolOutputCap, options);
        // A tool ended by a signal gets -1, so it cannot pass for the success that callers
        // recognise by status 0.
        return {result.endedBySignal ? -1 : result.status,
                std::string(result.output.begin(), result.output.end())};
    } catch (const ToolRunError& error) {
        return {-1, error.what()};
    }
}

} // namespace DeviceAccess

} // namespace Orvane
