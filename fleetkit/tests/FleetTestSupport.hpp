#pragma once

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "fleetkit/agent/AmigaClient.hpp"
#include "fleetkit/agent/AmigaWireError.hpp"
#include "fleetkit/agent/TlsPins.hpp"
#include "testing/fleet/FakeAgent.hpp"
#include "testing/fleet/SettledAgent.hpp"

namespace FleetKitTests {

// A client of the test agent, settled as a user would settle it, with pins of its own (so tests
// never share what they trusted) unless given some.
inline FleetKit::AmigaClient clientOf(const OrvaneTesting::FakeAgent& agent, std::string token = {},
                                      std::shared_ptr<FleetKit::TlsPins> pins = nullptr) {
    if (!pins)
        pins = std::make_shared<FleetKit::TlsPins>(std::make_shared<FleetKit::InMemoryFleetSettings>());
    const auto transport = OrvaneTesting::settleLikeTheUser(agent, *pins);
    return FleetKit::AmigaClient(agent.host(), agent.port(), std::move(token), transport, std::move(pins));
}

// The AmigaWireError a call throws, as "kind(text)"; "no error" when it throws none.
inline std::string wireErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const FleetKit::AmigaWireError& error) {
        return error.fullText();
    }
    return "no error";
}

inline DiskKit::Bytes bytesOf(const std::string& text) {
    return DiskKit::Bytes(text.begin(), text.end());
}

} // namespace FleetKitTests
