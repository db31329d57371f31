#pragma once

#include <cstddef>
#include <cstdint>

// The wire protocol of the agent that runs on each Amiga. Every exchange is one TCP connection:
// an optional token frame, one request frame, one reply frame. A frame is
//
//     "AMI0"  code (u8)  0 0 0  length (BE u32)  payload (length bytes)
//
// where the code is the opcode in a request and the status in a reply. The agent listens on
// port 7846 in plain text and on the next port with TLS.
//
// Several details were never fixed by the agent's authors; the choices below are ours, and the
// agent and the test agent follow them:
//   - Reply statuses: 0 ok; 1 refused, the payload a UTF-8 text saying why; 2 token wanted.
//     Any other status is a broken reply.
//   - Token: when the client has a non-empty token it sends it first, as its own frame with
//     opcode `auth` and the token's bytes as payload, on the same connection. The agent answers
//     that frame with status 0 (accepted) or 2 (wrong token) before it reads the request.
//   - Information probe: opcode `info`, empty payload; the reply is UTF-8 text of
//     "key=value" lines (split at the first "="), such as "agent=rovik 1.4", "cpu=68030",
//     "kickstart=47.115", "chipram_free=1843200", "fastram_free=123731968".
//   - DEVICES reply: UTF-8 text, one record a line, fields separated by TAB, numbers decimal
//     except the DOS type (eight hexadecimal digits):
//         UNIT  device  unit  flags  sectorSize  totalSectors
//         PART  name  device  unit  flags  blockBytes  surfaces  blocksPerTrack  lowCyl  highCyl
//               dosType  bootPri
//     Lines of any other first field are skipped, so later agents can add records.
//   - WRITE payload: the path's length (BE u16), the path (Latin-1), then the file's bytes.
namespace FleetKit::AgentProtocol {

inline constexpr uint8_t magic[4] = {'A', 'M', 'I', '0'};
inline constexpr size_t headerSize = 12;
// The largest reply payload the client accepts.
inline constexpr uint32_t maxFrame = 16'777'216;
inline constexpr uint16_t defaultPort = 7846;

enum class Opcode : uint8_t {
    auth = 1,
    exec = 2,
    getFile = 3,
    write = 4,
    list = 5,
    info = 6,
    shot = 7,
    input = 8,
    hash = 12,
    uiTree = 13,
    uiClick = 14,
    arexx = 18,
    range = 20,
    devices = 21,
    rawRead = 22,
};

enum class Status : uint8_t {
    ok = 0,
    refused = 1,
    tokenWanted = 2,
};

// Input events (opcode `input`): the first payload byte.
enum class InputEvent : uint8_t {
    key = 3,
    text = 4,
    click = 5,
};

} // namespace FleetKit::AgentProtocol
