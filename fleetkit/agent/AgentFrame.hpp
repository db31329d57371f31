#pragma once

#include <cstdint>

#include "diskkit/device/ByteFields.hpp"
#include "fleetkit/agent/AgentProtocol.hpp"

namespace FleetKit {

// A request frame: magic, opcode, three zero bytes, BE length, payload.
DiskKit::Bytes encodeRequest(AgentProtocol::Opcode opcode, DiskKit::ByteView payload);

// The 12-byte header of a reply, checked before anything else is read or allocated: the magic,
// zero padding and a length of at most AgentProtocol::maxFrame ("response claims N bytes"
// otherwise). Throws AmigaWireError::unreachable.
struct ReplyHeader {
    uint8_t status = 0;
    uint32_t length = 0;
};
ReplyHeader parseReplyHeader(DiskKit::ByteView header);

// What a reply says: its payload for status 0; `refused` with the payload's text for 1;
// `authRequired` for 2; `unreachable` for any other status.
DiskKit::Bytes replyPayload(const ReplyHeader& header, DiskKit::Bytes payload);

} // namespace FleetKit
