/*
 * Runs an Xvnc process for the lifetime of one object. The constructor writes the password file
 * and then tries loopback ports until startXvnc() reports a display, whose name x() and
 * rootPicture() use to reach the server. The password file and the log live in the object's
 * temporary folder, and the destructor waits for the process before that folder goes.
 */
#include "testing/fleet/XvncServer.hpp"

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testing/TestText.hpp"

namespace OrvaneTesting {

namespace {

// A port nothing listens on now. Xvnc binds it only later, so another program may take it in
// between: the caller starts Xvnc again on another port then.
uint16_t freeLoopbackPort() {
    // Binding to port 0 lets the kernel choose, and getsockname reads the choice back. The result
    // is 0 when any step fails.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof sa;
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &length) == 0;
    if (fd >= 0)
        ::close(fd);
    return bound ? ntohs(sa.sin_port) : 0;
}

struct StartedXvnc {
    int pid = -1;
    std::string display; // empty: no display came
    bool ended = false;  // Xvnc ended before it named a display
};

// Starts Xvnc with `args` (its output into `log`) and waits for the display it names once it
// listens. Xvnc ends at once when its port is taken.
StartedXvnc startXvnc(std::vector<std::string> args, const std::filesystem::path& log) {
    int displayPipe[2];
    if (::pipe(displayPipe) != 0)
        throw std::runtime_error("pipe failed");
    // Goes in right after the program name, so `args` must hold at least that. The pipe is made
    // without close-on-exec, which lets the write end stay open in Xvnc under the number given
    // here.
    args.insert(args.begin() + 1, {"-displayfd", std::to_string(displayPipe[1])});
    StartedXvnc started;
    started.pid = ::fork();
    if (started.pid == 0) {
        ::close(displayPipe[0]);
        const int null = ::open("/dev/null", O_RDWR);
        // Truncated at each start, so the caller reads only what the latest attempt said.
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(out >= 0 ? out : null, 2);
        // These pointers refer to the strings in `args`, which stay alive until exec replaces the
        // process; execvp needs the null at the end.
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp("Xvnc", argv.data());
        ::_exit(127);
    }
    ::close(displayPipe[1]);
    // The parent has closed its own write end by now; otherwise the read below would never see end
    // of file when Xvnc exits. The 20 seconds apply to each byte, not to the whole wait.
    pollfd p{displayPipe[0], POLLIN, 0};
    while (::poll(&p, 1, 20'000) == 1) {
        char c;
        if (::read(displayPipe[0], &c, 1) != 1) {
            started.ended = started.display.empty();
            break;
        }
        if (c == '\n')
            break;
        started.display.push_back(c);
    }
    ::close(displayPipe[0]);
    if (started.display.empty()) {
        // An Xvnc that stayed silent is still running and must be told to quit, or the waitpid
        // would block. One that ended only needs reaping.
        if (!started.ended)
            ::kill(started.pid, SIGTERM);
        ::waitpid(started.pid, nullptr, 0);
        started.pid = -1;
    }
    return started;
}

} // namespace

XvncServer::XvncServer(int depth, const std::string& password, const std::string& desktop, int width,
                       int height) {
    requireTool("Xvnc", "tigervnc-standalone-server");
    const auto passwordFile = dir_.path() / "passwd";
    // With -f, vncpasswd works as a filter: the password goes in on stdin and the content of the
    // password file comes out on stdout.
    const auto made = runTool({"vncpasswd", "-f"}, "tigervnc-tools", 30, password + "\n");
    if (made.exitCode != 0)
        throw std::runtime_error("vncpasswd failed: " + made.err);
    std::ofstream(passwordFile, std::ios::binary) << made.out;

    const auto log = dir_.path() / "xvnc.log";
    for (int attempt = 0; attempt < 20; ++attempt) {
        port_ = freeLoopbackPort();
        // A failed port search uses up one of the 20 attempts.
        if (port_ == 0)
            continue;
        // UseBlacklist=0 keeps Xvnc from shutting out the test's address after several failed
        // logins.
        const std::vector<std::string> args{"Xvnc",
                                            "-interface",
                                            "127.0.0.1",
                                            "-rfbport",
                                            std::to_string(port_),
                                            "-SecurityTypes",
                                            "VncAuth",
                                            "-rfbauth",
                                            passwordFile.string(),
                                            "-UseBlacklist=0",
                                            "-geometry",
                                            std::to_string(width) + "x" + std::to_string(height),
                                            "-depth",
                                            std::to_string(depth),
                                            "-desktop",
                                            desktop};
        const StartedXvnc started = startXvnc(args, log);
        if (!started.display.empty()) {
            pid_ = started.pid;
            display_ = ":" + started.display;
            return;
        }
        const std::string said = fileText(log);
        // Only a taken port is worth another try. Anything else throws with the last 300
        // characters of the log: for 1000 characters the text starts at 700, for a shorter log at
        // 0.
        if (!started.ended || said.find("Address already in use") == std::string::npos)
            throw std::runtime_error("Xvnc did not start: " +
                                     said.substr(said.size() - std::min<size_t>(said.size(), 300)));
    }
    throw std::runtime_error("Xvnc did not start: every free loopback port it was given was taken first");
}

XvncServer::~XvncServer() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

ToolResult XvncServer::x(const std::vector<std::string>& argv, const std::string& package,
                         const std::optional<std::string>& input) const {
    std::vector<std::string> command{"env", "DISPLAY=" + display_};
    command.insert(command.end(), argv.begin(), argv.end());
    // Checks the tool itself, since the command that runs is `env`, which sets DISPLAY for this
    // one child and leaves the test process alone.
    requireTool(argv.front(), package);
    return runTool(command, package, 60, input);
}

std::vector<uint8_t> XvncServer::rootPicture(int& width, int& height) const {
    const auto ppm = runShell("xwd -root -silent -display " + display_ + " | xwdtopnm 2>/dev/null",
                              {{"xwd", "x11-apps"}, {"xwdtopnm", "netpbm"}});
    if (ppm.exitCode != 0)
        throw std::runtime_error("xwd | xwdtopnm failed: " + ppm.err);
    std::istringstream in(ppm.out);
    std::string magic;
    int maxval = 0;
    in >> magic >> width >> height >> maxval;
    // Exactly one whitespace byte separates the header from the pixels. Skipping more would
    // swallow pixel bytes that happen to look like whitespace.
    in.get();
    if (magic != "P6" || maxval != 255)
        throw std::runtime_error("unexpected picture from xwdtopnm: " + magic + " maxval " +
                                 std::to_string(maxval));
    // P6 with a maximum of 255 means one byte per sample, so 1920 × 1080 takes 6,220,800 bytes.
    std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
    in.read(reinterpret_cast<char*>(rgb.data()), std::streamsize(rgb.size()));
    return rgb;
}

} // namespace OrvaneTesting
