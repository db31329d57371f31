// The RFB client against a real VNC server: 200 whole-screen Raw updates of 1920 × 1080 from Xvnc
// (depth 24), by our client and by libvncclient (LibVNCServer's client, asked for Raw in the
// server's own pixel format so that both decode the same bytes); and the pixel decoding alone
// against a plain memcpy of the same 8,294,400 bytes.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include <rfb/rfbclient.h>

#include "fleetkit/rfb/RFBClient.hpp"
#include "fleetkit/rfb/RFBPixelDecoder.hpp"
#include "testing/fleet/XvncServer.hpp"

namespace {

// Shared by both clients, and by the item counts, so that the reported rates are updates per
// second for each.
constexpr int updates = 200;
// The server and both clients take the password from here. VNC authentication uses at most eight
// characters, and this one has exactly eight.
const char* password = "Bench123";

// The server starts at the first call and then serves every later one. The background is set in
// the same initialiser, so both clients fetch the same picture.
OrvaneTesting::XvncServer& xvnc() {
    static const auto server = [] {
        auto s = std::make_unique<OrvaneTesting::XvncServer>(24, password, "bench");
        s->x({"xsetroot", "-mod", "7", "5", "-fg", "#d04010", "-bg", "#1040d0"}, "x11-xserver-utils");
        return s;
    }();
    return *server;
}

// Connecting and the handshake are part of each timed round, spread over its 200 updates.
void RFBClientRawUpdates1920x1080(benchmark::State& state) {
    auto& server = xvnc();
    for (auto _ : state) {
        FleetKit::RFBClient client("127.0.0.1", server.port());
        client.handshake(password, 10);
        for (int i = 0; i < updates; ++i) {
            client.requestUpdate(false);
            // A new, empty frame for each request: pumpOnce may return without one, and the loop
            // goes on until this request has brought a picture.
            FleetKit::SharedFrame frame;
            while (!frame)
                frame = client.pumpOnce(5);
            benchmark::DoNotOptimize(frame->rgba.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * updates);
}
BENCHMARK(RFBClientRawUpdates1920x1080)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// libvncclient releases the returned string with free(), so it has to be a malloc'ed copy and not
// the constant itself.
char* benchPassword(rfbClient*) {
    return strdup(password);
}

// Pseudo-encodings (the cursor shape, the desktop size) come as updates too: an update is done
// when its rectangles have covered the whole screen.
int64_t pixelsReceived = 0;
// Only areas are added up: two rectangles of 1920 x 540 give 2 * 1,036,800 = 2,073,600 pixels, a
// full screen. A region sent twice would count twice.
void gotUpdate(rfbClient*, int, int, int w, int h) {
    pixelsReceived += int64_t(w) * h;
}

void LibVncClientRawUpdates1920x1080(benchmark::State& state) {
    auto& server = xvnc();
    for (auto _ : state) {
        // 8 bits per sample, 3 samples and 4 bytes per pixel, which makes a frame buffer of 1920 *
        // 1080 * 4 = 8,294,400 bytes.
        rfbClient* client = rfbGetClient(8, 3, 4);
        // The server's own format at depth 24: little-endian, red at bit 16, blue at bit 0.
        client->format.redShift = 16;
        client->format.greenShift = 8;
        client->format.blueShift = 0;
        client->appData.encodingsString = "raw";
        client->GetPassword = benchPassword;
        client->GotFrameBufferUpdate = gotUpdate;
        // rfbClientCleanup frees the host name, so this too must be a heap copy.
        client->serverHost = strdup("127.0.0.1");
        client->serverPort = server.port();
        int argc = 0;
        // On failure rfbInitClient has already freed the client, so this branch must not clean it
        // up; a second cleanup would free it twice. The failure branch in the update loop does
        // have to.
        if (!rfbInitClient(client, &argc, nullptr)) {
            state.SkipWithError("libvncclient could not connect");
            return;
        }
        for (int i = 0; i < updates; ++i) {
            pixelsReceived = 0;
            // FALSE asks for the whole area instead of changes only. The screen stands still, so
            // an incremental request could stay unanswered and the loop below would run into its
            // timeout.
            SendFramebufferUpdateRequest(client, 0, 0, client->width, client->height, FALSE);
            while (pixelsReceived < int64_t(client->width) * client->height) {
                // The wait is in microseconds, so 5 seconds. Zero means that the time ran out and
                // a negative result is an error; both end the benchmark.
                if (WaitForMessage(client, 5'000'000) <= 0 || !HandleRFBServerMessage(client)) {
                    state.SkipWithError("libvncclient lost the connection");
                    rfbClientCleanup(client);
                    return;
                }
            }
            benchmark::DoNotOptimize(client->frameBuffer);
        }
        rfbClientCleanup(client);
    }
    state.SetItemsProcessed(state.iterations() * updates);
}
BENCHMARK(LibVncClientRawUpdates1920x1080)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The same fixed pattern feeds both decoders and the memcpy. Each byte is the low 8 bits of i *
// 131 / 8: 0, 16, 32, 49 and so on.
std::vector<uint8_t> screenBytes() {
    std::vector<uint8_t> bytes(1920 * 1080 * 4);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 131 >> 3);
    return bytes;
}

void RFBDecodeRaw1920x1080(benchmark::State& state) {
    const auto in = screenBytes();
    std::vector<uint8_t> out(in.size());
    const FleetKit::RFBPixelDecoder decoder(FleetKit::RFBPixelFormat{});
    for (auto _ : state) {
        decoder.decode(in.data(), out.data(), in.size() / 4);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * in.size()));
}
BENCHMARK(RFBDecodeRaw1920x1080);

// Here the 8,294,400 bytes are 4,147,200 pixels of two bytes, twice as many as in the 32-bit case.
// Each becomes four bytes, so the output needs twice the input's size. The rate still counts input
// bytes, which keeps it comparable with the other two.
void RFBDecodeRaw565LittleEndian1920x1080(benchmark::State& state) {
    const auto in = screenBytes();
    std::vector<uint8_t> out(in.size() * 2);
    // 16 bits per pixel with maxima 31, 63 and 31 at shifts 11, 5 and 0: 0xF800 is full red with
    // no green or blue.
    const FleetKit::RFBPixelDecoder decoder(FleetKit::RFBPixelFormat{16, false, true, 31, 63, 31, 11, 5, 0});
    for (auto _ : state) {
        decoder.decode(in.data(), out.data(), in.size() / 2);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * in.size()));
}
BENCHMARK(RFBDecodeRaw565LittleEndian1920x1080);

void MemcpyOfTheSameBytes(benchmark::State& state) {
    const auto in = screenBytes();
    std::vector<uint8_t> out(in.size());
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), in.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * in.size()));
}
BENCHMARK(MemcpyOfTheSameBytes);

} // namespace
