#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/syscall.h>

#include <thread>

#include "fleetkit/rfb/RFBClient.hpp"
#include "fleetkit/rfb/RFBError.hpp"
#include "fleetkit/rfb/VncAuth.hpp"
#include "testing/BlockedThread.hpp"
#include "testing/HangLimit.hpp"
#include "testing/PeerTool.hpp"
#include "testing/fleet/FakeRfbServer.hpp"

using namespace FleetKit;
using OrvaneTesting::FakeRfbServer;
using Step = FakeRfbServer::Step;
using DiskKit::Bytes;

namespace {

using F = FakeRfbServer;

std::string errorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const RFBError& error) {
        return error.what();
    }
    return "no error";
}

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

std::vector<Step> with(std::vector<Step> steps, std::initializer_list<Step> more) {
    steps.insert(steps.end(), more);
    return steps;
}

// A FramebufferUpdate with one rectangle.
Bytes update(uint16_t x, uint16_t y, uint16_t w, uint16_t h, int32_t encoding, const Bytes& data) {
    return F::concat(
        {{0, 0}, F::u16(1), F::u16(x), F::u16(y), F::u16(w), F::u16(h), F::u32(uint32_t(encoding)), data});
}

std::array<uint8_t, 4> pixel(const RFBFrame& frame, int64_t x, int64_t y) {
    const size_t at = size_t((y * frame.width + x) * 4);
    return {frame.rgba[at], frame.rgba[at + 1], frame.rgba[at + 2], frame.rgba[at + 3]};
}

const F::Format rgb32{};
const F::Format rgb565BigEndian{16, 16, true, true, 31, 63, 31, 11, 5, 0};
const F::Format rgb565LittleEndian{16, 16, false, true, 31, 63, 31, 11, 5, 0};

} // namespace

TEST(RFBClient, AnswersAnyGreetingWith33AndAnnouncesRawAndCopyRect) {
    FakeRfbServer server(F::opening(640, 256, rgb32, "Amiga"));
    RFBClient client("127.0.0.1", server.port());
    client.handshake("", 5);
    EXPECT_EQ(client.width(), 640);
    EXPECT_EQ(client.height(), 256);
    EXPECT_EQ(client.name(), "Amiga");
    EXPECT_EQ(client.pixelFormat(),
              "bpp=32 trueColor=true bigEndian=false max(r,g,b)=(255,255,255) shift(r,g,b)=(16,8,0)");
    ASSERT_TRUE(server.waitForClientBytes(25));
    EXPECT_EQ(server.clientBytes(),
              F::concat({text("RFB 003.003\n"), {1}, {2, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 1}}));
    const auto frame = client.snapshot();
    EXPECT_EQ(frame->rgba.size(), 640u * 256 * 4);
    EXPECT_EQ(pixel(*frame, 639, 255), (std::array<uint8_t, 4>{0, 0, 0, 255}));

    client.requestUpdate(false);
    client.sendPointer(-5, 10000, 1);
    client.sendKey(0xFF0D, true);
    client.sendCutText("caf\u00e9\u0122");
    ASSERT_TRUE(server.waitForClientBytes(25 + 10 + 6 + 8 + 13));
    const Bytes sent = server.clientBytes();
    EXPECT_EQ(Bytes(sent.begin() + 25, sent.end()),
              F::concat({{3, 0, 0, 0, 0, 0, 0x02, 0x80, 0x01, 0x00},
                         {5, 1, 0, 0, 0, 255},
                         {4, 1, 0, 0, 0, 0, 0xFF, 0x0D},
                         {6, 0, 0, 0, 0, 0, 0, 5, 'c', 'a', 'f', 0xE9, '?'}}));
}

TEST(RFBClient, RefusesWhatItCannotSpeak) {
    struct Case {
        const char* name;
        std::vector<Step> script;
        std::string error;
    };
    const Bytes hello = text("RFB 003.008\n");
    auto init = [&](uint16_t w, uint16_t h, uint8_t bpp) {
        F::Format format;
        format.bpp = bpp;
        return std::vector<Step>{F::send(hello), F::await(12), F::send(F::u32(1)), F::await(13),
                                 F::send(F::serverInit(w, h, format, "x"))};
    };
    const std::vector<Case> cases{
        {"not RFB", {F::send(text("HTTP/1.1 200"))}, "RFB protocol error: not an RFB server (got 4 bytes)"},
        {"security 5",
         {F::send(hello), F::await(12), F::send(F::u32(5))},
         "RFB protocol error: unsupported security type 5"},
        {"refused",
         {F::send(hello), F::await(12), F::send(F::concat({F::u32(0), F::u32(7), text("too many")}))},
         "RFB protocol error: server refused connection: too man"},
        {"24 bpp", init(640, 256, 24), "RFB protocol error: implausible ServerInit: 640x256 @24bpp"},
        {"8193 wide", init(8193, 10, 32), "RFB protocol error: implausible ServerInit: 8193x10 @32bpp"},
        {"0 high", init(10, 0, 8), "RFB protocol error: implausible ServerInit: 10x0 @8bpp"},
        {"closed", {F::send(hello), F::closeConnection()}, "connection closed mid-message"},
        {"closed before greeting",
         {F::closeConnection()},
         "connection closed before the VNC server sent its greeting"},
    };
    for (const auto& c : cases) {
        FakeRfbServer server(c.script);
        RFBClient client("127.0.0.1", server.port());
        EXPECT_EQ(errorOf([&] { client.handshake("", 5); }), c.error) << c.name;
    }
    RFBClient nobody("127.0.0.1", 1);
    EXPECT_EQ(errorOf([&] { nobody.handshake("", 5); }), "connect: Connection refused");
}

TEST(RFBClient, AuthenticatesLikeOpenSSLsDes) {
    const std::array<uint8_t, 16> challenge{0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE,
                                            0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    struct Case {
        std::string password;
        uint32_t result;
        std::string error;
    };
    for (const Case& c :
         {Case{"0123456789", 0, "no error"}, Case{"", 0, "no error"},
          Case{"pelto", 1, "VNC authentication failed: wrong password (server returned 1)"}}) {
        FakeRfbServer server({F::send(text("RFB 003.003\n")), F::await(12),
                              F::send(F::concat({F::u32(2), Bytes(challenge.begin(), challenge.end())})),
                              F::await(28), F::send(F::u32(c.result)), F::await(29),
                              F::send(F::serverInit(8, 8, rgb32, "")), F::await(41)});
        RFBClient client("127.0.0.1", server.port());
        EXPECT_EQ(errorOf([&] { client.handshake(c.password, 5); }), c.error) << c.password;
        ASSERT_TRUE(server.waitForClientBytes(28));
        const Bytes sent = server.clientBytes();
        const Bytes response(sent.begin() + 12, sent.begin() + 28);

        // The oracle: OpenSSL's own DES over the same challenge, with the bit-reversed key.
        const auto key = vncAuthKey(c.password);
        std::string keyHex;
        for (uint8_t b : key) {
            static const char* hex = "0123456789abcdef";
            keyHex += hex[b >> 4];
            keyHex += hex[b & 15];
        }
        const auto oracle =
            OrvaneTesting::runTool({"openssl", "enc", "-des-ecb", "-K", keyHex, "-nopad", "-provider",
                                    "legacy", "-provider", "default"},
                                   "openssl", 30, std::string(challenge.begin(), challenge.end()));
        ASSERT_EQ(oracle.exitCode, 0) << oracle.err;
        EXPECT_EQ(response, text(oracle.out)) << c.password;
    }
    // Only the first 8 bytes count.
    EXPECT_EQ(vncAuthKey("0123456789"), vncAuthKey("01234567"));
    EXPECT_EQ(vncAuthKey("\x01\x12"), (std::array<uint8_t, 8>{0x80, 0x48, 0, 0, 0, 0, 0, 0}));
}

TEST(RFBClient, DecodesUpdatesAsTheRfbStandardDefinesThem) {
    struct Case {
        const char* name;
        F::Format format;
        std::vector<Bytes> messages;
        std::function<void(const RFBFrame&)> check;
    };
    const auto red = std::array<uint8_t, 4>{255, 0, 0, 255};
    const auto black = std::array<uint8_t, 4>{0, 0, 0, 255};
    const std::vector<Case> cases{
        {"F800 big-endian",
         rgb565BigEndian,
         {update(0, 0, 1, 1, 0, {0xF8, 0x00})},
         [&](const RFBFrame& f) { EXPECT_EQ(pixel(f, 0, 0), red); }},
        {"F800 little-endian",
         rgb565LittleEndian,
         {update(0, 0, 1, 1, 0, {0x00, 0xF8})},
         [&](const RFBFrame& f) { EXPECT_EQ(pixel(f, 0, 0), red); }},
        {"16-bit red 10000b is 131",
         rgb565BigEndian,
         {update(0, 0, 1, 1, 0, {0x80, 0x00})},
         [&](const RFBFrame& f) { EXPECT_EQ(pixel(f, 0, 0)[0], 131); }},
        {"32-bit big-endian",
         {32, 24, true, true, 255, 255, 255, 16, 8, 0},
         {update(0, 0, 1, 1, 0, {0, 0x11, 0x22, 0x33})},
         [&](const RFBFrame& f) {
             EXPECT_EQ(pixel(f, 0, 0), (std::array<uint8_t, 4>{0x11, 0x22, 0x33, 255}));
         }},
        {"Raw past the edges, then the next rectangle",
         rgb32,
         {F::concat({{0, 0},
                     F::u16(2),
                     F::u16(3),
                     F::u16(1),
                     F::u16(2),
                     F::u16(2),
                     F::u32(0),
                     Bytes{0, 0, 255, 0, 1, 1, 1, 0, 2, 2, 2, 0, 3, 3, 3, 0},
                     F::u16(0),
                     F::u16(0),
                     F::u16(1),
                     F::u16(1),
                     F::u32(0),
                     Bytes{9, 8, 7, 0}})},
         [&](const RFBFrame& f) {
             EXPECT_EQ(pixel(f, 3, 1), red);
             EXPECT_EQ(pixel(f, 2, 1), black);
             EXPECT_EQ(pixel(f, 0, 0), (std::array<uint8_t, 4>{7, 8, 9, 255}));
         }},
        {"CopyRect one pixel to the right",
         rgb32,
         {update(0, 0, 4, 1, 0, {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0}),
          update(1, 0, 3, 1, 1, F::concat({F::u16(0), F::u16(0)}))},
         [&](const RFBFrame& f) {
             for (int x = 0; x < 4; ++x)
                 EXPECT_EQ(pixel(f, x, 0)[2], x == 0 ? 1 : x) << x;
         }},
        {"CopyRect one row down",
         rgb32,
         {update(0, 0, 1, 2, 0, {5, 0, 0, 0, 6, 0, 0, 0}),
          update(0, 1, 1, 1, 1, F::concat({F::u16(0), F::u16(0)}))},
         [&](const RFBFrame& f) { EXPECT_EQ(pixel(f, 0, 1)[2], 5); }},
        {"colour map 250 + 10",
         {8, 8, false, false, 0, 0, 0, 0, 0, 0},
         {F::concat(
              {{1, 0},
               F::u16(250),
               F::u16(10),
               [] {
                   Bytes colours;
                   for (int k = 0; k < 10; ++k)
                       colours.insert(colours.end(), {uint8_t(k), 0, uint8_t(10 + k), 0, uint8_t(20 + k), 0});
                   return colours;
               }()}),
          update(0, 0, 2, 1, 0, {255, 0})},
         [&](const RFBFrame& f) {
             EXPECT_EQ(pixel(f, 0, 0), (std::array<uint8_t, 4>{5, 15, 25, 255}));
             EXPECT_EQ(pixel(f, 1, 0), black);
         }},
    };
    for (const auto& c : cases) {
        std::vector<Step> script = F::opening(4, 2, c.format, "");
        for (const auto& message : c.messages)
            script.push_back(F::send(message));
        FakeRfbServer server(script);
        RFBClient client("127.0.0.1", server.port());
        client.handshake("", 5);
        SharedFrame last;
        for (size_t received = 0; received < c.messages.size(); ++received) {
            SharedFrame frame;
            for (const OrvaneTesting::HangDeadline guard; !frame && !guard.expired();) {
                frame = client.pumpOnce(0.2);
                if (!frame && c.messages[received][0] != 0)
                    break; // not an update: no frame to wait for
            }
            if (frame)
                last = frame;
        }
        ASSERT_TRUE(last) << c.name;
        c.check(*last);
    }
}

TEST(RFBClient, StaysInStepPastOverLongNamesAndClipboards) {
    const std::string longName(5000, 'n');
    const std::string bigCut(2 * 1024 * 1024, 'c');
    FakeRfbServer server({F::send(text("RFB 003.008\n")), F::await(12), F::send(F::u32(1)), F::await(13),
                          F::send(F::serverInit(2, 1, rgb32, longName)), F::await(25),
                          F::send(F::concat({{3, 0, 0, 0}, F::u32(uint32_t(bigCut.size())), text(bigCut)})),
                          F::send(F::concat({{3, 0, 0, 0}, F::u32(0)})),
                          F::send(F::concat({{3, 0, 0, 0}, F::u32(1), {0xE9}})), F::send({2}),
                          F::send(update(0, 0, 1, 1, 0, {3, 2, 1, 0}))});
    RFBClient client("127.0.0.1", server.port());
    std::vector<std::string> cuts;
    client.onServerCut = [&](const std::string& text) { cuts.push_back(text); };
    client.handshake("", 5);
    EXPECT_EQ(client.name(), "");
    SharedFrame frame;
    for (const OrvaneTesting::HangDeadline guard; !frame && !guard.expired();)
        frame = client.pumpOnce(0.2);
    ASSERT_TRUE(frame);
    EXPECT_EQ(pixel(*frame, 0, 0), (std::array<uint8_t, 4>{1, 2, 3, 255}));
    ASSERT_EQ(cuts.size(), 2u); // the empty one calls nobody
    EXPECT_EQ(cuts[0].size(), 1'048'576u);
    EXPECT_EQ(cuts[1], "\u00e9");
}

TEST(RFBClient, FailsOnHostileOrBrokenMessages) {
    struct Case {
        Bytes message;
        std::string error;
    };
    const std::vector<Case> cases{
        {update(0, 0, 65535, 65535, 0, {}), "RFB protocol error: implausible rectangle 65535x65535"},
        {update(0, 0, 1, 1, 7, {}), "RFB protocol error: unsupported encoding 7"},
        {{7}, "RFB protocol error: unknown server message 7"},
    };
    for (const auto& c : cases) {
        FakeRfbServer server(with(F::opening(640, 256, rgb32, "x"), {F::send(c.message)}));
        RFBClient client("127.0.0.1", server.port());
        client.handshake("", 5);
        // Refused from the header: a client that went on to read the rectangle's data would wait
        // for bytes that never come and end with another error.
        EXPECT_EQ(errorOf([&] {
                      for (const OrvaneTesting::HangDeadline guard; !guard.expired();)
                          client.pumpOnce(0.2);
                  }),
                  c.error);
    }
    FakeRfbServer closing(with(F::opening(4, 4, rgb32, "x"), {F::closeConnection()}));
    RFBClient client("127.0.0.1", closing.port());
    client.handshake("", 5);
    EXPECT_EQ(errorOf([&] {
                  for (const OrvaneTesting::HangDeadline guard; !guard.expired();)
                      client.pumpOnce(0.2);
              }),
              "server closed the connection");
}

TEST(RFBClient, AServerThatNeverGreetsIsNotSaidToStallMidMessage) {
    FakeRfbServer server({F::holdUntilReleased()});
    RFBClient client("127.0.0.1", server.port());
    EXPECT_EQ(errorOf([&] { client.handshake("", 5); }),
              "the screen stopped answering: nothing came for 15 seconds before the VNC server sent its "
              "greeting");
    server.release();
}

TEST(RFBClient, AServerStallingMidMessageIsSaidToHaveStoppedAnswering) {
    FakeRfbServer server(
        with(F::opening(4, 4, rgb32, "x"), {F::send({0, 0, 0, 1, 0, 0}), F::holdUntilReleased()}));
    RFBClient client("127.0.0.1", server.port());
    client.handshake("", 5);
    // The client waits on the kernel's receive timer, which runs wholly inside this interval of
    // the same monotonic clock: a slow machine only lengthens it. (A tick of slack.)
    const auto start = std::chrono::steady_clock::now(); // clock-ok: encloses the receive timer, see above
    EXPECT_EQ(errorOf([&] { client.pumpOnce(1); }),
              "the screen stopped answering: nothing came for 15 seconds in the middle of a message");
    // clock-ok: a lower bound around the client's own timer, see above
    EXPECT_GE(std::chrono::steady_clock::now() - start,
              std::chrono::seconds(RFBClient::receiveTimeoutSeconds) - std::chrono::milliseconds(50));
    server.release();
}

TEST(RFBClient, RefusesAScreenLargerThanItHoldsBeforeMakingItsFrame) {
    const struct {
        uint16_t width, height;
        std::string error;
    } cases[] = {
        {8192, 8192,
         "the screen is 8192 \u00d7 8192 pixels, more than this viewer shows (at most 16777216 pixels, such "
         "as "
         "4096 \u00d7 4096)"},
        {4097, 4096,
         "the screen is 4097 \u00d7 4096 pixels, more than this viewer shows (at most 16777216 pixels, such "
         "as "
         "4096 \u00d7 4096)"},
        {8192, 2048, "no error"}, // a wide screen within the budget
        {4096, 4096, "no error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        FakeRfbServer server({F::send(text("RFB 003.008\n")), F::await(12), F::send(F::u32(1)), F::await(13),
                              F::send(F::serverInit(c.width, c.height, rgb32, "x")), F::await(25)});
        RFBClient client("127.0.0.1", server.port());
        EXPECT_EQ(errorOf([&] { client.handshake("", 5); }), c.error);
        EXPECT_EQ(client.snapshot()->rgba.size(),
                  c.error == "no error" ? size_t(c.width) * c.height * 4 : 0u);
    }
}

TEST(RFBClient, CloseFromAnotherThreadEndsABlockedRead) {
    FakeRfbServer server(with(F::opening(4, 4, rgb32, "x"), {F::send({0, 0, 0, 1, 0, 0})}));
    RFBClient client("127.0.0.1", server.port());
    client.handshake("", 5);
    // The close comes once this thread is blocked in the read of the message's rest. Unwoken,
    // the read would end at the receive time-out with another error.
    const pid_t reader = OrvaneTesting::currentThreadId();
    std::thread closer([&] {
        EXPECT_TRUE(OrvaneTesting::awaitBlockedInSystemCall(reader, SYS_recvfrom));
        client.close();
    });
    EXPECT_EQ(errorOf([&] { client.pumpOnce(5); }), "connection closed mid-message");
    closer.join();
    EXPECT_EQ(errorOf([&] { client.sendPointer(1, 1, 0); }), "send failed: Bad file descriptor");
    EXPECT_EQ(client.pumpOnce(0.1), nullptr); // waiting after close finds no message
}

TEST(RFBClient, FramesHandedOutNeverChangeAfterwards) {
    using F = FakeRfbServer;
    const Bytes whole(2 * 2 * 4, 0x40);
    FakeRfbServer server(
        with(F::opening(2, 2, rgb32, "x"),
             {F::send(update(0, 0, 1, 1, 0, {0, 0, 9, 0})), F::send(update(0, 0, 2, 2, 0, whole)),
              F::send(update(1, 1, 1, 1, 0, {0, 0, 7, 0})),
              F::send(update(0, 0, 1, 1, 1, F::concat({F::u16(1), F::u16(1)})))}));
    RFBClient client("127.0.0.1", server.port());
    client.handshake("", 5);
    std::vector<SharedFrame> frames;
    for (const OrvaneTesting::HangDeadline guard; frames.size() < 4 && !guard.expired();) {
        if (auto frame = client.pumpOnce(0.2))
            frames.push_back(frame);
    }
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(pixel(*frames[0], 0, 0)[0], 9);
    EXPECT_EQ(pixel(*frames[0], 1, 1)[0], 0);
    EXPECT_EQ(pixel(*frames[1], 0, 0)[0], 0x40); // the whole screen, drawn anew
    EXPECT_EQ(pixel(*frames[2], 1, 1)[0], 7);
    EXPECT_EQ(pixel(*frames[2], 0, 0)[0], 0x40);
    EXPECT_EQ(pixel(*frames[3], 0, 0)[0], 7); // copied from (1, 1)
    EXPECT_EQ(pixel(*frames[1], 1, 1)[0], 0x40);
    EXPECT_EQ(client.snapshot(), frames[3]);
}
