#include "diskhelper/helper/HelperServer.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "diskhelper/helper/ConnectionLimits.hpp"
#include "diskhelper/helper/LogText.hpp"
#include "diskhelper/helper/RefusalDesk.hpp"
#include "diskhelper/helper/ReplacedProgram.hpp"
#include "diskhelper/kit/HelperProtocol.hpp"
#include "diskhelper/kit/WholeDiskOpen.hpp"

#include "OrvaneBuildVersion.hpp"

namespace OrvaneDiskHelper {

using namespace DiskHelperKit;

namespace {

void logLine(const std::string& line) {
    static std::mutex lock;
    const std::lock_guard hold(lock);
    // Requests are a caller's text: one must not be able to write lines that read as the helper's.
    std::cerr << "OrvaneDiskHelper: " << escapedForLog(line) << std::endl;
}

void reply(int connection, const HelperReply& answer, int descriptor = -1) {
    try {
        sendMessage(connection, encodeReply(answer), descriptor);
    } catch (const MessageError&) {
        // The client went away; nothing is left to tell it.
    }
}

void replyError(int connection, const std::string& text) {
    HelperReply answer;
    answer.error = text;
    reply(connection, answer);
}

std::string who(int connection) {
    const auto peer = peerOf(connection);
    return peer ? "uid " + std::to_string(peer->uid) + " (pid " + std::to_string(peer->pid) + ")"
                : "unknown peer";
}

// Set once the program file was found replaced (an upgrade): the helper then ends as soon as it
// serves no connection, and the socket starts the program installed now for the next one.
std::atomic<bool> programReplaced = false;

void noteReplacedProgram() {
    if (!programReplaced.load() && ownProgramReplaced())
        programReplaced = true;
}

// `own` is the count the caller holds itself.
bool stepAside(const std::atomic<int>& serving, int own = 0) {
    if (!programReplaced.load() || serving.load() != own)
        return false;
    logLine("this program was replaced by an upgrade: exiting; the socket starts the new one");
    return true;
}

} // namespace

std::optional<int> socketFromSystemd() {
    const char* pid = std::getenv("LISTEN_PID");
    const char* count = std::getenv("LISTEN_FDS");
    if (!pid || !count || std::to_string(::getpid()) != pid || std::atoi(count) < 1)
        return std::nullopt;
    ::unsetenv("LISTEN_PID");
    ::unsetenv("LISTEN_FDS");
    ::unsetenv("LISTEN_FDNAMES");
    constexpr int first = 3; // SD_LISTEN_FDS_START
    struct stat st {};
    if (::fstat(first, &st) != 0 || !S_ISSOCK(st.st_mode))
        return std::nullopt;
    return first;
}

int listenAt(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof(address.sun_path))
        throw std::runtime_error("the socket path is empty or longer than " +
                                 std::to_string(sizeof(address.sun_path) - 1) + " bytes");
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0)
        throw std::runtime_error(std::string("socket() failed: ") + std::strerror(errno));
    struct stat existing {};
    if (::lstat(path.c_str(), &existing) == 0 && S_ISSOCK(existing.st_mode))
        ::unlink(path.c_str()); // left by an earlier run
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::chmod(path.c_str(), 0666) != 0 || ::listen(listener, 16) != 0) {
        const int error = errno;
        ::close(listener);
        throw std::runtime_error("cannot listen on " + path + ": " + std::strerror(error));
    }
    return listener;
}

void serveConnection(int connection, const ServerSettings& settings) {
    const timeval sendLimit{static_cast<time_t>(requestTimeLimit.count()), 0};
    ::setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof(sendLimit));
    if (const auto refusal = peerRefusal(connection, settings.peers)) {
        logLine(who(connection) + ": " + *refusal);
        replyError(connection, *refusal);
        return;
    }
    HelperRequest request;
    try {
        const auto message =
            receiveMessage(connection, std::chrono::steady_clock::now() + requestTimeLimit, maxRequestBytes);
        if (message.descriptor.valid())
            throw ProtocolError("a request carries no descriptor");
        request = decodeRequest(message.body);
    } catch (const MessageError& error) {
        if (error.closedWithoutMessage())
            return; // a client checking that the helper is there
        logLine(who(connection) + ": bad request: " + error.what());
        replyError(connection, std::string("Bad request: ") + error.what());
        return;
    } catch (const std::runtime_error& error) {
        logLine(who(connection) + ": bad request: " + error.what());
        replyError(connection, std::string("Bad request: ") + error.what());
        return;
    }
    if (request.op == HelperRequest::Op::helperVersion) {
        HelperReply answer;
        answer.version = helperProtocolVersion;
        answer.build = ORVANE_BUILD_VERSION;
        reply(connection, answer);
        return;
    }
    // Only root reads disks that have a mounted volume: for anyone else a mounted filesystem's
    // files are guarded by their owners' permissions, which raw reads would pass by.
    PolicyOptions policy = settings.policy;
    const auto peer = peerOf(connection);
    policy.mayReadMountedDisks = peer && peer->uid == 0;
    const OpenOutcome outcome = openWholeDisk(request.path, request.writable, policy);
    const std::string access = request.writable ? "for writing" : "for reading";
    if (!outcome.descriptor.valid()) {
        logLine(who(connection) + ": " + access + ": " + outcome.error);
        replyError(connection, outcome.error);
        return;
    }
    logLine(who(connection) + ": opened " + request.path + " " + access);
    HelperReply answer;
    answer.opened = true;
    reply(connection, answer, outcome.descriptor.get());
    // Our copy closes here; the client holds its own.
}

void serve(int listener, const ServerSettings& settings) {
    static ConnectionLimits limits;
    static RefusalDesk refusals;
    // Connections still being served: the helper never ends under one.
    static std::atomic<int> serving = 0;
    const int idleMilliseconds =
        settings.idleExit ? static_cast<int>(std::chrono::milliseconds(*settings.idleExit).count()) : -1;
    for (;;) {
        pollfd waiting{listener, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, idleMilliseconds);
        if (ready == 0) {
            if (serving.load() == 0) {
                logLine("no connection for " + std::to_string(settings.idleExit->count()) +
                        " s: exiting; the socket starts the helper again");
                return;
            }
            continue;
        }
        if (ready < 0)
            continue; // EINTR; poll reports nothing else on one valid descriptor
        // Counted before it is taken: a connection thread that ends now then never finds the
        // count at nought and exits with this one accepted and not yet served.
        ++serving;
        if (stepAside(serving, 1)) {
            --serving;
            return; // the connection waits in the socket for the program installed now
        }
        const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            --serving;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        const auto peer = peerOf(connection);
        // Without credentials the peer check refuses it at once; it counts as nobody's.
        const uid_t uid = peer ? peer->uid : static_cast<uid_t>(-1);
        if (const auto refusal = limits.admit(uid)) {
            logLine(who(connection) + ": " + *refusal);
            // Answered once its request has come, so that the client reads why; with too many
            // waiting already, at once: a fresh connection takes this short answer without
            // waiting, and a full one loses it.
            if (refusals.take(connection, *refusal)) {
                --serving;
                continue;
            }
            ::fcntl(connection, F_SETFL, ::fcntl(connection, F_GETFL) | O_NONBLOCK);
            replyError(connection, *refusal);
            ::close(connection);
            --serving;
            continue;
        }
        try {
            std::thread([connection, settings, uid] {
                serveConnection(connection, settings);
                // Looked at before the connection ends: once its client has seen the end, the next
                // request it sends meets this program only if it was not replaced while serving it.
                noteReplacedProgram();
                ::close(connection);
                limits.release(uid);
                if (--serving == 0 && stepAside(serving))
                    ::_exit(0);
            }).detach();
        } catch (const std::system_error&) {
            ::close(connection);
            limits.release(uid);
            --serving;
        }
    }
}

} // namespace OrvaneDiskHelper
