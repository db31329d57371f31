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

namespace OrvaneTesting {

namespace {

uint16_t freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t length = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &length);
    ::close(fd);
    return ntohs(sa.sin_port);
}

} // namespace

XvncServer::XvncServer(int depth, const std::string& password, const std::string& desktop, int width,
                       int height) {
    requireTool("Xvnc", "tigervnc-standalone-server");
    const auto passwordFile = dir_.path() / "passwd";
    const auto made = runTool({"vncpasswd", "-f"}, "tigervnc-tools", 30, password + "\n");
    if (made.exitCode != 0)
        throw std::runtime_error("vncpasswd failed: " + made.err);
    std::ofstream(passwordFile, std::ios::binary) << made.out;

    int displayPipe[2];
    if (::pipe(displayPipe) != 0)
        throw std::runtime_error("pipe failed");
    port_ = freeLoopbackPort();
    const std::vector<std::string> args{"Xvnc",
                                        "-displayfd",
                                        std::to_string(displayPipe[1]),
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
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(displayPipe[0]);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp("Xvnc", argv.data());
        ::_exit(127);
    }
    ::close(displayPipe[1]);
    std::string number;
    pollfd p{displayPipe[0], POLLIN, 0};
    while (::poll(&p, 1, 20'000) == 1) {
        char c;
        if (::read(displayPipe[0], &c, 1) != 1 || c == '\n')
            break;
        number.push_back(c);
    }
    ::close(displayPipe[0]);
    if (number.empty()) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        throw std::runtime_error("Xvnc did not start");
    }
    display_ = ":" + number;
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
    in.get();
    if (magic != "P6" || maxval != 255)
        throw std::runtime_error("unexpected picture from xwdtopnm: " + magic + " maxval " +
                                 std::to_string(maxval));
    std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
    in.read(reinterpret_cast<char*>(rgb.data()), std::streamsize(rgb.size()));
    return rgb;
}

} // namespace OrvaneTesting
