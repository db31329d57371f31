#pragma once

#include <sys/types.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "diskhelper/kit/WholeDiskPolicy.hpp"

namespace OrvaneDiskHelper {

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct HelperOptions {
    enum class Mode { serve, openOnce, help, version };
    Mode mode = Mode::serve;
    // --open-once PATH [--writable]
    std::string openPath;
    bool writable = false;
    // Test options, never passed by the service unit: listen on this path instead of the socket
    // systemd hands over, serve this group instead of "orvane-disk", admit loop devices.
    std::optional<std::string> socketPath;
    std::optional<gid_t> group;
    DiskHelperKit::PolicyOptions policy;
    // --idle-exit SECONDS: serving ends after this long without a connection; 0 never. Without
    // it, a helper systemd started ends after a minute and one on --socket never does.
    std::optional<int> idleExitSeconds;
};

// Throws UsageError with the reason.
HelperOptions parseHelperOptions(const std::vector<std::string>& arguments);

extern const char* const helperUsage;

} // namespace OrvaneDiskHelper
