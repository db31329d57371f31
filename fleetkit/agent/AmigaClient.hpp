#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "diskkit/device/ByteFields.hpp"
#include "fleetkit/agent/AgentProtocol.hpp"
#include "fleetkit/agent/AgentTransport.hpp"
#include "fleetkit/agent/AmigaDevices.hpp"
#include "fleetkit/agent/AmigaDirEntry.hpp"
#include "fleetkit/agent/AmigaScreenshot.hpp"
#include "fleetkit/agent/TlsPins.hpp"

namespace FleetKit {

using DiskKit::Bytes;
using DiskKit::ByteView;

struct ExecResult {
    int32_t rc = 0;
    std::string output;
};

struct AmiVNCOutcome {
    bool ok = false;
    std::string message;
};

// The agent of one Amiga: host, port, token and the transport settled for it, made from a
// machine's fields without any I/O. Every operation is one blocking request exchange
// (agentExchange): callers run it on a worker thread. An unsettled agent gets no request at all. Failures
// throw AmigaWireError, whose what() is the text for the user. Text that goes to the agent must be Latin-1
// (latin1Bytes), else the call fails before anything is sent.
class AmigaClient {
public:
    static constexpr uint32_t maxFrame = AgentProtocol::maxFrame;

    AmigaClient() = default;
    AmigaClient(std::string host, uint16_t port, std::string token,
                AgentTransport transport = AgentTransport::unsettled, std::shared_ptr<TlsPins> pins = nullptr)
        : host(std::move(host)), port(port), token(std::move(token)), transport(transport),
          pins(std::move(pins)) {}

    std::string host;
    uint16_t port = AgentProtocol::defaultPort;
    std::string token;
    AgentTransport transport = AgentTransport::unsettled;
    std::shared_ptr<TlsPins> pins; // the process's pins when empty

    bool operator==(const AmigaClient& other) const {
        return host == other.host && port == other.port && token == other.token &&
               transport == other.transport;
    }

    // The agent's facts ("agent", "cpu", "kickstart", "chipram_free", "fastram_free"...).
    std::map<std::string, std::string> info(std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

    // An AmigaDOS command line; waits at most the deadline plus 15 seconds.
    ExecResult exec(const std::string& command, uint16_t deadlineSeconds) const;
    ExecResult arexx(const std::string& script, double timeoutSeconds) const;

    std::vector<AmigaDirEntry> listDir(const std::string& path) const;
    Bytes getFile(const std::string& path, double timeoutSeconds) const;
    // `length` bytes from `offset`, both below 2^32; the reply's length is not checked here.
    Bytes getRange(const std::string& path, uint32_t offset, uint32_t length, double timeoutSeconds) const;

    // Writes a file: data of at most one chunk in one write; larger data as parts path.apK joined
    // on the Amiga ("Join failed (rc N): output" when Join fails) and then deleted. Progress from 0
    // to 1 after each part and at the end. Paths with '"', '*' or control characters are refused
    // before anything is sent: they could not be quoted in the Join line.
    void sendFile(const std::string& path, ByteView data, size_t chunk,
                  const std::function<void(double)>& progress = {}) const;

    // Sets AmiVNC's password and starts it on port 5900 (5901 with -a when fast); failures of
    // either command are ignored. Always "AmiVNC is serving :PORT.".
    AmiVNCOutcome startAmiVNC(bool fast, const std::string& password) const;
    // Installs AmiVNC with the Amiga's package manager bundra (then BUNDRA:bundra).
    AmiVNCOutcome installAmiVNC() const;

    std::string uiTree() const;
    std::string uiClick(const std::string& gadget, const std::string& window, bool doubleClick) const;
    uint32_t regionHash() const;
    AmigaScreenshot screenshot(double timeoutSeconds) const;
    void click(int64_t x, int64_t y, uint8_t button, uint8_t count) const;
    // Characters beyond U+00FF are dropped; nothing is sent when none remain.
    void type(const std::string& text) const;
    void pressKey(uint8_t rawcode, uint16_t qualifier) const;

    // The disk units and partitions of the Amiga.
    AmigaDevices devices(double timeoutSeconds) const;
    // Raw bytes of a unit. The reply must hold exactly `length` bytes, else "short RAWREAD reply".
    Bytes rawRead(const std::string& device, uint32_t unit, uint32_t flags, uint64_t offset, uint32_t length,
                  double timeoutSeconds) const;

    // One request with an explicit time limit, for operations built on top of the agent.
    Bytes request(AgentProtocol::Opcode opcode, ByteView payload, std::chrono::milliseconds limit) const;
};

// The Amiga raw key codes of the named keys ("return", "f1", "space"...).
const std::map<std::string, uint8_t>& amigaRawkeys();

} // namespace FleetKit
