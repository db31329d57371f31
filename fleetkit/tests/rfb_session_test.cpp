#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "fleetkit/fleet/VncPassword.hpp"
#include "fleetkit/sessions/RFBSession.hpp"
#include "fleetkit/tests/FleetTestSupport.hpp"
#include "testing/TempFiles.hpp"
#include "testing/fleet/FakeRfbServer.hpp"
#include "testing/fleet/ManualExecutor.hpp"
#include "testing/fleet/XvncServer.hpp"

using namespace FleetKit;
using namespace FleetKitTests;
using namespace OrvaneTesting;
using std::chrono::milliseconds;
using ::testing::ElementsAre;
using Kind = RFBSession::Phase::Kind;

namespace {

constexpr const char* amiVNC = "SYS:Programs/AmiVNC/AmiVNC.020";

struct SessionRig {
    std::shared_ptr<ManualExecutor> main = std::make_shared<ManualExecutor>();
    std::shared_ptr<WorkerPool> workers = std::make_shared<WorkerPool>();
    std::shared_ptr<InMemoryFleetSecrets> secrets = std::make_shared<InMemoryFleetSecrets>();
    std::shared_ptr<TlsPins> pins = std::make_shared<TlsPins>(std::make_shared<InMemoryFleetSettings>());

    std::shared_ptr<RFBSession> make(RFBSession::Options options = {}) {
        return RFBSession::make(main, workers, secrets, pins, options);
    }
    // The machine of the test agent, settled as the user would settle it.
    Machine machineOf(const FakeAgent& agent) {
        return {Uuid::random(), "A4000", agent.host(), agent.port(), "", settleLikeTheUser(agent, *pins)};
    }
};

} // namespace

TEST(RFBSession, AsksToInstallWhenAmiVNCIsMissingOrTheAgentIsSilent) {
    SessionRig rig;
    FakeAgent agent;
    auto session = rig.make();
    session->setFast(true); // no machine yet: nothing
    EXPECT_FALSE(session->fast.get());
    EXPECT_EQ(session->statusLine.get(), "\u2026");
    session->start(rig.machineOf(agent));
    session->start(rig.machineOf(agent)); // a view that appears again: one check
    EXPECT_EQ(session->statusLine.get(), "checking AmiVNC on 127.0.0.1\u2026");
    ASSERT_TRUE(rig.main->runUntil([&] { return session->phase.get().kind == Kind::needsInstall; }));
    EXPECT_EQ(session->statusLine.get(), "AmiVNC isn\u2019t installed on A4000.");
    EXPECT_EQ(agent.execLines().size(), 1u);

    // An agent that does not answer tells nothing about AmiVNC: the window offers Retry, not an
    // install through that same agent. One whose connection is unsettled hears nothing at all.
    auto silent = rig.make();
    silent->start({Uuid::random(), "Gone", "127.0.0.1", 1, "", AgentTransport::plain});
    ASSERT_TRUE(rig.main->runUntil([&] { return silent->phase.get().kind == Kind::offline; }));
    EXPECT_EQ(silent->phase.get().text, "cannot ask the agent about AmiVNC: connect: Connection refused");
    EXPECT_EQ(silent->statusLine.get(),
              "offline: cannot ask the agent about AmiVNC: connect: Connection refused");
    auto unsettled = rig.make();
    unsettled->start({Uuid::random(), "New", agent.host(), agent.port(), "", AgentTransport::unsettled});
    ASSERT_TRUE(rig.main->runUntil([&] { return unsettled->phase.get().kind == Kind::offline; }));
    EXPECT_THAT(unsettled->phase.get().text, ::testing::HasSubstr("until you settle how to reach it"));
    EXPECT_EQ(agent.execLines().size(), 1u);

    // A failed install shows the installer's message.
    agent.scriptExec("bundra install amivnc", {10, "no network"});
    session->installAmiVNC();
    EXPECT_EQ(session->statusLine.get(), "installing AmiVNC via bundra (downloading from Aminet)\u2026");
    ASSERT_TRUE(rig.main->runUntil([&] { return session->phase.get().kind == Kind::offline; }));
    EXPECT_EQ(session->phase.get().text, "bundra couldn\u2019t install AmiVNC:\nno network");
    EXPECT_EQ(session->statusLine.get(), "bundra couldn\u2019t install AmiVNC:\nno network");
}

TEST(RFBSession, StreamsWithOneUpdateRequestOutstanding) {
    SessionRig rig;
    FakeAgent agent;
    agent.addFile(amiVNC, bytesOf("program"));
    using F = FakeRfbServer;
    auto steps = F::opening(4, 2, F::Format{}, "  Amiga Workbench\t");
    steps.push_back(F::await(35)); // the first request
    steps.push_back(F::holdUntilReleased());
    steps.push_back(F::send(F::concat(
        {{0, 0}, F::u16(1), F::u16(0), F::u16(0), F::u16(1), F::u16(1), F::u32(0), {0, 0, 255, 0}})));
    steps.push_back(F::await(45));
    steps.push_back(F::send(F::concat({{0, 0}, F::u16(0)})));
    FakeRfbServer server(steps);
    auto session = rig.make({.rfbPort = server.port()});
    std::vector<Kind> phases;
    auto watch = session->phase.subscribe([&](const RFBSession::Phase& p) { phases.push_back(p.kind); });
    session->start(rig.machineOf(agent));
    ASSERT_TRUE(rig.main->runUntil([&] { return session->phase.get().kind == Kind::streaming; }));
    EXPECT_THAT(phases, ElementsAre(Kind::starting, Kind::streaming));
    EXPECT_EQ(session->statusLine.get(), "4\u00d72 \u2014 Amiga Workbench");
    EXPECT_EQ(session->screenSize.get(), (ScreenSize{4, 2}));
    const std::string password = rig.secrets->items().at(VncPassword::account);
    EXPECT_THAT(agent.execLines(), ElementsAre("List SYS:Programs/AmiVNC/AmiVNC.020 LFORMAT=%N",
                                               "SYS:Programs/AmiVNC/AmiVNC.020 -p" + password,
                                               "Run >NIL: <NIL: SYS:Programs/AmiVNC/AmiVNC.020 -s5900"));

    // The frame arrives only now, so the main loop has not handed it on yet: until the window has
    // its image no second request goes out.
    ASSERT_TRUE(server.waitForClientBytes(35));
    EXPECT_EQ(session->image.get(), nullptr);
    server.release();
    // clock-ok: a while for a second request that must not come; a slow machine only hides it
    std::this_thread::sleep_for(milliseconds(400));
    EXPECT_EQ(server.clientBytes().size(), 35u);
    EXPECT_EQ(server.clientBytes()[26], 0); // the first request is not incremental
    ASSERT_TRUE(rig.main->runUntil([&] { return session->image.get() != nullptr; }));
    const auto image = session->image.get();
    EXPECT_EQ(image->rgba[0], 255);
    ASSERT_TRUE(server.waitForClientBytes(45));
    EXPECT_EQ(server.clientBytes()[36], 1); // every later one is

    session->pointerEvent(1, 2.7, 1.2);
    EXPECT_EQ(session->cursor.get(), std::make_pair(2.7, 1.2));
    // The server's second (empty) update may already be on show, and answered with a third
    // request, before the pointer event goes out: skip such requests, each incremental.
    size_t at = 45;
    DiskKit::Bytes pointer;
    while (pointer.empty()) {
        ASSERT_TRUE(server.waitForClientBytes(at + 1));
        const bool request = server.clientBytes()[at] == 3;
        ASSERT_TRUE(server.waitForClientBytes(at + (request ? 10 : 6)));
        const auto sent = server.clientBytes();
        if (request) {
            EXPECT_EQ(sent[at + 1], 1);
            at += 10;
        } else {
            pointer.assign(sent.begin() + at, sent.begin() + at + 6);
        }
    }
    EXPECT_EQ(pointer, (DiskKit::Bytes{5, 1, 0, 2, 0, 1}));

    session->stop();
    EXPECT_FALSE(session->streaming());
    EXPECT_EQ(session->phase.get().kind, Kind::streaming);
    EXPECT_EQ(session->image.get(), image);
    session->pointerEvent(1, 1, 1); // no client: nothing
}

TEST(RFBSession, GoesOfflineWithTheRfbError) {
    SessionRig rig;
    FakeAgent agent;
    agent.addFile(amiVNC, bytesOf("program"));
    using F = FakeRfbServer;
    FakeRfbServer server({F::send(bytesOf("RFB 003.008\n")), F::await(12),
                          F::send(F::concat({F::u32(2), DiskKit::Bytes(16, 7)})), F::await(28),
                          F::send(F::u32(1))});
    auto session = rig.make({.rfbPort = server.port()});
    session->start(rig.machineOf(agent));
    ASSERT_TRUE(rig.main->runUntil([&] { return session->phase.get().kind == Kind::offline; }));
    EXPECT_EQ(session->phase.get().text, "VNC authentication failed: wrong password (server returned 1)");
    EXPECT_EQ(session->statusLine.get(),
              "offline: VNC authentication failed: wrong password (server returned 1)");

    // Fast mode reconnects on the other port and starts AmiVNC with -a.
    session->setFast(true);
    ASSERT_TRUE(rig.main->runUntil([&] { return session->phase.get().kind == Kind::offline; }));
    EXPECT_THAT(session->statusLine.get(), ::testing::StartsWith("offline: connect"));
    EXPECT_EQ(agent.execLines().back(), "Run >NIL: <NIL: SYS:Programs/AmiVNC/AmiVNC.020 -s5901 -a");

    // A secret store that cannot keep the VNC password stops the session there.
    auto locked = rig.make({.rfbPort = server.port()});
    rig.secrets->setFailReads(true);
    locked->start(rig.machineOf(agent));
    ASSERT_TRUE(rig.main->runUntil([&] { return locked->phase.get().kind == Kind::offline; }));
    EXPECT_THAT(locked->statusLine.get(), ::testing::HasSubstr("cannot read the VNC password"));
}

TEST(RFBSession, SendsInputInTheOrderItWasMade) {
    SessionRig rig;
    FakeAgent agent;
    agent.addFile(amiVNC, bytesOf("program"));
    using F = FakeRfbServer;
    constexpr size_t rounds = 100;
    auto steps = F::opening(4, 2, F::Format{}, "Amiga");
    steps.push_back(F::await(35 + rounds * (4 * 8 + 6)));
    FakeRfbServer server(steps);
    auto session = rig.make({.rfbPort = server.port()});
    session->start(rig.machineOf(agent));
    ASSERT_TRUE(rig.main->runUntil([&] { return session->phase.get().kind == Kind::streaming; }));
    ASSERT_TRUE(server.waitForClientBytes(35)); // the first update request is out
    // Shift-A, then a pointer move, many times over: a key-up overtaking its key-down would give
    // the Amiga the wrong case or a Shift that stays down.
    DiskKit::Bytes expected;
    const auto key = [&](uint32_t keysym, bool down) {
        session->keyEvent(keysym, down);
        const auto sym = F::u32(keysym);
        expected.insert(expected.end(), {4, uint8_t(down ? 1 : 0), 0, 0});
        expected.insert(expected.end(), sym.begin(), sym.end());
    };
    for (size_t round = 0; round < rounds; ++round) {
        key(0xFFE1, true);
        key(0x41, true);
        key(0x41, false);
        key(0xFFE1, false);
        session->pointerEvent(0, double(round % 4), 1);
        expected.insert(expected.end(), {5, 0, 0, uint8_t(round % 4), 0, 1});
    }
    ASSERT_TRUE(server.waitForClientBytes(35 + expected.size()));
    const auto sent = server.clientBytes();
    EXPECT_EQ(DiskKit::Bytes(sent.begin() + 35, sent.end()), expected);
    session->stop();
}

TEST(RFBSession, UploadsDroppedFilesUnderTheDropPoint) {
    SessionRig rig;
    FakeAgent agent;
    agent.setUITree("S \"Workbench Screen\"\nW 1 0 11 640x245 active \"Work  12% full, 30 MB free\"\n");
    TempDir dir;
    const auto write = [&](const std::string& name, size_t size) {
        std::ofstream(dir.path() / name, std::ios::binary) << std::string(size, 'z');
        return dir.path() / name;
    };
    auto session = rig.make();
    session->start(rig.machineOf(agent));
    rig.main->runUntil([&] { return session->phase.get().kind == Kind::needsInstall; });
    std::vector<std::string> toasts;
    auto watch = session->toast.subscribe(
        [&](const std::optional<std::string>& t) { toasts.push_back(t.value_or("(none)")); });

    session->dropFiles({write("one", 10), dir.path() / "missing", write("three", 20)}, 100, 100);
    ASSERT_TRUE(rig.main->runUntil(
        [&] { return !toasts.empty() && toasts.back() == "\u2191 one, three \u2192 Work:"; }));
    EXPECT_THAT(toasts,
                ElementsAre("\u2191 [1/3] one \u2192 Work:\u2026", "\u2191 [3/3] three \u2192 Work:\u2026",
                            "\u2191 one, three \u2192 Work:"));
    EXPECT_EQ(agent.file("Work:one"), bytesOf(std::string(10, 'z')));
    rig.main->advance(milliseconds(3499));
    EXPECT_EQ(session->toast.get(), "\u2191 one, three \u2192 Work:");
    rig.main->advance(milliseconds(1));
    EXPECT_EQ(session->toast.get(), std::nullopt);

    toasts.clear();
    session->dropFiles({write("big", 20 * 1024 * 1024)}, 900, 900); // on the bare screen
    ASSERT_TRUE(
        rig.main->runUntil([&] { return !toasts.empty() && toasts.back() == "\u2191 big \u2192 RAM:"; }));
    EXPECT_THAT(toasts, ElementsAre("\u2191 big \u2192 RAM:\u2026", "\u2191 big \u2192 RAM:  25%",
                                    "\u2191 big \u2192 RAM:  50%", "\u2191 big \u2192 RAM:  75%",
                                    "\u2191 big \u2192 RAM:  100%", "\u2191 big \u2192 RAM:"));
    EXPECT_EQ(agent.file("RAM:big")->size(), 20u * 1024 * 1024);

    // Names the Amiga cannot take fail alone; the last failure is named. A newer message that
    // replaced the final one stays.
    toasts.clear();
    session->dropFiles({write("ok", 3), write("a\"b", 3), write("caf\u0122", 3)}, 900, 900);
    ASSERT_TRUE(rig.main->runUntil([&] { return !toasts.empty() && toasts.back().rfind("\u2717", 0) == 0; }));
    EXPECT_EQ(toasts.back(), "\u2717 upload failed: caf\u0122");
    session->toast.set("something newer");
    rig.main->advance(milliseconds(4000));
    EXPECT_EQ(session->toast.get(), "something newer");
}

TEST(RFBSessionPeer, StreamsXvncThroughTheAgentsAmiVNCStart) {
    SessionRig rig;
    const std::string password = VncPassword::makeRandom();
    rig.secrets->write(password, VncPassword::account);
    XvncServer xvnc(24, password, "Amiga 4000");
    FakeAgent agent;
    agent.addFile(amiVNC, bytesOf("program"));
    auto session = rig.make({.rfbPort = xvnc.port()});
    std::vector<Kind> phases{session->phase.get().kind};
    auto watch = session->phase.subscribe([&](const RFBSession::Phase& p) { phases.push_back(p.kind); });
    session->start(rig.machineOf(agent));
    ASSERT_TRUE(rig.main->runUntil([&] { return session->image.get() != nullptr; }));
    EXPECT_THAT(phases, ElementsAre(Kind::checking, Kind::starting, Kind::streaming));
    EXPECT_EQ(session->statusLine.get(), "1920\u00d71080 \u2014 Amiga 4000");
    EXPECT_EQ(session->image.get()->rgba.size(), 1920u * 1080 * 4);
    EXPECT_THAT(agent.execLines(), ::testing::Contains("SYS:Programs/AmiVNC/AmiVNC.020 -p" + password));
    session->stop();
}
