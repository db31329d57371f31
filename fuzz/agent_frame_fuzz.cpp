// Agent reply frames: the header check (magic, padding, the 16 MiB limit before anything is
// allocated) and the status of a reply, on frames cut or filled at random. Only AmigaWireError
// may come out.

#include "fleetkit/agent/AgentFrame.hpp"
#include "fleetkit/agent/AmigaWireError.hpp"

using namespace FleetKit;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const DiskKit::ByteView input(data, size);
    try {
        const ReplyHeader header = parseReplyHeader(input);
        if (header.length > AgentProtocol::maxFrame)
            __builtin_trap();
        const size_t available = std::min<size_t>(header.length, size - AgentProtocol::headerSize);
        const auto payload = input.subspan(AgentProtocol::headerSize, available);
        (void)replyPayload(header, DiskKit::Bytes(payload.begin(), payload.end()));
    } catch (const AmigaWireError& error) {
        (void)error.what();
    }
    return 0;
}
