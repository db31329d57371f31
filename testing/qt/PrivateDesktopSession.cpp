/*
 * Gives a test process its own home, runtime folder and D-Bus session bus, with a keyring daemon
 * on request. The constructor points the process environment at a new root folder, starts the
 * daemons and waits for their bus names; the destructor stops them in reverse order and restores
 * the environment. The other methods rely on that environment, which the tools and daemons they
 * run inherit. It is shared by the whole process, so sessions in one process must end in the
 * reverse order of their making. For tests run in child processes, a parent can own the folder in
 * which its children put their sessions.
 */
#include "testing/qt/PrivateDesktopSession.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "testing/HangLimit.hpp"
#include "testing/TestText.hpp"

extern char** environ;

namespace OrvaneTesting {

namespace {

// The constructor saves and the destructor restores just these, so a variable newly changed by the
// constructor must be added here too.
const char* const sessionVariables[] = {
    "HOME",           "XDG_RUNTIME_DIR",          "XDG_DATA_HOME", "XDG_CONFIG_HOME",
    "XDG_CACHE_HOME", "DBUS_SESSION_BUS_ADDRESS", "DISPLAY",       "WAYLAND_DISPLAY"};

constexpr const char* freshFolderVariable = "ORVANE_FRESH_PROCESS_FOLDER";

} // namespace

// If the variable is already set, this process is a child: owned_ stays empty, and the destructor
// leaves folder and variable alone. Otherwise it is the parent, which makes the folder and
// publishes its path to children started later.
FreshProcessFolder::FreshProcessFolder() {
    if (std::getenv(freshFolderVariable))
        return;
    owned_.emplace();
    ::setenv(freshFolderVariable, owned_->path().c_str(), 1);
}

FreshProcessFolder::~FreshProcessFolder() {
    if (!owned_)
        return;
    ::unsetenv(freshFolderVariable);
    // The child's daemons end with it; give them a moment before their folder goes.
    // clock-ok: a courtesy; the folder goes anyway
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

void leaveFreshProcess() {
    // The parent shows the child's standard error, not its test report.
    if (const auto* test = ::testing::UnitTest::GetInstance()->current_test_info()) {
        const auto* result = test->result();
        for (int i = 0; i < result->total_part_count(); ++i) {
            // The parts include successes as well as failures, hence the filter.
            const auto& part = result->GetTestPartResult(i);
            if (part.failed())
                std::fprintf(stderr, "%s:%d: Failure\n%s\n", part.file_name() ? part.file_name() : "?",
                             part.line_number(), part.message());
        }
    }
    // _Exit flushes no stdio buffers, so without these two calls the failures printed above could
    // be lost.
    std::fflush(stdout);
    std::fflush(stderr);
    // Runs no destructors, so a session still alive here neither stops its daemons nor removes
    // anything. The daemons get SIGTERM through the death signal set in start(), and the folder is
    // left to the parent.
    std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
}

PrivateDesktopSession::PrivateDesktopSession(Services services) {
    requireTool("dbus-daemon", "dbus-daemon");
    requireTool("dbus-send", "dbus-bin");
    if (services == Services::secretService)
        requireTool("gnome-keyring-daemon", "gnome-keyring");

    // In a child the session lives under the parent's folder, since the child may end without
    // destructors. mkdtemp rewrites the six X's in place, so "/tmp/p/session-XXXXXX" may become
    // "/tmp/p/session-a1B2c3", and pattern holds the real path only after the call.
    if (const char* parent = std::getenv(freshFolderVariable)) {
        std::string pattern = std::string(parent) + "/session-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a session folder in " + std::string(parent));
        root_ = pattern;
    } else {
        ownedRoot_.emplace();
        root_ = ownedRoot_->path();
    }
    home_ = root_ / "home";
    const auto runtime = root_ / "run";
    std::filesystem::create_directories(home_);
    std::filesystem::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    for (const char* name : sessionVariables) {
        const char* v = std::getenv(name);
        // nullopt records that a variable was unset, so that the destructor removes it again
        // instead of leaving it set but empty.
        savedEnvironment_[name] = v ? std::optional<std::string>(v) : std::nullopt;
    }
    ::unsetenv("DISPLAY"); // no X11 autolaunch of a bus behind our back
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("HOME", home_.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home_ / ".local/share").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home_ / ".config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home_ / ".cache").c_str(), 1);

    const auto socket = root_ / "bus";
    const std::string address = "unix:path=" + socket.string();
    // The address names a socket that nobody listens on, so clients fail to connect instead of
    // reaching the desktop's real bus.
    if (services == Services::noBus) {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        return;
    }
    // Our own configuration: a session bus without service activation, so nothing (gnome-keyring
    // included) is started on demand.
    const auto config = root_ / "bus.conf";
    // The stream is a temporary: it is flushed and closed at the end of this statement, before
    // dbus-daemon reads the file.
    std::ofstream(config)
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
           "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>"
        << address
        << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
           "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
           "<allow own=\"*\"/></policy></busconfig>\n";
    // --nofork keeps the daemon our direct child, so the pid from start() is the one to signal and
    // wait for.
    daemons_.push_back(start({"dbus-daemon", "--config-file=" + config.string(), "--nofork", "--nopidfile"},
                             std::nullopt, root_ / "dbus.log"));
    for (const HangDeadline guard; !std::filesystem::exists(socket) && !guard.expired();)
        // clock-ok: a poll; the loop ends on the event
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The loop above ends on either outcome, so the socket itself decides which one it was.
    if (!std::filesystem::exists(socket))
        throw std::runtime_error("dbus-daemon did not start: " + fileText(root_ / "dbus.log"));
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    // The socket file can exist before the daemon answers; a reply about the bus's own name shows
    // that it does.
    waitForName("org.freedesktop.DBus", "dbus.log");

    if (services == Services::secretService) {
        // With --unlock the daemon reads the password from standard input and makes the login
        // keyring with it, as the new home has none.
        keyring_ = start({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
                         std::string("orvane-test-keyring"), root_ / "keyring.log");
        daemons_.push_back(keyring_);
        waitForName("org.freedesktop.secrets", "keyring.log");
    }
}

PrivateDesktopSession::~PrivateDesktopSession() {
    if (keyring_ > 0)
        ::kill(keyring_, SIGCONT); // a held daemon cannot take its SIGTERM
    // Last started, first stopped, so the bus outlives the services that use it. Each waitpid
    // blocks until that daemon is gone, so none still writes when the members, an owned root
    // folder among them, are destroyed after this body.
    for (auto it = daemons_.rbegin(); it != daemons_.rend(); ++it) {
        ::kill(*it, SIGTERM);
        int status = 0;
        ::waitpid(*it, &status, 0);
    }
    for (const auto& [name, value] : savedEnvironment_) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
}

// Runs argv with `input` on its standard input and both output streams in `log`, and returns the
// pid without waiting. A program that cannot be executed is not reported here: the child exits
// with 127, and callers notice when the awaited socket or name does not come.
pid_t PrivateDesktopSession::start(const std::vector<std::string>& argv,
                                   const std::optional<std::string>& input,
                                   const std::filesystem::path& log) {
    int inPipe[2];
    if (::pipe(inPipe) != 0)
        throw std::runtime_error("pipe failed");
    // execvp takes mutable strings and a null-terminated array. The pointers lead into args, so it
    // must be complete before they are taken and stay unchanged after.
    std::vector<std::string> args = argv;
    std::vector<char*> cargv;
    for (auto& a : args)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);
    const std::string logPath = log.string();
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        // A daemon must not outlive a test binary that crashed.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // Had the parent died between fork and prctl, no death signal would ever come; a changed
        // parent pid shows that case.
        if (::getppid() != parent)
            ::_exit(1);
        ::dup2(inPipe[0], 0);
        ::close(inPipe[0]);
        ::close(inPipe[1]);
        const int fd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        // Its own account of why it ended, should it end before the test does.
        ::setenv("G_MESSAGES_DEBUG", "all", 1);
        ::execvp(cargv[0], cargv.data());
        ::_exit(127);
    }
    ::close(inPipe[0]);
    // Closing the write end afterwards gives the daemon its end of input; without `input` it reads
    // end of file at once.
    if (input) [[maybe_unused]]
        auto n = ::write(inPipe[1], input->data(), input->size());
    ::close(inPipe[1]);
    return pid;
}

void PrivateDesktopSession::waitForName(const std::string& name, const std::string& logName) const {
    // A daemon loads all its plugins before it takes its name: on a busy machine that has taken
    // more than half a minute. The hang limit only ends a daemon that never comes.
    for (const HangDeadline guard(std::chrono::minutes(2)); !guard.expired();) {
        // NameHasOwner only asks the bus and does not need the service itself to answer. A failed
        // call counts as "not yet" and is tried again.
        const auto r =
            runTool({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                     "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:" + name},
                    "dbus-bin", 10);
        if (r.exitCode == 0 && r.out.find("boolean true") != std::string::npos)
            return;
        // clock-ok: a poll; the loop ends on the event
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    throw std::runtime_error(name + " did not appear on the private bus: " + fileText(root_ / logName));
}

// SIGSTOP freezes the keyring while its connection, and so its bus name, stays: callers find the
// service but get no answer until SIGCONT.
void PrivateDesktopSession::holdSecretService(bool held) {
    if (keyring_ <= 0)
        throw std::logic_error("this session has no Secret Service to hold");
    if (held) {
        int status = 0;
        // WNOHANG returns 0 while the daemon still runs, stopped or not, and its pid once it has
        // ended.
        if (::waitpid(keyring_, &status, WNOHANG) == keyring_) {
            // Reaped: its number may be another process's from now on.
            std::erase(daemons_, keyring_);
            // The destructor and later hold or lock calls test for a positive pid. That matters
            // because kill() with -1 would signal every process this user may signal.
            keyring_ = -1;
            const std::string how = WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                                        : "status " + std::to_string(WEXITSTATUS(status));
            throw std::runtime_error("the keyring ended (" + how +
                                     ") before it was held: " + fileText(root_ / "keyring.log"));
        }
    }
    ::kill(keyring_, held ? SIGSTOP : SIGCONT);
}

// Needs a keyring that is not held, since a stopped one cannot answer. Each round asks for the
// lock and then reads the Locked property back, as only the property proves it.
void PrivateDesktopSession::lockSecretService() const {
    if (keyring_ <= 0)
        throw std::logic_error("this session has no Secret Service to lock");
    // The keyring can drop a lock asked by a caller it has not taken in yet (its log then says
    // "assertion 'client' failed") and still answer: ask until the collection says it is locked.
    const std::string collection = "/org/freedesktop/secrets/collection/login";
    std::string last;
    for (const HangDeadline guard(std::chrono::minutes(2)); !guard.expired();) {
        const auto r = runTool({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.secrets",
                                "/org/freedesktop/secrets", "org.freedesktop.Secret.Service.Lock",
                                "array:objpath:" + collection},
                               "dbus-bin", 30);
        // A refused Lock call ends the wait at once, while a failed property read below only leads
        // to another round.
        if (r.exitCode != 0)
            throw std::runtime_error("the keyring did not lock: " + r.err);
        const auto locked =
            runTool({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.secrets", collection,
                     "org.freedesktop.DBus.Properties.Get", "string:org.freedesktop.Secret.Collection",
                     "string:Locked"},
                    "dbus-bin", 30);
        if (locked.exitCode == 0 && locked.out.find("boolean true") != std::string::npos)
            return;
        last = locked.out + locked.err;
        // clock-ok: a poll; the loop ends on the event
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    throw std::runtime_error("the keyring never said it was locked: " + last);
}

// Needs a session with a bus: under noBus the name could never appear. The pid is recorded before
// the wait, so the destructor stops the service even if the wait throws.
void PrivateDesktopSession::startService(const std::vector<std::string>& argv, const std::string& busName,
                                         const std::string& logName) {
    daemons_.push_back(start(argv, std::nullopt, root_ / logName));
    waitForName(busName, logName);
}

// Reaches this session's keyring through the bus address in the environment. The exit code is
// passed on unchecked, so callers must look at it.
ToolResult PrivateDesktopSession::secretTool(const std::vector<std::string>& arguments,
                                             const std::optional<std::string>& input) const {
    std::vector<std::string> argv{"secret-tool"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runTool(argv, "libsecret-tools", 30, input);
}

// Searches the raw bytes of each regular file under the root, daemon logs and bus configuration
// included, so text stored encrypted or encoded is not found. An empty needle matches every
// regular file.
std::vector<std::filesystem::path> PrivateDesktopSession::filesContaining(const std::string& needle) const {
    std::vector<std::filesystem::path> found;
    for (const auto& e : std::filesystem::recursive_directory_iterator(
             root_, std::filesystem::directory_options::skip_permission_denied)) {
        // Passes over folders and the bus socket, which cannot be read as a file.
        if (!e.is_regular_file())
            continue;
        if (fileText(e.path()).find(needle) != std::string::npos)
            found.push_back(e.path());
    }
    return found;
}

} // namespace OrvaneTesting
