/*
 * The first two tests run a client against a fake agent to show that a key pinned on first contact
 * is held to, and that plain text is used only where no key was pinned. The last one feeds
 * hand-written settings text to the pins. Each test makes its own in-memory settings, so no pin
 * passes from one to another.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "VarnelKit/agent/AgentProtocol.hpp"
#include "VarnelKit/tests/FleetTestSupport.hpp"

using namespace VarnelKit;
using namespace VarnelKitTests;
using OrvaneTesting::FakeAgent;

TEST(TlsPins, PinsOnFirstUseAndRefusesAnotherKeyWithoutFallingBackToPlainText) {
    FakeAgent agent;
    auto settings = std::make_shared<InMemoryFleetSettings>();
    auto pins = std::make_shared<TlsPins>(settings);
    const AmigaClient client = clientOf(agent, "", pins);
    const std::string hostPort = agent.host() + ":" + std::to_string(agent.port());

    EXPECT_EQ(client.regionHash(), 0x1234u);
    const auto pinned = pins->pin(hostPort);
    ASSERT_TRUE(pinned.has_value());
    // Looks into the settings text itself, since a pin held only in memory would pass the check
    // above.
    EXPECT_THAT(*settings->text("selvak.tls.pins"),
                ::testing::HasSubstr("\"" + hostPort + "\":\"" + *pinned + "\""));
    EXPECT_EQ(client.regionHash(), 0x1234u); // the same key passes

    agent.changeTlsKey();
    // Clears the earlier calls, so that the empty list below speaks only for the call made after
    // the key change.
    agent.clearRequests();
    const std::string error = wireErrorOf([&] { client.regionHash(); });
    EXPECT_THAT(error, ::testing::HasSubstr("pinned sha256:" + *pinned));
    EXPECT_THAT(error, ::testing::HasSubstr("offered sha256:"));
    EXPECT_THAT(error, ::testing::HasSubstr("forgetPin " + hostPort));
    EXPECT_TRUE(agent.requests().empty()); // nothing went over plain text instead

    pins->forgetPin(hostPort);
    // With the pin gone this is a first use again, which pins the new key.
    EXPECT_EQ(client.regionHash(), 0x1234u);
    EXPECT_NE(pins->pin(hostPort), pinned);
}

TEST(TlsPins, SpeaksPlainTextOnlyToAgentsNeverSeenOnTls) {
    FakeAgent plainAgent({.tls = false});
    auto pins = std::make_shared<TlsPins>(std::make_shared<InMemoryFleetSettings>());
    EXPECT_EQ(clientOf(plainAgent, "", pins).regionHash(), 0x1234u);
    EXPECT_FALSE(plainAgent.requests().at(0).tls);
    EXPECT_FALSE(pins->pin(plainAgent.host() + ":" + std::to_string(plainAgent.port())).has_value());

    // An agent pinned before whose TLS port no longer answers: an attacker stripping TLS.
    FakeAgent agent;
    const AmigaClient client = clientOf(agent, "", pins);
    client.regionHash();
    FakeAgent::Options plainOnly{.address = agent.host(), .port = 0, .tls = false};
    // The second agent must take over this port, because the client's address and the pin are both
    // tied to it.
    const uint16_t port = agent.port();
    agent.stop();
    plainOnly.port = port;
    FakeAgent impostor(plainOnly);
    EXPECT_THAT(wireErrorOf([&] { client.regionHash(); }),
                ::testing::HasSubstr("has a pinned TLS key but TLS failed"));
    EXPECT_TRUE(impostor.requests().empty());
}

TEST(TlsPins, KeepsTheReadableEntriesOfAValueOfTheWrongShape) {
    auto settings = std::make_shared<InMemoryFleetSettings>();
    const std::string good(64, 'a');
    // One well-formed entry of 64 characters stands beside a number and a text that is too short;
    // neither may take h:1 down with it.
    settings->setText("selvak.tls.pins", "{\"h:1\":\"" + good + "\",\"h:2\":5,\"h:3\":\"short\"}");
    TlsPins pins(settings);
    EXPECT_EQ(pins.pin("h:1"), good);
    EXPECT_FALSE(pins.pin("h:2").has_value());
    EXPECT_FALSE(pins.pin("h:3").has_value());
    for (const char* text : {"[1,2]", "not json", "\"x\""}) {
        settings->setText("selvak.tls.pins", text);
        EXPECT_FALSE(pins.pin("h:1").has_value()) << text;
        // Text that is no JSON object holds no pins, and the key is then accepted as on first use.
        EXPECT_TRUE(pins.pinOrMatch("h:1", good)) << text;
    }
}
