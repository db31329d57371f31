// The disk helper's request and reply bodies, as the helper (running as root) and its clients
// decode them: anything may be refused with ProtocolError, and what is accepted must come out of
// encoding again unchanged.

#include <cstdlib>

#include "diskhelper/kit/HelperProtocol.hpp"

using namespace DiskHelperKit;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> body(data, size);
    try {
        const HelperRequest request = decodeRequest(body);
        if (request.path.find('\0') != std::string::npos)
            std::abort();
        if (decodeRequest(encodeRequest(request)) != request)
            std::abort();
    } catch (const ProtocolError&) {
    }
    try {
        const HelperReply reply = decodeReply(body);
        if (decodeReply(encodeReply(reply)) != reply)
            std::abort();
    } catch (const ProtocolError&) {
    }
    return 0;
}
