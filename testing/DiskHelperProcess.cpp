#include "testing/DiskHelperProcess.hpp"

#include "testing/HangLimit.hpp"
#include "testing/LoopDevice.hpp"
#include "testing/PeerTool.hpp"
#include "testing/TestText.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace OrvaneTesting {

namespace fs = std::filesystem;

namespace {

// Read off the system's table of sockets rather than tried with a connection: a trial connection
// is one more the helper serves, and one it may end serving at any later moment (after a test
// replaced the program, say).
bool acceptsConnections(const fs::path& socketPath) {
    constexpr unsigned long listening = 0x10000; // __SO_ACCEPTCON
    std::ifstream table("/proc/net/unix");
    std::string line;
    std::getline(table, line); // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, references, protocol, flags, type, state, inode, path;
        if (!(fields >> slot >> references >> protocol >> flags >> type >> state >> inode >> path))
            continue;
        if (path == socketPath.string() && (std::stoul(flags, nullptr, 16) & listening) != 0)
            return true;
    }
    return false;
}

} // namespace

size_t openDescriptorCount(pid_t pid) {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
        ++count;
    return count;
}

DiskHelperProcess::DiskHelperProcess(const fs::path& helperExecutable, Options options)
    : socketPath_(folder_ / "helper.sock"), logPath_(folder_ / "helper.log") {
    // Other users must reach the socket, so that the helper's own peer check is what refuses them.
    fs::permissions(folder_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
    std::vector<std::string> arguments = {helperExecutable.string(), "--group",
                                          std::to_string(options.group)};
    if (options.socketActivated) {
        requireTool("systemd-socket-activate", "systemd");
        arguments.insert(arguments.begin(),
                         {"/usr/bin/systemd-socket-activate", "--listen", socketPath_.string()});
    } else {
        arguments.insert(arguments.end(), {"--socket", socketPath_.string()});
    }
    if (options.allowLoop)
        arguments.push_back("--allow-loop");
    arguments.insert(arguments.end(), options.extraArguments.begin(), options.extraArguments.end());
    // Until the helper serves, its namespace exists: no other test's card is mounted meanwhile.
    std::optional<LoopMountLock> makingNamespace;
    if (!options.sandbox.empty()) {
        makingNamespace.emplace();
        requireTool("unshare", "util-linux");
        arguments.insert(arguments.begin(), {"/usr/bin/unshare", "--mount", "--propagation", "private",
                                             "/bin/sh", "-ec", options.sandbox + "\nexec \"$@\"", "sandbox"});
    }
    std::vector<char*> argv = spawnArguments(arguments);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, logPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("cannot start " + helperExecutable.string());
    // Serving starts once the socket takes connections (it exists a moment before it listens).
    const HangDeadline deadline;
    while (!acceptsConnections(socketPath_)) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("the disk helper ended at once: " + log());
        }
        if (deadline.expired())
            throw std::runtime_error("the disk helper took no connection within " +
                                     std::to_string(deadline.limit().count() / 1000) + " seconds: " + log());
        // clock-ok: a poll; the loop ends on the event
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

DiskHelperProcess::~DiskHelperProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

int DiskHelperProcess::waitForExit() {
    const HangDeadline deadline;
    while (pid_ > 0) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (deadline.expired())
            throw std::runtime_error("the disk helper did not end: " + log());
        // clock-ok: paces the look at a child's end; the hang guard above decides
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

std::string DiskHelperProcess::log() const {
    return fileText(logPath_);
}

size_t DiskHelperProcess::openDescriptorCount() const {
    return OrvaneTesting::openDescriptorCount(pid_);
}

} // namespace OrvaneTesting
