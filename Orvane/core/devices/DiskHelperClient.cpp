/*
 * Talks to the disk helper over its Unix socket. status() finds out whether the helper answers by
 * connecting and letting go again; the version question and openDevice ask it first and then make
 * their own connection through callHelper. Failures of openDevice come out as one of three
 * DiskHelperError kinds, for a helper not ready, a call that broke down and a refusal by the
 * helper, and openRawDevice chooses its next step by them.
 */
#include "Orvane/core/devices/DiskHelperClient.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "buildkit/model/Localization.hpp"
#include "diskhelper/kit/HelperCall.hpp"

namespace Orvane {

using BuildKit::localized;

std::string diskHelperStatusName(DiskHelperStatus status) {
    switch (status) {
    case DiskHelperStatus::notRegistered:
        return "notRegistered";
    case DiskHelperStatus::enabled:
        return "enabled";
    case DiskHelperStatus::requiresApproval:
        return "requiresApproval";
    case DiskHelperStatus::notFound:
        return "notFound";
    }
    // Reached by a value outside the enumerators, for example 7 as "unknown(7)". Without a default
    // case the compiler can warn when a new enumerator is not handled above.
    return "unknown(" + std::to_string(static_cast<int>(status)) + ")";
}

DiskHelperError DiskHelperError::notEnabled(DiskHelperStatus status) {
    return DiskHelperError(Kind::notEnabled,
                           localized("Disk helper not enabled (status %@)", {diskHelperStatusName(status)}),
                           {});
}

DiskHelperError DiskHelperError::connectionFailed(const std::string& text) {
    return DiskHelperError(Kind::connectionFailed, localized("Disk helper connection failed: %@", {text}),
                           text);
}

// The bare reason goes along with the localized sentence, so that a caller can quote it without
// the words around it.
DiskHelperError DiskHelperError::openFailed(const std::string& text) {
    return DiskHelperError(Kind::openFailed, localized("Disk helper could not open the device: %@", {text}),
                           text);
}

DiskHelperClient& DiskHelperClient::shared() {
    // Never deleted on purpose of lifetime: no destructor runs at exit, so code still running then
    // can use the client.
    static DiskHelperClient* instance = new DiskHelperClient(DiskHelperKit::helperSocketPath);
    return *instance;
}

DiskHelperClient::DiskHelperClient(std::string socketPath, QObject* parent)
    : QObject(parent), socketPath_(std::move(socketPath)) {}

DiskHelperStatus DiskHelperClient::status() const {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Equal length is already too long, because the terminating zero needs a place: with the 108
    // bytes of Linux a path of 107 characters just fits.
    if (socketPath_.size() >= sizeof(address.sun_path))
        return DiskHelperStatus::notFound;
    std::memcpy(address.sun_path, socketPath_.c_str(), socketPath_.size() + 1);
    DiskKit::FileDescriptor probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!probe.valid())
        return DiskHelperStatus::notFound;
    if (::connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0)
        return DiskHelperStatus::enabled; // the helper sees an empty request and lets go
    // Denied access means that the socket exists but this user may not connect; a refused
    // connection means that nobody listens on it. Everything else, a missing socket included,
    // counts as not found.
    switch (errno) {
    case EACCES:
    case EPERM:
        return DiskHelperStatus::requiresApproval;
    case ECONNREFUSED:
        return DiskHelperStatus::notRegistered;
    default:
        return DiskHelperStatus::notFound;
    }
}

// Registers nothing: it reports the present status as a log line, and the flag tells whether
// access was denied.
std::pair<std::string, bool> DiskHelperClient::registerIfNeeded() const {
    const DiskHelperStatus now = status();
    return {"Disk helper: socket=" + socketPath_ + " status " + diskHelperStatusName(now),
            now == DiskHelperStatus::requiresApproval};
}

namespace {

// The commit count of a build version ("0.1.0+git1736.328a757": 1736), none for a plain version.
std::optional<long long> commitCount(const std::string& build) {
    const size_t at = build.find("+git");
    if (at == std::string::npos)
        return std::nullopt;
    // In "0.1.0+git1736.328a757" the mark is at 5, the digits start at 9 and end before 13, giving
    // 1736. When digits run to the end of the text, end is npos and substr stops at the last
    // character.
    const size_t digits = at + 4, end = build.find_first_not_of("0123456789", digits);
    if (end == digits)
        return std::nullopt;
    return std::stoll(build.substr(digits, end - digits));
}

} // namespace

std::string DiskHelperClient::olderHelperNotice(const std::string& appBuild) const {
    if (status() != DiskHelperStatus::enabled)
        return {};
    DiskHelperKit::HelperAnswer answer;
    try {
        // Three seconds, against thirty for opening a device: this is only a notice, and a helper
        // that does not answer gives none.
        answer = DiskHelperKit::callHelper(socketPath_,
                                           {DiskHelperKit::HelperRequest::Op::helperVersion, "", false},
                                           std::chrono::seconds(3));
    } catch (const DiskHelperKit::HelperCallError&) {
        return {};
    }
    if (!answer.reply.version)
        return {};
    const auto helperCommits = answer.reply.build ? commitCount(*answer.reply.build) : std::nullopt;
    const auto appCommits = commitCount(appBuild);
    // A helper that tells no build counts as older. One that does must have the smaller count,
    // such as 1700 against 1736; equal or higher counts, or a plain version on either side, give
    // no notice.
    if (answer.reply.build && !(helperCommits && appCommits && *helperCommits < *appCommits))
        return {};
    return localized(
        "ℹ️ The disk helper that runs is older (%@) than this Orvane (%@): an upgrade left it "
        "running. It makes way for the new one after a minute without use, or at once with: "
        "sudo systemctl restart orvane-diskhelper.service",
        {answer.reply.build.value_or("a build before versions were told"), appBuild});
}

DiskKit::FileDescriptor DiskHelperClient::openDevice(const std::string& name, bool writable) const {
    // A yes here is no promise, since the helper can go away before the call below connects; that
    // then comes out as connectionFailed.
    const DiskHelperStatus now = status();
    if (now != DiskHelperStatus::enabled)
        throw DiskHelperError::notEnabled(now);
    DiskHelperKit::HelperAnswer answer;
    try {
        answer = DiskHelperKit::callHelper(
            socketPath_, {DiskHelperKit::HelperRequest::Op::openDevice, "/dev/" + name, writable},
            std::chrono::seconds(30));
    } catch (const DiskHelperKit::HelperCallError& error) {
        throw DiskHelperError::connectionFailed(error.what());
    }
    // The descriptor decides, not the error text: without one the call was refused, and a missing
    // reason becomes "unknown".
    if (!answer.descriptor.valid())
        throw DiskHelperError::openFailed(answer.reply.error.value_or("unknown"));
    // A member of a local is not moved by itself on return; the explicit move hands the open
    // descriptor to the caller.
    return std::move(answer.descriptor);
}

void DiskHelperClient::announceHelperNeedsAccess() {
    // Emitted on the calling thread, which for openRawDevice is meant to be a worker, so receivers
    // living in another thread need a queued connection, Qt's automatic choice there.
    emit helperNeedsFullDiskAccess();
}

} // namespace Orvane
