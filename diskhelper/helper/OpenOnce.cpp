/*
 * Opens one disk for a single caller and passes the descriptor through standard output. The socket
 * test comes first, so no device is opened that could not be handed on; then comes the open under
 * the policy, then one framed reply that carries the descriptor. Each failure ends in status 1
 * with a message on standard error.
 */
#include "diskhelper/helper/OpenOnce.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <iostream>

#include "diskhelper/helper/LogText.hpp"
#include "diskhelper/kit/HelperProtocol.hpp"
#include "diskhelper/kit/WholeDiskOpen.hpp"

namespace OrvaneDiskHelper {

using namespace DiskHelperKit;

int openOnce(const std::string& path, bool writable, const PolicyOptions& policy) {
    struct stat out {};
    if (::fstat(STDOUT_FILENO, &out) != 0 || !S_ISSOCK(out.st_mode)) {
        std::cerr << "standard output is not a socket: --open-once passes the descriptor to the program "
                     "that started it"
                  << std::endl;
        return 1;
    }
    // Run as root through pkexec, after an administrator's password: root's reads.
    PolicyOptions rootPolicy = policy;
    // Set on a copy: the caller's policy stays as it was.
    rootPolicy.mayReadMountedDisks = true;
    const OpenOutcome outcome = openWholeDisk(path, writable, rootPolicy);
    if (!outcome.descriptor.valid()) {
        std::cerr << escapedForLog(outcome.error) << std::endl;
        return 1;
    }
    HelperReply answer;
    answer.opened = true;
    try {
        // The receiver gets a duplicate made by the kernel; `outcome` keeps owning this one.
        sendMessage(STDOUT_FILENO, encodeReply(answer), outcome.descriptor.get());
    } catch (const MessageError& error) {
        std::cerr << "cannot pass the descriptor of " << escapedForLog(path) << ": " << error.what()
                  << std::endl;
        return 1;
    }
    return 0;
}

} // namespace OrvaneDiskHelper
