#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Orvane/core/desktop/Disk.hpp"
#include "Orvane/core/desktop/LoopAdmission.hpp"
#include "Orvane/core/devices/PkexecOpen.hpp"
#include "buildkit/inspect/Cancellation.hpp"
#include "diskhelper/kit/WholeDiskPolicy.hpp"
#include "diskkit/device/FileDescriptor.hpp"

namespace Orvane {

class DiskHelperClient;
class DiskService;

// What raw disk access goes through. standard() is the system's; tests replace parts.
struct DeviceAccessEnvironment {
    DiskHelperClient* helper = nullptr; // the shared client when none
    // Whether a user the device node lets in (root, the group disk) opens it without help.
    bool directOpen = true;
    PkexecTools pkexec;
    // Loop devices count as cards only with ORVANE_ADMIT_LOOP_DEVICES=1 (for tests).
    DiskHelperKit::PolicyOptions policy;
    // udisksctl, when the system has it; unmounting falls back to umount, mounting is then skipped.
    std::filesystem::path udisksctl;
    std::filesystem::path umount = "/usr/bin/umount";
    BuildKit::Sleeper sleep = BuildKit::sleepUnlessStopped;
    // The lines a macOS build writes to the system log: to standard error by default.
    std::function<void(const std::string&)> systemLog;

    static DeviceAccessEnvironment standard();
};

struct ProcessResult {
    int32_t status = 0;
    std::string output; // standard output and standard error together
};

// The one way to whole disks (cards, USB sticks, external drives): opening their device nodes,
// unmounting their volumes before raw access and mounting them again after it, and telling
// whether they are in use. Disks are named by their kernel name ("sdb"), the node is "/dev/" +
// name. Every operation blocks: for worker threads.
namespace DeviceAccess {

// Opens the disk's node for reading, or reading and writing, through the disk helper when its
// socket answers; else directly when this user may (root, the group disk) and the environment
// allows it; else through pkexec.
// The descriptor is the disk itself: a block device with the disk's MAJ:MIN, or it is closed and
// refused; so is a card other than the one listed (its sequence number differs, before the open
// and after it). A writable open is exclusive: the kernel refuses it while a volume of the disk is
// mounted. A helper failure only leads to the next way; one that says "Operation not
// permitted" (errno 1) also makes the helper client announce helperNeedsFullDiskAccess. Throws
// BrowserError (deviceAccessDenied, deviceAccessDeniedDetail, deviceAuthCancelled).
DiskKit::FileDescriptor
openRawDevice(const Disk& disk, bool writable,
              const DeviceAccessEnvironment& environment = DeviceAccessEnvironment::standard());

// Unmounts every mounted volume of the disk (udisksctl, else umount; never lazily), deepest
// mount first, up to four rounds with 1.5 seconds between them. Returns when none is left; throws
// BrowserError::deviceUnmountFailed with the last round's output when one stays. `force` is kept
// for callers that ask for it; a volume in use is never forced off.
void unmountDisk(const std::string& name, bool force,
                 const DeviceAccessEnvironment& environment = DeviceAccessEnvironment::standard());
// Best effort: makes the kernel read the disk's partition table again, then mounts its volumes
// with udisksctl. What cannot be done is logged, never thrown.
void mountDisk(const std::string& name, const std::function<void(const std::string&)>& log,
               const DeviceAccessEnvironment& environment = DeviceAccessEnvironment::standard());
// Whether a volume of the disk (itself or a partition, by MAJ:MIN) is mounted, holds active swap,
// or carries another device; a disk that cannot be read counts as in use.
bool isDiskMounted(const std::string& name);
// The mount points of the disk's volumes, deepest first.
std::vector<std::string> mountPointsOfDisk(const std::string& name);

// The disks of the list that are external or removable, in its order.
std::vector<Disk> listExternalDisks(DiskService& service);

// Runs a tool to its end; a tool that cannot be started gives status -1 and the reason.
ProcessResult runProcess(const std::filesystem::path& executable, const std::vector<std::string>& arguments);

} // namespace DeviceAccess

} // namespace Orvane
