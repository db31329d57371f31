#include "fleetkit/agent/AgentFrame.hpp"

#include <algorithm>

#include "fleetkit/agent/AgentText.hpp"
#include "fleetkit/agent/AmigaWireError.hpp"

namespace FleetKit {

using namespace DiskKit;

Bytes encodeRequest(AgentProtocol::Opcode opcode, ByteView payload) {
    Bytes frame(AgentProtocol::headerSize + payload.size());
    std::copy(std::begin(AgentProtocol::magic), std::end(AgentProtocol::magic), frame.begin());
    frame[4] = static_cast<uint8_t>(opcode);
    writeBE32(frame, static_cast<uint32_t>(payload.size()), 8);
    std::copy(payload.begin(), payload.end(), frame.begin() + AgentProtocol::headerSize);
    return frame;
}

ReplyHeader parseReplyHeader(ByteView header) {
    if (header.size() < AgentProtocol::headerSize)
        throw AmigaWireError::unreachable("short reply header");
    if (!std::equal(std::begin(AgentProtocol::magic), std::end(AgentProtocol::magic), header.begin()))
        throw AmigaWireError::unreachable("bad reply magic (not an agent?)");
    if (header[5] != 0 || header[6] != 0 || header[7] != 0)
        throw AmigaWireError::unreachable("bad reply header (padding not zero)");
    const uint32_t length = readBE32(header, 8);
    if (length > AgentProtocol::maxFrame)
        throw AmigaWireError::unreachable("response claims " + std::to_string(length) + " bytes");
    return {header[4], length};
}

Bytes replyPayload(const ReplyHeader& header, Bytes payload) {
    switch (static_cast<AgentProtocol::Status>(header.status)) {
    case AgentProtocol::Status::ok:
        return payload;
    case AgentProtocol::Status::refused:
        throw AmigaWireError::refused(replyText(payload));
    case AgentProtocol::Status::tokenWanted:
        throw AmigaWireError::authRequired();
    }
    throw AmigaWireError::unreachable("unknown reply status " + std::to_string(header.status));
}

} // namespace FleetKit
