#pragma once

#include <chrono>
#include <stdexcept>
#include <string>

#include "diskhelper/kit/DescriptorPassing.hpp"
#include "diskhelper/kit/HelperProtocol.hpp"

namespace DiskHelperKit {

// The helper could not be asked: no socket, no permission to connect, or a broken exchange.
class HelperCallError : public std::runtime_error {
public:
    HelperCallError(const std::string& message, int errorNumber)
        : std::runtime_error(message), errorNumber_(errorNumber) {}
    // errno of a failed connect(), 0 when the exchange itself failed.
    int errorNumber() const { return errorNumber_; }

private:
    int errorNumber_;
};

struct HelperAnswer {
    HelperReply reply;
    FileDescriptor descriptor; // valid exactly when reply.opened
};

// One connection to the helper's socket: sends the request, waits up to `timeLimit` for the
// reply, and closes. Throws HelperCallError; a reply that breaks the protocol (a descriptor with
// an error, "opened" without one) is such an error too, with any descriptor closed.
HelperAnswer callHelper(const std::string& socketPath, const HelperRequest& request,
                        std::chrono::milliseconds timeLimit);
// The exchange of callHelper() on an open connection, which stays open. When the request cannot be
// sent, an answer the helper left before it closed (a refusal) is read and returned all the same.
HelperAnswer exchangeWithHelper(int connection, const HelperRequest& request,
                                std::chrono::milliseconds timeLimit);

} // namespace DiskHelperKit
