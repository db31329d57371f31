#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "diskkit/device/FileDescriptor.hpp"

namespace Orvane {

// How a disk is opened with the administrator's password when the disk helper cannot open it:
// `pkexec HELPER --open-once /dev/NAME [--writable]`, the helper handing the descriptor back on
// its standard output, a socket.
struct PkexecTools {
    std::filesystem::path pkexec = "/usr/bin/pkexec";
    std::filesystem::path helper; // OrvaneDiskHelper as installed
    std::chrono::seconds wait{120};

    // pkexec from the system, and the helper installed beside this program
    // (../libexec/orvane/OrvaneDiskHelper) or else under /usr/libexec/orvane.
    static PkexecTools standard();
};

// Opens /dev/NAME through pkexec. Blocks while the password dialog is open, at most `wait` for the
// descriptor: for worker threads only. Throws BrowserError: deviceAuthCancelled when nothing came
// and nothing was said (a dismissed dialog, pkexec's exit 126), deviceAccessDeniedDetail with what
// was said otherwise, deviceAccessDenied when no socket pair can be made; a pkexec that cannot
// be started is deviceAccessDeniedDetail too. A descriptor that comes with a failure is closed.
DiskKit::FileDescriptor openWithPkexec(const std::string& name, bool writable, const PkexecTools& tools);

} // namespace Orvane
