#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "testing/MachineLock.hpp"

namespace OrvaneTesting {

// The machine-wide lock that each attach and detach of a test's loop device takes: a test that
// puts another card in the slot it just emptied must get that slot back before any other test's
// `losetup --find` takes it. Hold one across such a swap (the attach and detach inside it take it
// again).
class LoopDeviceLock : public MachineLock {
public:
    LoopDeviceLock() : MachineLock("loop-devices") {}
};

// Held while a test's loop device is mounted, and by whatever makes a new mount namespace for as
// long as it takes to make it: a namespace takes a copy of every mount there is at that moment
// (unshare --mount makes them private), so a card mounted then stays mounted in there, out of
// reach of the umount of the test that mounted it, and its loop device cannot be detached until
// that namespace ends. Namespaces made at other times see no card of another test.
class LoopMountLock : public MachineLock {
public:
    LoopMountLock() : MachineLock("loop-mounts") {}
};

// A loop device over a file: the card of tests that read and write real block devices. Made with
// `losetup --find --show`, detached (after unmounting whatever a test left mounted on it) when it
// goes, also when the test failed. Only root can make one; tests skip otherwise:
//   ORVANE_REQUIRE_LOOP_DEVICES();
//   OrvaneTesting::LoopDevice card(temp.sparseImage("card.img", 64 << 20));
class LoopDevice {
public:
    struct Options {
        int64_t sectorSize = 512;   // losetup --sector-size
        bool partitionScan = false; // partition nodes loopNp1... (losetup --partscan)
        bool readOnly = false;      // a write-protected card (losetup --read-only)
        // Only this part of the backing file (losetup --offset, --sizelimit): one partition of a
        // card, for a tool that reads a filesystem from the start of its device.
        int64_t offset = 0;
        int64_t sizeLimit = 0; // 0: to the end
        // Attach at this node ("/dev/loop7"), which must be free, instead of the first free one:
        // another card put in the same slot (hold a LoopDeviceLock from the detach that freed it).
        std::filesystem::path node = {};
    };

    // Why loop devices cannot be made here (not root, no losetup, no loop driver); none when they
    // can.
    static std::optional<std::string> unavailableReason();

    explicit LoopDevice(const std::filesystem::path& backingFile) : LoopDevice(backingFile, Options{}) {}
    LoopDevice(const std::filesystem::path& backingFile, Options options);
    ~LoopDevice();
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;

    const std::filesystem::path& node() const { return node_; }    // "/dev/loop7"
    std::string name() const { return node_.filename().string(); } // "loop7"
    dev_t number() const;
    const std::filesystem::path& backingFile() const { return backingFile_; }

    // Detaches now, as a card pulled out; the destructor then has nothing left to do.
    void detach();
    // Makes the kernel's partition nodes match the partition table (after a test wrote one).
    void rescanPartitions() const;
    // The kernel's node of partition `number` (from 1) of a device made with partitionScan:
    // "/dev/loop7p1".
    std::filesystem::path partitionNode(int number) const;
    // Mounts the device, or its partition `partition` when not 0, at `mountPoint` (made when
    // missing), read-only when asked, so that mounting and unmounting write nothing on it; it is
    // unmounted when the device goes. Holds a LoopMountLock from then until it is detached. Throws
    // when mount fails.
    void mount(const std::filesystem::path& mountPoint, bool readOnly = false, int partition = 0) const;

private:
    std::filesystem::path node_;
    std::filesystem::path backingFile_;
    bool attached_ = false;
    mutable std::optional<LoopMountLock> mounted_;
};

// A program working inside a folder (a shell sleeping there), which keeps the volume holding it
// busy until it is ended when this goes.
class BusyFolder {
public:
    explicit BusyFolder(const std::filesystem::path& folder);
    ~BusyFolder();
    BusyFolder(const BusyFolder&) = delete;
    BusyFolder& operator=(const BusyFolder&) = delete;

private:
    pid_t pid_ = -1;
};

// A sparse file of `size` bytes in `folder` holding a fresh ext4 filesystem (mkfs.ext4).
std::filesystem::path ext4Image(const std::filesystem::path& folder, const std::string& name, int64_t size);

} // namespace OrvaneTesting

#define ORVANE_REQUIRE_LOOP_DEVICES()                                                                        \
    do {                                                                                                     \
        if (const auto whyNot = ::OrvaneTesting::LoopDevice::unavailableReason())                            \
            GTEST_SKIP() << *whyNot;                                                                         \
    } while (false)
