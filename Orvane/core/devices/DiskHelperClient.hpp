#pragma once

#include <QObject>

#include <chrono>
#include <stdexcept>
#include <string>
#include <utility>

#include "diskhelper/kit/DescriptorPassing.hpp"

namespace Orvane {

// How the disk helper's socket answers a connection.
enum class DiskHelperStatus {
    notRegistered,    // the socket file exists but nothing listens (the service is not enabled)
    enabled,          // connectable: the helper opens disks without a password
    requiresApproval, // the socket refuses this user: not in the group orvane-disk
    notFound,         // no socket: the helper is not installed
};
// "notRegistered", "enabled", "requiresApproval", "notFound".
std::string diskHelperStatusName(DiskHelperStatus status);

class DiskHelperError : public std::runtime_error {
public:
    enum class Kind { notEnabled, connectionFailed, openFailed };
    static DiskHelperError notEnabled(DiskHelperStatus status);
    static DiskHelperError connectionFailed(const std::string& text);
    static DiskHelperError openFailed(const std::string& text);
    Kind kind() const { return kind_; }
    // The helper's own text for openFailed and connectionFailed.
    const std::string& detail() const { return detail_; }

private:
    DiskHelperError(Kind kind, const std::string& message, std::string detail)
        : std::runtime_error(message), kind_(kind), detail_(std::move(detail)) {}
    Kind kind_;
    std::string detail_;
};

// The application's side of the disk helper OrvaneDiskHelper: its status, and one connection per
// opened disk. Stateless apart from the socket path, so any thread may use it; its signal is
// delivered on the receiver's thread.
class DiskHelperClient : public QObject {
    Q_OBJECT
public:
    static DiskHelperClient& shared();
    explicit DiskHelperClient(std::string socketPath, QObject* parent = nullptr);

    const std::string& socketPath() const { return socketPath_; }
    DiskHelperStatus status() const;

    // What the start-up logs: "Disk helper: socket=PATH status NAME", and whether this user must
    // join the helper's group first. The helper is installed with the system, never by the
    // application, so nothing is registered here.
    std::pair<std::string, bool> registerIfNeeded() const;

    // What the log says when the helper that answers is older than this program, `appBuild` (it
    // tells no build, as helpers before the build field did, or one of fewer commits): an upgrade
    // left it running. Empty when it is as new, cannot be ordered, or does not answer in time.
    std::string olderHelperNotice(const std::string& appBuild) const;

    // Opens /dev/NAME through the helper; throws DiskHelperError only.
    DiskKit::FileDescriptor openDevice(const std::string& name, bool writable) const;

    // Announces that the helper was refused by the system (EPERM), so that the window can say so.
    void announceHelperNeedsAccess();

signals:
    void helperNeedsFullDiskAccess();

private:
    std::string socketPath_;
};

} // namespace Orvane
