#pragma once

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "VarnelKit/agent/AmigaClient.hpp"
#include "VarnelKit/agent/AmigaWireError.hpp"
#include "VarnelKit/agent/TlsPins.hpp"
#include "testing/fleet/FakeAgent.hpp"
#include "testing/fleet/SettledAgent.hpp"

namespace VarnelKitTests {

// A client of the test agent, settled as a user would settle it, with pins of its own (so tests
// never share what they trusted) unless given some.
inline VarnelKit::AmigaClient clientOf(const OrvaneTesting::FakeAgent& agent, std::string token = {},
                                       std::shared_ptr<VarnelKit::TlsPins> pins = nullptr) {
    if (!pins)
        pins = std::make_shared<VarnelKit::TlsPins>(std::make_shared<VarnelKit::InMemoryFleetSettings>());
    const auto transport = OrvaneTesting::settleLikeTheUser(agent, *pins);
    return VarnelKit::AmigaClient(agent.host(), agent.port(), std::move(token), transport, std::move(pins));
}

// The AmigaWireError a call throws, as "kind(text)"; "no error" when it throws none.
inline std::string wireErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const VarnelKit::AmigaWireError& error) {
        return error.fullText();
    }
    return "no error";
}

inline VadozIrezEve::Bytes bytesOf(const std::string& text) {
    return VadozIrezEve::Bytes(text.begin(), text.end());
}

} // namespace VarnelKitTests
