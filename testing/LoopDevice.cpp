/*
 * Attaches image files as loop devices by running losetup, mounts them and takes them down again,
 * with helpers that make an ext4 image and keep a folder busy. The constructor attaches; detach,
 * which the destructor also calls, unmounts first and then frees the device. attached_ tells
 * whether there is something to detach, and mounted_ is set from the first mount until detach. A
 * failed attach, mount or detach is thrown with the tool's error output.
 */
#include "testing/LoopDevice.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "diskkit/device/MountTable.hpp"
#include "testing/HangLimit.hpp"
#include "testing/PeerTool.hpp"

// Handed to posix_spawnp, so the started program gets this process's environment.
extern char** environ;

namespace OrvaneTesting {

namespace fs = std::filesystem;

namespace {

// Mount points of the loop device and its partitions, deepest first.
std::vector<std::string> mountPointsOf(const std::string& name) {
    // Inserting at the front reverses the mount table, where a mount inside another comes later,
    // so the inner one is unmounted first. The "p" in the prefix test keeps /dev/loop10 from
    // passing for a partition of /dev/loop1, while /dev/loop1p2 matches.
    std::vector<std::string> points;
    const std::string device = "/dev/" + name;
    for (const auto& mount : DiskKit::readMountTable())
        if (mount.source == device || mount.source.starts_with(device + "p"))
            points.insert(points.begin(), mount.mountPoint);
    return points;
}

} // namespace

std::optional<std::string> LoopDevice::unavailableReason() {
    if (::geteuid() != 0)
        return "loop devices need root; run the tests as root (as CI does) to include this test";
    if (!fs::exists("/dev/loop-control"))
        return "this system has no loop device driver (/dev/loop-control is missing)";
    if (::access("/sbin/losetup", X_OK) != 0 && ::access("/usr/sbin/losetup", X_OK) != 0)
        return "losetup is missing: install mount";
    return std::nullopt;
}

LoopDevice::LoopDevice(const fs::path& backingFile, Options options)
    : backingFile_(fs::absolute(backingFile)) {
    std::vector<std::string> argv = {"losetup"};
    // Without a given node losetup picks a free one and prints its name; a given node is instead
    // passed just before the file.
    if (options.node.empty())
        argv.insert(argv.end(), {"--find", "--show"});
    if (options.sectorSize != 512)
        argv.insert(argv.end(), {"--sector-size", std::to_string(options.sectorSize)});
    if (options.partitionScan)
        argv.push_back("--partscan");
    if (options.readOnly)
        argv.push_back("--read-only");
    if (options.offset != 0)
        argv.insert(argv.end(), {"--offset", std::to_string(options.offset)});
    if (options.sizeLimit != 0)
        argv.insert(argv.end(), {"--sizelimit", std::to_string(options.sizeLimit)});
    if (!options.node.empty())
        argv.push_back(options.node.string());
    argv.push_back(backingFile_.string());
    LoopDeviceLock held;
    const auto result = runTool(argv, "mount", 60);
    // Takes the first line of the output: "/dev/loop7" and a line break give "/dev/loop7".
    std::string node =
        options.node.empty() ? result.out.substr(0, result.out.find('\n')) : options.node.string();
    // The prefix test also catches a run that reports success but prints no node.
    if (result.exitCode != 0 || !node.starts_with("/dev/loop"))
        throw std::runtime_error("losetup could not attach " + backingFile_.string() + ": " + result.err);
    node_ = node;
    attached_ = true;
    // Some kernels leave a fresh loop device's partitions unscanned despite --partscan.
    if (options.partitionScan)
        rescanPartitions();
}

LoopDevice::~LoopDevice() {
    try {
        detach();
    } catch (...) {
        // A destructor must not throw; the device is left for the system to clean up.
    }
}

dev_t LoopDevice::number() const {
    struct stat st {};
    if (::stat(node_.c_str(), &st) != 0)
        throw std::runtime_error("cannot stat " + node_.string());
    // st_rdev is the number of the device the node stands for; st_dev would be that of the file
    // system the node lies in.
    return st.st_rdev;
}

void LoopDevice::detach() {
    if (!attached_)
        return;
    // Cleared before anything can fail, so when a detach throws, the destructor does not go
    // through the same steps again.
    attached_ = false;
    for (const auto& point : mountPointsOf(name()))
        runTool({"umount", point}, "mount", 60);
    mounted_.reset();
    LoopDeviceLock held;
    const auto result = runTool({"losetup", "--detach", node_.string()}, "mount", 60);
    if (result.exitCode != 0)
        throw std::runtime_error("losetup could not detach " + node_.string() + ": " + result.err);
    // The kernel only marks a device that something still holds open (a probe by another
    // program, for one) to go when it is closed; a card pulled out is gone at once, so wait for
    // the file behind it to leave.
    const fs::path backing = "/sys/block/" + name() + "/loop/backing_file";
    const HangDeadline deadline;
    while (fs::exists(backing)) {
        if (deadline.expired())
            throw std::runtime_error(node_.string() + " is still attached " +
                                     std::to_string(deadline.limit().count() / 1000) +
                                     " s after losetup --detach");
        // clock-ok: a poll; the loop ends on the event
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

fs::path LoopDevice::partitionNode(int number) const {
    // The "p" separates the two numbers: partition 2 of /dev/loop3 is /dev/loop3p2.
    return node_.string() + "p" + std::to_string(number);
}

void LoopDevice::mount(const fs::path& mountPoint, bool readOnly, int partition) const {
    fs::create_directories(mountPoint);
    const fs::path node = partition == 0 ? node_ : partitionNode(partition);
    std::vector<std::string> argv = {"mount"};
    if (readOnly)
        argv.insert(argv.end(), {"-o", "ro"});
    argv.insert(argv.end(), {node.string(), mountPoint.string()});
    // Only the call that set mounted_ may reset it on failure. When a second mount fails, say of
    // another partition, the first is still in place and mounted_ has to stay set.
    const bool firstMount = !mounted_;
    if (firstMount)
        mounted_.emplace();
    const auto result = runTool(argv, "mount", 60);
    if (result.exitCode != 0) {
        if (firstMount)
            mounted_.reset();
        throw std::runtime_error("cannot mount " + node.string() + ": " + result.err);
    }
}

// Starts a program whose working folder is the given one, which makes a normal unmount of its file
// system fail as busy. The sleep ends after ten minutes by itself, so it does not hold the folder
// forever if the destructor never runs.
BusyFolder::BusyFolder(const fs::path& folder) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    char name[] = "sleep", seconds[] = "600";
    char* argv[] = {name, seconds, nullptr};
    const int started = ::posix_spawnp(&pid_, "sleep", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself, with zero for success.
    if (started != 0)
        throw std::runtime_error("cannot start a program in " + folder.string());
}

// Waiting after the kill reaps the child, so its hold on the folder is gone when the destructor
// returns.
BusyFolder::~BusyFolder() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
}

fs::path ext4Image(const fs::path& folder, const std::string& name, int64_t size) {
    const fs::path image = folder / name;
    std::ofstream(image, std::ios::binary | std::ios::trunc).close();
    // The size is set before mkfs.ext4 runs, as it takes the size of the file system from the
    // file. Growing an empty file this way writes no data.
    fs::resize_file(image, static_cast<std::uintmax_t>(size));
    // -F makes mkfs.ext4 accept a regular file where it expects a block device.
    const auto result = runTool({"mkfs.ext4", "-q", "-F", image.string()}, "e2fsprogs", 60);
    if (result.exitCode != 0)
        throw std::runtime_error("mkfs.ext4 failed on " + image.string() + ": " + result.err);
    return image;
}

void LoopDevice::rescanPartitions() const {
    // partx adds and removes each partition itself, where a re-read of the whole table can be
    // ignored by the kernel.
    const auto result = runTool({"partx", "--update", node_.string()}, "util-linux", 60);
    // A device without a partition table yet, such as one over a blank file, has nothing to
    // update, so that one message is not treated as a failure.
    if (result.exitCode != 0 && result.err.find("failed to read partition table") == std::string::npos)
        throw std::runtime_error("partx could not update the partitions of " + node_.string() + ": " +
                                 result.err);
}

} // namespace OrvaneTesting
