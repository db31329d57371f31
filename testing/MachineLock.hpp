#pragma once

#include <filesystem>
#include <string>

namespace OrvaneTesting {

// A lock across every process on this machine, by name ("loop-devices", "system-packages"), for
// what tests change that belongs to the whole machine: two suites may run side by side (ctest -j,
// or two checkouts' suites at once). A flock on a fixed file in /run/lock (else the temporary
// folder); a thread may take the same name again while it holds it.
class MachineLock {
public:
    explicit MachineLock(std::string name);
    ~MachineLock();
    MachineLock(const MachineLock&) = delete;
    MachineLock& operator=(const MachineLock&) = delete;

    // The file whose flock is the lock: a shell command takes the same lock with flock(1).
    static std::filesystem::path pathOf(const std::string& name);

private:
    std::string name_;
};

} // namespace OrvaneTesting
