/*
 * Runs the helper under pkexec as a child process and takes one open descriptor back over a socket
 * pair, while a second thread collects what the child writes to standard error. The descriptor
 * counts only together with exit status 0. In other cases the exit status and the collected text
 * choose the BrowserError, partly through openFailure. The order of closing, receiving, waiting
 * and joining matters, since each step relies on ends closed before it.
 */
#include "Orvane/core/devices/PkexecOpen.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "Orvane/core/devices/OpenFailure.hpp"
#include "Orvane/core/model/BrowserSourceDescriptor.hpp"
#include "buildkit/model/TextTrim.hpp"
#include "diskhelper/kit/DescriptorPassing.hpp"
#include "diskhelper/kit/HelperProtocol.hpp"

extern char** environ;

namespace Orvane {

namespace fs = std::filesystem;
using DiskKit::FileDescriptor;

namespace {

// Text past this size is still read but dropped, so a talkative child neither fills memory nor
// blocks on a full pipe.
constexpr size_t errorTextCap = 64 * 1024;

} // namespace

PkexecTools PkexecTools::standard() {
    PkexecTools tools;
    const fs::path beside = fs::path(QCoreApplication::applicationDirPath().toStdString()) / ".." /
                            "libexec" / "orvane" / "OrvaneDiskHelper";
    // The error_code forms do not throw: a path that cannot be examined counts as absent, and the
    // fixed path is used.
    std::error_code ec;
    tools.helper =
        fs::exists(beside, ec) ? fs::canonical(beside, ec) : fs::path("/usr/libexec/orvane/OrvaneDiskHelper");
    return tools;
}

FileDescriptor openWithPkexec(const std::string& name, bool writable, const PkexecTools& tools) {
    const std::string devicePath = "/dev/" + name;
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        throw BrowserError::deviceAccessDenied();
    // From here both ends have owners, so every later throw closes them.
    FileDescriptor ours(pair[0]), theirs(pair[1]);
    int errorPipe[2];
    if (::pipe2(errorPipe, O_CLOEXEC) != 0)
        throw BrowserError::deviceAccessDenied();
    FileDescriptor errorRead(errorPipe[0]), errorWrite(errorPipe[1]);

    std::vector<std::string> arguments = {tools.pkexec.string(), tools.helper.string(), "--open-once",
                                          devicePath};
    if (writable)
        arguments.push_back("--writable");
    // The pointers lead into the strings of arguments, which must therefore not change or grow
    // until the spawn is done.
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both pairs are close-on-exec, and dup2 leaves that flag off the copies. So the child keeps
    // the socket as descriptor 1 and the pipe as descriptor 2, and the other ends close at exec.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, theirs.get(), 1);
    posix_spawn_file_actions_adddup2(&actions, errorWrite.get(), 2);
    pid_t pid = 0;
    const int started = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Most often pkexec is not installed: the user is told both ways to open a card.
    if (started != 0)
        throw BrowserError::deviceAccessDeniedDetail(
            tools.pkexec.string() + " cannot be started (" + std::strerror(started) +
            "). To open cards without a password, join the group orvane-disk (an administrator runs: "
            "usermod -aG orvane-disk USER) and log in again; or install pkexec (apt install pkexec) to "
            "open them with the administrator's password");
    // The child holds its own copies: the socket ends, and the error pipe closes, when it does.
    theirs = FileDescriptor();
    errorWrite = FileDescriptor();

    std::string errorText;
    // Reads alongside the wait for the descriptor: a child that filled the pipe would otherwise
    // block before it could answer. This thread alone touches errorText until the join.
    std::thread drain([&] {
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(errorRead.get(), buffer, sizeof(buffer))) != 0) {
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            if (errorText.size() < errorTextCap)
                errorText.append(buffer,
                                 static_cast<size_t>(std::min<size_t>(n, errorTextCap - errorText.size())));
        }
    });
    FileDescriptor received;
    try {
        received = DiskHelperKit::receiveMessage(ours.get(), std::chrono::steady_clock::now() + tools.wait,
                                                 DiskHelperKit::maxReplyBytes)
                       .descriptor;
    } catch (const DiskHelperKit::MessageError&) {
        // No usable descriptor; what the child said decides below.
    }
    ours = FileDescriptor();
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    drain.join();
    // A child ended by a signal is reported the way shells do it: signal 9 gives 137, which cannot
    // pass for success.
    const int exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (exitStatus == 0 && received.valid())
        return received;
    // A descriptor that came with a failing exit is closed here, before any error is thrown.
    received = FileDescriptor();
    const std::string said = BuildKit::trimmed(errorText, BuildKit::TrimSet::spacesAndNewlines);
    // 126: the user dismissed pkexec's dialog.
    if (said.empty() || exitStatus == 126)
        throw BrowserError::deviceAuthCancelled();
    // After the password, the helper itself may refuse the disk: that is no authorisation failure.
    const BrowserError failure = openFailure(said);
    // A refusal keeps its own text. Other failures gain the circumstances, for example " (pkexec
    // exit 1, /dev/sdb, O_RDWR)".
    if (failure.kind() == BrowserError::Kind::deviceRefused)
        throw failure;
    throw BrowserError::deviceAccessDeniedDetail(said + " (pkexec exit " + std::to_string(exitStatus) + ", " +
                                                 devicePath + (writable ? ", O_RDWR" : "") + ")");
}

} // namespace Orvane
