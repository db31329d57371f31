#include "testing/MachineLock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace OrvaneTesting {

namespace fs = std::filesystem;

namespace {

// Each name's flock is taken once per process and counted: a second flock on another open of the
// same file would wait for this very process.
struct Held {
    std::recursive_mutex threads;
    int depth = 0;
    int fd = -1;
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
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        int locked = -1;
        if (fd >= 0) {
            while ((locked = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
            }
        }
        if (locked != 0) {
            const std::string why = std::strerror(errno);
            if (fd >= 0)
                ::close(fd);
            held.threads.unlock();
            throw std::runtime_error("cannot take the machine-wide lock " + path.string() + ": " + why);
        }
        held.fd = fd;
    }
    ++held.depth;
}

MachineLock::~MachineLock() {
    Held& held = heldFor(name_);
    if (--held.depth == 0) {
        ::close(held.fd); // releases the flock
        held.fd = -1;
    }
    held.threads.unlock();
}

} // namespace OrvaneTesting
