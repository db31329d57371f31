/*
 * Starts a tool with posix_spawn, collects what it writes and waits for its end, under an optional
 * deadline and stop token. runTool builds the pipes, the spawn actions and the environment, then
 * polls the read ends until they close, and reaps the child. Both the read loop and the wait ask
 * the same check whether to give up; if so, the child's process group is ended and a ToolRunError
 * is thrown. Otherwise the exit status or signal number is returned with the output.
 */
#include "Orvane/core/desktop/PipeBuffer.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <thread>

#include "diskkit/device/FileDescriptor.hpp"

extern char** environ;

namespace Orvane {

namespace {

using Clock = std::chrono::steady_clock;

using DiskKit::FileDescriptor;

// Both ends -1 when no pipe was asked for.
struct Pipe {
    FileDescriptor read{-1};
    FileDescriptor write{-1};
};

// Close-on-exec keeps both ends out of children that other threads start meanwhile; a stray copy
// of the write end would hold back the end of file that runTool waits for. The copies made by dup2
// in the child do not carry the flag.
Pipe makePipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw ToolRunError(ToolRunError::Kind::launchFailed,
                           std::string("could not make a pipe: ") + std::strerror(errno), errno);
    return Pipe{FileDescriptor(fds[0]), FileDescriptor(fds[1])};
}

// Inherited entries whose whole name appears in `extra` are left out before the new ones are
// added, so no old value competes with the new. With {"LC_ALL", "C"}, an inherited
// "LC_ALL=de_DE.UTF-8" goes and "LC_ALL=C" is appended.
std::vector<std::string> mergedEnvironment(const std::vector<std::pair<std::string, std::string>>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        const std::string entry(*e);
        const auto eq = entry.find('=');
        const std::string name = entry.substr(0, eq);
        const bool replaced =
            std::any_of(extra.begin(), extra.end(), [&](const auto& kv) { return kv.first == name; });
        if (!replaced)
            env.push_back(entry);
    }
    for (const auto& [name, value] : extra)
        env.push_back(name + "=" + value);
    return env;
}

// The pointers lead into `strings`, which must stay alive and unchanged until the spawn is done.
// The closing null is what ends argv and envp.
std::vector<char*> cStrings(std::vector<std::string>& strings) {
    std::vector<char*> out;
    out.reserve(strings.size() + 1);
    for (auto& s : strings)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Collects one stream under the shared cap; keeps reading past it so the child never blocks.
struct Sink {
    int fd;
    // Points at a vector inside the run's result, so that result must stay in place while the
    // sinks are in use.
    std::vector<uint8_t>* into;
    bool open = true;
};

// Reaps the child, giving up after `until` when given; answers whether it was reaped.
bool reap(pid_t pid, int& waitStatus, std::optional<Clock::time_point> until) {
    for (;;) {
        // waitpid is called before the time is checked, so even an `until` already past gets one
        // try.
        const pid_t r = ::waitpid(pid, &waitStatus, until ? WNOHANG : 0);
        if (r == pid)
            return true;
        if (r < 0 && errno != EINTR)
            return true; // already reaped or not ours: nothing left to wait for
        // Zero comes back only with WNOHANG, so `until` is set whenever it is read here.
        if (r == 0) {
            if (Clock::now() >= *until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
}

} // namespace

ToolRunResult runTool(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                      bool joinStandardError, size_t maxOutputBytes, const ToolRunOptions& options) {
    // Checked before any pipe or child exists, so there is nothing to clean up.
    if (options.stopToken.stop_requested())
        throw ToolRunError(ToolRunError::Kind::stopped, "stopped before " + executable.string() + " started");

    const bool separateErr = !joinStandardError && options.separateStandardError;
    Pipe out = makePipe();
    Pipe err = separateErr ? makePipe() : Pipe{};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Actions run in the order they were added: the pipe ends must be copied onto 1 and 2 before
    // closefrom closes everything from 3 up.
    posix_spawn_file_actions_adddup2(&actions, out.write.get(), 1);
    if (joinStandardError)
        posix_spawn_file_actions_adddup2(&actions, out.write.get(), 2);
    else if (separateErr)
        posix_spawn_file_actions_adddup2(&actions, err.write.get(), 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Descriptors the application opened without close-on-exec (device handles among them) must
    // not live on in a tool that may outlast us.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A child inherits the calling thread's signal mask and ignored signals. Clearing the mask and
    // restoring the defaults makes sure that the SIGTERM sent at a timeout is not blocked or
    // ignored from the start.
    sigset_t noSignals, allSignals;
    sigemptyset(&noSignals);
    sigfillset(&allSignals);
    posix_spawnattr_setsigmask(&attr, &noSignals);
    posix_spawnattr_setsigdefault(&attr, &allSignals);
    // Group 0 means a new group numbered after the child's own pid, which is what lets kill(-pid)
    // below reach the child and its descendants in that group.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> argvStrings{executable.string()};
    argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());
    std::vector<std::string> envStrings = mergedEnvironment(options.extraEnvironment);
    auto argv = cStrings(argvStrings);
    auto envp = cStrings(envStrings);

    pid_t pid = -1;
    // posix_spawn returns the error number itself, so errno is not consulted.
    const int spawnError = ::posix_spawn(&pid, executable.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (spawnError != 0)
        throw ToolRunError(ToolRunError::Kind::launchFailed,
                           "could not start " + executable.string() + ": " + std::strerror(spawnError),
                           spawnError);
    // Only the child keeps the write ends, so the reads below end when it does.
    out.write.close();
    if (separateErr)
        err.write.close();

    // A stop request wakes the poll below through this counter.
    const FileDescriptor wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    // Declared after `wake`, so it is destroyed first; its destructor waits for a callback running
    // on another thread, which therefore never writes to a descriptor already closed. If the stop
    // came before this point, the callback runs at once, here.
    std::optional<std::stop_callback<std::function<void()>>> onStop;
    if (options.stopToken.stop_possible() && wake.get() >= 0) {
        const int wakeFd = wake.get();
        onStop.emplace(options.stopToken, std::function<void()>([wakeFd] {
                           const uint64_t one = 1;
                           [[maybe_unused]] auto n = ::write(wakeFd, &one, sizeof one);
                       }));
    }

    // The time counts from after the launch, not from the call.
    const std::optional<Clock::time_point> deadline =
        options.timeout ? std::optional(Clock::now() + *options.timeout) : std::nullopt;

    ToolRunResult result;
    std::vector<Sink> sinks{{out.read.get(), &result.output}};
    if (separateErr)
        sinks.push_back({err.read.get(), &result.errorOutput});
    std::vector<uint8_t> buffer(64 * 1024);

    enum class Ending { normal, timedOut, stopped } ending = Ending::normal;
    // A stop request wins over a deadline that has passed as well.
    auto pending = [&] {
        if (options.stopToken.stop_requested())
            return Ending::stopped;
        if (deadline && Clock::now() >= *deadline)
            return Ending::timedOut;
        return Ending::normal;
    };

    while (std::any_of(sinks.begin(), sinks.end(), [](const Sink& s) { return s.open; })) {
        if ((ending = pending()) != Ending::normal)
            break;
        std::vector<pollfd> fds;
        for (const auto& s : sinks)
            if (s.open)
                fds.push_back({s.fd, POLLIN, 0});
        // The counter is never read back: once it is raised, the next pass sees the stop request
        // and leaves the loop.
        if (wake.get() >= 0)
            fds.push_back({wake.get(), POLLIN, 0});
        int waitMs = -1;
        if (deadline) {
            // Rounded up, so 0.4 ms left waits 1 ms instead of spinning on a wait of 0. The limit
            // of 60,000 keeps the value within an int; a 90-second timeout just takes more than
            // one wait.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
            waitMs = static_cast<int>(std::clamp<long long>(left, 0, 60'000));
        } else if (wake.get() < 0 && options.stopToken.stop_possible()) {
            // Without the eventfd nothing interrupts poll on a stop request, so it returns every
            // 50 ms to let the token be checked.
            waitMs = 50;
        }
        const int ready = ::poll(fds.data(), fds.size(), waitMs);
        if (ready < 0 && errno != EINTR)
            break;
        // A wait that ran out or was interrupted goes back to the check at the top of the loop.
        if (ready <= 0)
            continue;
        for (auto& s : sinks) {
            if (!s.open)
                continue;
            // Matched by descriptor, not position, because closed sinks are missing from `fds`.
            const auto it =
                std::find_if(fds.begin(), fds.end(), [&](const pollfd& p) { return p.fd == s.fd; });
            // A hang-up counts as readable: leftover data is still read, and then a read of 0
            // marks the stream closed.
            if (it == fds.end() || !(it->revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = ::read(s.fd, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                s.open = false;
                continue;
            }
            const size_t have = s.into->size();
            // With a cap of 100 and 90 bytes held, a read of 30 keeps 10 and counts 20 as dropped.
            // The cap applies to each stream separately, while the dropped count is shared.
            const size_t keep = have >= maxOutputBytes ? 0 : std::min<size_t>(n, maxOutputBytes - have);
            s.into->insert(s.into->end(), buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(keep));
            result.droppedBytes += static_cast<uint64_t>(n) - keep;
        }
    }

    int waitStatus = 0;
    if (ending == Ending::normal) {
        // Output closed; the child may still be running. Wait for it, still bound by the deadline
        // and the stop token when there are any.
        if (!deadline && !options.stopToken.stop_possible()) {
            reap(pid, waitStatus, std::nullopt);
        } else {
            // Waits in slices of about 10 ms and checks for a stop or the deadline between them.
            // The child is tried first, so one that has already ended counts as finished even if
            // the deadline has just passed.
            for (;;) {
                if (reap(pid, waitStatus, Clock::now() + std::chrono::milliseconds(10)))
                    break;
                if ((ending = pending()) != Ending::normal)
                    break;
            }
        }
    }
    if (ending != Ending::normal) {
        ::kill(-pid, SIGTERM);
        // Returns as soon as the child ends, so the full grace period passes only when it does not
        // react to SIGTERM.
        if (!reap(pid, waitStatus, Clock::now() + options.killGrace)) {
            ::kill(-pid, SIGKILL);
            // SIGKILL cannot be caught or ignored, so this wait has no time limit.
            reap(pid, waitStatus, std::nullopt);
        }
        // Whatever the child left in its group (a tool it started) goes too.
        ::kill(-pid, SIGKILL);
        const std::string what = executable.string();
        if (ending == Ending::timedOut)
            throw ToolRunError(ToolRunError::Kind::timedOut, what + " did not finish within " +
                                                                 std::to_string(options.timeout->count()) +
                                                                 " ms and was ended");
        throw ToolRunError(ToolRunError::Kind::stopped, what + " was stopped");
    }

    // An exit with 3 gives status 3; an end by SIGKILL gives status 9 with endedBySignal set, so
    // callers must look at both.
    if (WIFEXITED(waitStatus)) {
        result.status = WEXITSTATUS(waitStatus);
    } else if (WIFSIGNALED(waitStatus)) {
        result.status = WTERMSIG(waitStatus);
        result.endedBySignal = true;
    }
    return result;
}

} // namespace Orvane
