#include "Orvane/core/devices/DiskHelperClient.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

DiskHelperError DiskHelperError::openFailed(const std::string& text) {
    return DiskHelperError(Kind::openFailed, localized("Disk helper could not open the device: %@", {text}),
                           text);
}

DiskHelperClient& DiskHelperClient::shared() {
    static DiskHelperClient* instance = new DiskHelperClient(DiskHelperKit::helperSocketPath);
    return *instance;
}

DiskHelperClient::DiskHelperClient(std::string socketPath, QObject* parent)
    : QObject(parent), socketPath_(std::move(socketPath)) {}

DiskHelperStatus DiskHelperClient::status() const {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath_.size() >= sizeof(address.sun_path))
        return DiskHelperStatus::notFound;
    std::memcpy(address.sun_path, socketPath_.c_str(), socketPath_.size() + 1);
    DiskKit::FileDescriptor probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!probe.valid())
        return DiskHelperStatus::notFound;
    if (::connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0)
        return DiskHelperStatus::enabled; // the helper sees an empty request and lets go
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

std::pair<std::string, bool> DiskHelperClient::registerIfNeeded() const {
    const DiskHelperStatus now = status();
    return {"Disk helper: socket=" + socketPath_ + " status " + diskHelperStatusName(now),
            now == DiskHelperStatus::requiresApproval};
}

DiskKit::FileDescriptor DiskHelperClient::openDevice(const std::string& name, bool writable) const {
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
    if (!answer.descriptor.valid())
        throw DiskHelperError::openFailed(answer.reply.error.value_or("unknown"));
    return std::move(answer.descriptor);
}

void DiskHelperClient::announceHelperNeedsAccess() {
    emit helperNeedsFullDiskAccess();
}

} // namespace Orvane
