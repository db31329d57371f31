#pragma once

#include <string>

#include "diskhelper/kit/WholeDiskPolicy.hpp"

namespace OrvaneDiskHelper {

// --open-once: opens one whole disk under the same policy as the service and passes the
// descriptor, with an {"opened": true} reply, on standard output, which must be a socket. A
// refusal or failure is written on standard error and nothing is passed. Returns the exit status:
// 0 when the descriptor was passed, 1 otherwise.
int openOnce(const std::string& path, bool writable, const DiskHelperKit::PolicyOptions& policy);

} // namespace OrvaneDiskHelper
