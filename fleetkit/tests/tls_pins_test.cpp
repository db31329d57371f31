#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fleetkit/agent/AgentProtocol.hpp"
#include "fleetkit/tests/FleetTestSupport.hpp"

using namespace FleetKit;
using namespace FleetKitTests;
using OrvaneTesting::FakeAgent;

TEST(TlsPins, SpeaksOnlyWithTheTrustedKeyAndNamesTheControlThatForgetsIt) {
    FakeAgent agent;
    auto settings = std::make_shared<InMemoryFleetSettings>();
    auto pins = std::make_shared<TlsPins>(settings);
    const AmigaClient client = clientOf(agent, "", pins);
    const std::string hostPort = agent.host() + ":" + std::to_string(agent.port());
    const auto trusted = pins->pin(hostPort);
    ASSERT_TRUE(trusted.has_value());
    EXPECT_THAT(*settings->text("selvak.tls.pins"),
                ::testing::HasSubstr("\"" + hostPort + "\":\"" + *trusted + "\""));
    EXPECT_EQ(client.regionHash(), 0x1234u);
    EXPECT_EQ(client.regionHash(), 0x1234u); // the same key passes

    agent.changeTlsKey();
    agent.clearRequests();
    const std::string error = wireErrorOf([&] { client.regionHash(); });
    EXPECT_THAT(error, ::testing::HasSubstr("trusted sha256 " + groupedFingerprint(*trusted)));
    EXPECT_THAT(error, ::testing::HasSubstr("offered sha256 "));
    EXPECT_THAT(error, ::testing::HasSubstr("open Edit\u2026 on its tile, press \"Forget Certificate\""));
    EXPECT_THAT(error, ::testing::Not(::testing::HasSubstr("forgetPin")));
    EXPECT_TRUE(agent.requests().empty());   // nothing went over plain text instead
    EXPECT_EQ(pins->pin(hostPort), trusted); // and the new key was not taken on its own

    // The user trusts the new key (the sheet's check shows it): it works again.
    EXPECT_EQ(clientOf(agent, "", pins).regionHash(), 0x1234u);
    EXPECT_NE(pins->pin(hostPort), trusted);
    pins->trust(hostPort, "not a fingerprint");
    EXPECT_NE(pins->pin(hostPort), "not a fingerprint");
}

TEST(TlsPins, KeepsTheReadableEntriesOfAValueOfTheWrongShape) {
    auto settings = std::make_shared<InMemoryFleetSettings>();
    const std::string good(64, 'a');
    settings->setText("selvak.tls.pins", "{\"h:1\":\"" + good + "\",\"h:2\":5,\"h:3\":\"short\"}");
    TlsPins pins(settings);
    EXPECT_EQ(pins.pin("h:1"), good);
    EXPECT_FALSE(pins.pin("h:2").has_value());
    EXPECT_FALSE(pins.pin("h:3").has_value());
    for (const char* text : {"[1,2]", "not json", "\"x\""}) {
        settings->setText("selvak.tls.pins", text);
        EXPECT_FALSE(pins.pin("h:1").has_value()) << text;
        pins.trust("h:1", good);
        EXPECT_EQ(pins.pin("h:1"), good) << text;
    }
}

TEST(TlsPins, GroupsFingerprintsInFours) {
    EXPECT_EQ(groupedFingerprint("0123456789abcdef01"), "0123 4567 89ab cdef 01");
    EXPECT_EQ(groupedFingerprint(""), "");
}
