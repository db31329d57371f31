#include "testing/MachineLock.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "diskkit/device/LockFile.hpp"

namespace OrvaneTesting {

namespace fs = std::filesystem;

namespace {

// Each name's flock is taken once per process and counted: a second flock on another open of the
// same file would wait for this very process.
struct Held {
    std::recursive_mutex threads;
    int depth = 0;
    std::optional<DiskKit::LockFile> lock;
};

Held& heldFor(const std::string& name) {
    static std::mutex namesMutex;
    static std::map<std::string, std::unique_ptr<Held>> names;
    std::lock_guard lock(namesMutex);
    auto& held = names[name];
    if (!held)
        held = std::make_unique<Held>();
    return *held;
}

fs::path lockPath(const std::string& name) {
    const fs::path runLock = "/run/lock";
    return (fs::is_directory(runLock) ? runLock : fs::temp_directory_path()) /
           ("orvane-test-" + name + ".lock");
}

} // namespace

fs::path MachineLock::pathOf(const std::string& name) {
    return lockPath(name);
}

MachineLock::MachineLock(std::string name) : name_(std::move(name)) {
    Held& held = heldFor(name_);
    held.threads.lock();
    if (held.depth == 0) {
        const fs::path path = lockPath(name_);
        try {
            // Every user's tests share it, so it is made for all to open.
            held.lock.emplace(DiskKit::LockFile::take(path, 0666));
        } catch (const std::system_error& error) {
            held.threads.unlock();
            throw std::runtime_error("cannot take the machine-wide lock " + path.string() + ": " +
                                     std::strerror(error.code().value()));
        }
    }
    ++held.depth;
}

MachineLock::~MachineLock() {
    Held& held = heldFor(name_);
    if (--held.depth == 0) {
        held.lock.reset();
    }
    held.threads.unlock();
}

} // namespace OrvaneTesting
