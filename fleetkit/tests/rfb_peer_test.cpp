#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "fleetkit/rfb/RFBClient.hpp"
#include "fleetkit/rfb/RFBError.hpp"
#include "testing/HangLimit.hpp"
#include "testing/fleet/XvncServer.hpp"

using namespace FleetKit;
using OrvaneTesting::XvncServer;

namespace {

SharedFrame nextFrame(RFBClient& client) {
    for (const OrvaneTesting::HangDeadline guard; !guard.expired();) {
        if (auto frame = client.pumpOnce(0.2))
            return frame;
    }
    return nullptr;
}

// Our frame against the root window as xwd and xwdtopnm read it, pixel by pixel.
void expectSamePicture(const RFBFrame& frame, const XvncServer& server) {
    int width = 0, height = 0;
    const auto rgb = server.rootPicture(width, height);
    ASSERT_EQ(width, frame.width);
    ASSERT_EQ(height, frame.height);
    size_t differing = 0;
    size_t first = SIZE_MAX;
    for (size_t i = 0; i < size_t(width) * size_t(height); ++i) {
        if (frame.rgba[i * 4] != rgb[i * 3] || frame.rgba[i * 4 + 1] != rgb[i * 3 + 1] ||
            frame.rgba[i * 4 + 2] != rgb[i * 3 + 2]) {
            if (first == SIZE_MAX)
                first = i;
            ++differing;
        }
    }
    EXPECT_EQ(differing, 0u) << "first at pixel " << first << ": ours " << int(frame.rgba[first * 4]) << ","
                             << int(frame.rgba[first * 4 + 1]) << "," << int(frame.rgba[first * 4 + 2])
                             << " xwd " << int(rgb[first * 3]) << "," << int(rgb[first * 3 + 1]) << ","
                             << int(rgb[first * 3 + 2]);
}

void decodesWhatXvncShowsAndDrivesItsPointerAndClipboard(int depth) {
    XvncServer server(depth, "Pw0rd123", "Orvane test");
    ASSERT_EQ(
        server.x({"xsetroot", "-mod", "16", "16", "-fg", "#ff8000", "-bg", "#3366cc"}, "x11-xserver-utils")
            .exitCode,
        0);
    RFBClient client("127.0.0.1", server.port());
    std::vector<std::string> cuts;
    client.onServerCut = [&](const std::string& text) { cuts.push_back(text); };
    client.handshake("Pw0rd123", 10);
    EXPECT_EQ(client.width(), 1920);
    EXPECT_EQ(client.height(), 1080);
    EXPECT_EQ(client.name(), "Orvane test");
    client.requestUpdate(false);
    auto frame = nextFrame(client);
    ASSERT_TRUE(frame);
    expectSamePicture(*frame, server);

    // The root changes: an incremental update brings the new picture.
    ASSERT_EQ(server.x({"xsetroot", "-solid", "#20c040"}, "x11-xserver-utils").exitCode, 0);
    SharedFrame changed;
    for (const OrvaneTesting::HangDeadline guard; !changed && !guard.expired();) {
        client.requestUpdate(true);
        auto next = nextFrame(client);
        if (next && next->rgba != frame->rgba)
            changed = next;
    }
    ASSERT_TRUE(changed);
    expectSamePicture(*changed, server);

    client.sendPointer(-5, 10000, 0);
    std::string location;
    for (const OrvaneTesting::HangDeadline guard;
         location.find("x:0 y:1079") == std::string::npos && !guard.expired();) {
        // clock-ok: a poll; the loop ends on the event
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        location = server.x({"xdotool", "getmouselocation"}, "xdotool").out;
    }
    EXPECT_THAT(location, ::testing::HasSubstr("x:0 y:1079"));

    client.sendCutText("caf\u00e9");
    std::string clipboard;
    for (const OrvaneTesting::HangDeadline guard; clipboard != "caf\u00e9" && !guard.expired();) {
        // clock-ok: a poll; the loop ends on the event
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        clipboard = server.x({"xclip", "-o", "-selection", "clipboard"}, "xclip").out;
    }
    EXPECT_EQ(clipboard, "caf\u00e9");

    ASSERT_EQ(
        server.x({"xclip", "-i", "-selection", "clipboard", "-loops", "3"}, "xclip", "na\u00efve").exitCode,
        0);
    for (const OrvaneTesting::HangDeadline guard; cuts.empty() && !guard.expired();)
        client.pumpOnce(0.1);
    ASSERT_FALSE(cuts.empty());
    EXPECT_EQ(cuts.back(), "na\u00efve");
}

void refusesAWrongPassword(int depth) {
    XvncServer server(depth, "Pw0rd123", "Orvane test", 64, 48);
    RFBClient client("127.0.0.1", server.port());
    try {
        client.handshake("wrong", 10);
        FAIL() << "no error";
    } catch (const RFBError& error) {
        EXPECT_STREQ(error.what(), "VNC authentication failed: wrong password (server returned 1)");
    }
}

} // namespace

TEST(RFBClientPeer, DecodesXvncAtDepth24) {
    decodesWhatXvncShowsAndDrivesItsPointerAndClipboard(24);
}

TEST(RFBClientPeer, DecodesXvncAtDepth16) {
    decodesWhatXvncShowsAndDrivesItsPointerAndClipboard(16);
}

TEST(RFBClientPeer, RefusesAWrongPasswordAtBothDepths) {
    refusesAWrongPassword(24);
    refusesAWrongPassword(16);
}
