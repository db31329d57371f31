#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/TempFiles.hpp"

namespace OrvaneTesting {

// The disk helper running for one test on a socket of its own (its test options --socket,
// --group, and --allow-loop unless told otherwise), ended by its pid when dropped. What it logs
// goes to a file the test can read.
class DiskHelperProcess {
public:
    struct Options {
        gid_t group = 0;
        bool allowLoop = true;
        // Started as systemd starts the service: the socket is made by systemd-socket-activate
        // and handed over, without --socket.
        bool socketActivated = false;
        // Shell commands run as root in a mount namespace of the helper's own just before it
        // starts (unshare --mount), to give it a sandbox's view of the mounts as systemd would.
        std::string sandbox;
        // Given to the helper after the others.
        std::vector<std::string> extraArguments;
    };

    DiskHelperProcess(const std::filesystem::path& helperExecutable, Options options);
    ~DiskHelperProcess();
    DiskHelperProcess(const DiskHelperProcess&) = delete;
    DiskHelperProcess& operator=(const DiskHelperProcess&) = delete;

    const std::filesystem::path& socketPath() const { return socketPath_; }
    pid_t pid() const { return pid_; }
    std::string log() const;
    // Waits (within a hang guard) for the helper to end by itself; its exit status, or -1 when a
    // signal ended it. Throws when it has not ended by then.
    int waitForExit();
    // The number of descriptors the helper holds open now.
    size_t openDescriptorCount() const;

private:
    TempDir folder_;
    std::filesystem::path socketPath_;
    std::filesystem::path logPath_;
    pid_t pid_ = -1;
};

// The number of descriptors this process holds open now.
size_t openDescriptorCount(pid_t pid);

} // namespace OrvaneTesting
