// How the client reaches an agent: settled once with the user's word, and nothing (the token
// least of all) sent before. Against listeners that break TLS in each way a network can.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "fleetkit/agent/AgentDiscovery.hpp"
#include "fleetkit/fleet/FleetStore.hpp"
#include "fleetkit/tests/FleetTestSupport.hpp"
#include "testing/HangLimit.hpp"
#include "testing/fleet/ConnectionHolders.hpp"
#include "testing/fleet/LoopbackListener.hpp"
#include "testing/fleet/ManualExecutor.hpp"

using namespace FleetKit;
using namespace FleetKitTests;
using namespace OrvaneTesting;
using std::chrono::milliseconds;

namespace {

const std::string token = "S3cret-Token-42";

// A plain port that answers nothing: it counts connections and keeps every byte it is sent, and
// closes a connection once one whole frame has come.
struct PlainRecorder {
    std::mutex mutex;
    std::string bytes;
    std::atomic<int> connections{0};
    std::unique_ptr<LoopbackListener> listener;

    explicit PlainRecorder(uint16_t port = 0) {
        listener = std::make_unique<LoopbackListener>("127.0.0.1", port, [this](int fd) {
            ++connections;
            uint8_t header[12];
            if (!readFully(fd, header, sizeof header))
                return;
            const uint32_t length = uint32_t(header[8]) << 24 | uint32_t(header[9]) << 16 |
                                    uint32_t(header[10]) << 8 | header[11];
            std::string payload(std::min<uint32_t>(length, 4096), '\0');
            readFully(fd, payload.data(), payload.size());
            std::lock_guard lock(mutex);
            bytes.append(reinterpret_cast<const char*>(header), sizeof header);
            bytes += payload;
        });
    }
    std::string received() {
        std::lock_guard lock(mutex);
        return bytes;
    }
};

enum class TlsFault { refused, resetAfterHello, silent, notTls };

const char* nameOf(TlsFault fault) {
    switch (fault) {
    case TlsFault::refused:
        return "refused";
    case TlsFault::resetAfterHello:
        return "reset after the ClientHello";
    case TlsFault::silent:
        return "silent";
    case TlsFault::notTls:
        return "not TLS";
    }
    return "?";
}

// The TLS port as a hostile network or a broken agent leaves it (nothing at all when refused).
// It keeps what it was sent, to show that only a ClientHello came.
struct BrokenTlsPort {
    std::mutex mutex;
    std::string bytes;
    std::unique_ptr<LoopbackListener> listener;

    BrokenTlsPort(TlsFault fault, uint16_t port) {
        if (fault == TlsFault::refused)
            return;
        listener = std::make_unique<LoopbackListener>("127.0.0.1", port, [this, fault](int fd) {
            char buffer[4096];
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got > 0) {
                std::lock_guard lock(mutex);
                bytes.append(buffer, size_t(got));
            }
            if (fault == TlsFault::resetAfterHello) {
                const linger reset{1, 0};
                setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            } else if (fault == TlsFault::notTls) {
                writeFully(fd, "HTTP/1.0 400 Bad Request\r\n\r\n", 28);
            } else {
                while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
                }
            }
        });
    }
    std::string received() {
        std::lock_guard lock(mutex);
        return bytes;
    }
};

// A plain port with a free port after it, which nothing else takes before the test does.
uint16_t portPairFree() {
    return ConnectionHolders::freePortOnAll({"127.0.0.1"});
}

const TlsFault allFaults[] = {TlsFault::refused, TlsFault::resetAfterHello, TlsFault::silent,
                              TlsFault::notTls};

// An agent's two ports as the network leaves them: the TLS one broken by `fault`, the plain one
// recording, and pins of its own.
struct BrokenAgent {
    uint16_t port = portPairFree();
    PlainRecorder plain{port};
    BrokenTlsPort tls;
    std::shared_ptr<TlsPins> pins = std::make_shared<TlsPins>(std::make_shared<InMemoryFleetSettings>());

    explicit BrokenAgent(TlsFault fault) : tls(fault, uint16_t(port + 1)) {}
    AmigaClient client(AgentTransport transport) const {
        return AmigaClient("127.0.0.1", port, token, transport, pins);
    }
};

} // namespace

TEST(AgentTransport, NoByteOfTheTokenReachesAnUnsettledAgentBeforeTheUserAgrees) {
    for (const TlsFault fault : allFaults) {
        SCOPED_TRACE(nameOf(fault));
        BrokenAgent agent(fault);
        const uint16_t port = agent.port;
        auto& plain = agent.plain;
        auto& tls = agent.tls;
        auto& pins = agent.pins;

        // Unsettled, every request fails before any connection: the polls of the board too.
        const AmigaClient unsettled = agent.client(AgentTransport::unsettled);
        EXPECT_THAT(wireErrorOf([&] { unsettled.info(hangLimit()); }),
                    ::testing::HasSubstr("until you settle how to reach it"));
        auto main = std::make_shared<ManualExecutor>();
        auto store =
            FleetStore::make(main, std::make_shared<WorkerPool>(), std::make_shared<InMemoryFleetSettings>(),
                             std::make_shared<InMemoryFleetSecrets>(), pins, {.polling = false});
        store->add({Uuid::random(), "A1200", "127.0.0.1", port, token});
        ASSERT_TRUE(main->runUntil([&] { return store->status.get().size() == 1; }));
        EXPECT_FALSE(store->status.get().begin()->second.online);
        EXPECT_EQ(plain.connections, 0);

        // The check the sheet runs: a ClientHello to the TLS port, a bare connection to the plain
        // one, and the question; still no byte of the token anywhere.
        // clock-ok: a silent TLS port must run out its half of a short limit; the plain port on
        // loopback is connected by the kernel before the other half's poll starts
        const TransportCheck check =
            checkTransport("127.0.0.1", port, fault == TlsFault::silent ? milliseconds(1500) : hangLimit());
        EXPECT_EQ(check.kind, TransportCheck::Kind::plainOnly) << check.tlsFailure;
        EXPECT_FALSE(check.tlsFailure.empty());
        // (The connection was closed at once: wait for the listener to have taken it.)
        for (const OrvaneTesting::HangDeadline guard; plain.connections == 0 && !guard.expired();)
            std::this_thread::sleep_for(milliseconds(1)); // clock-ok: a poll; the loop ends on the event
        EXPECT_EQ(plain.connections, 1);
        EXPECT_EQ(plain.received(), "");
        EXPECT_EQ(tls.received().find(token), std::string::npos);
        EXPECT_FALSE(pins->pin("127.0.0.1:" + std::to_string(port)).has_value());

        // Once the user has agreed, the token goes, in plain text as agreed.
        const AmigaClient agreed = agent.client(AgentTransport::plain);
        wireErrorOf([&] { agreed.info(hangLimit()); });
        EXPECT_THAT(plain.received(), ::testing::HasSubstr(token));
        EXPECT_EQ(plain.received().substr(0, 4), "AMI0");
    }
}

TEST(AgentTransport, AMachineOnTlsNeverGetsAPlainConnection) {
    for (const TlsFault fault : allFaults) {
        SCOPED_TRACE(nameOf(fault));
        BrokenAgent agent(fault);
        const uint16_t port = agent.port;
        auto& plain = agent.plain;
        auto& tls = agent.tls;
        auto& pins = agent.pins;
        pins->trust("127.0.0.1:" + std::to_string(port), std::string(64, 'a'));
        const AmigaClient client = agent.client(AgentTransport::tls);
        // clock-ok: the request must fail, a silent TLS port by running out of the limit
        EXPECT_THAT(
            wireErrorOf([&] { client.info(milliseconds(1500)); }),
            ::testing::AllOf(::testing::HasSubstr("TLS to the agent at 127.0.0.1:" + std::to_string(port)),
                             ::testing::HasSubstr("never gets a plain connection")));
        EXPECT_EQ(plain.connections, 0);
        EXPECT_EQ(tls.received().find(token), std::string::npos);
    }

    // A machine on TLS whose trusted key was forgotten is not spoken to at all.
    FakeAgent agent({.token = token});
    auto pins = std::make_shared<TlsPins>(std::make_shared<InMemoryFleetSettings>());
    const AmigaClient client(agent.host(), agent.port(), token, AgentTransport::tls, pins);
    EXPECT_THAT(wireErrorOf([&] { client.regionHash(); }), ::testing::HasSubstr("no certificate"));
    EXPECT_TRUE(agent.requests().empty());
}

TEST(AgentTransport, TheCheckShowsTheKeyAndTrustsNothing) {
    FakeAgent agent({.token = token});
    const TransportCheck tls = checkTransport(agent.host(), agent.port(), hangLimit());
    ASSERT_EQ(tls.kind, TransportCheck::Kind::tls);
    EXPECT_EQ(tls.fingerprint.size(), 64u);
    EXPECT_TRUE(agent.requests().empty());
    // The key the check showed is the one the client then meets.
    auto pins = std::make_shared<TlsPins>(std::make_shared<InMemoryFleetSettings>());
    pins->trust(TlsPins::key(agent.host(), agent.port()), tls.fingerprint);
    EXPECT_EQ(AmigaClient(agent.host(), agent.port(), token, AgentTransport::tls, pins).regionHash(),
              0x1234u);
    EXPECT_TRUE(agent.requests().back().tls);
    EXPECT_EQ(agent.requests().back().token, token);

    const uint16_t port = portPairFree();
    const TransportCheck nothing = checkTransport("127.0.0.1", port, hangLimit());
    EXPECT_EQ(nothing.kind, TransportCheck::Kind::unreachable);
    EXPECT_THAT(nothing.tlsFailure, ::testing::HasSubstr("Connection refused"));
    EXPECT_THAT(nothing.plainFailure, ::testing::HasSubstr("Connection refused"));
}
