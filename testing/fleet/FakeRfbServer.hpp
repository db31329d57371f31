#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "diskkit/device/ByteFields.hpp"
#include "testing/fleet/LoopbackListener.hpp"

namespace OrvaneTesting {

using DiskKit::Bytes;

// An RFB server on 127.0.0.1 that plays a script to the first client: bytes to send, waits for
// the client to have sent so many bytes, pauses (stalls), or a close. Whatever the client sends is
// recorded. Any greeting, security type, pixel format, size or message can be scripted.
class FakeRfbServer {
public:
    struct Step {
        Bytes send;
        size_t awaitClientBytes = 0; // wait until the client has sent this many bytes in all
        std::chrono::milliseconds pause{0};
        bool close = false;
        bool held = false; // wait until the test calls release()
    };

    explicit FakeRfbServer(std::vector<Step> script);
    ~FakeRfbServer();

    uint16_t port() const { return listener_->port(); }
    Bytes clientBytes() const;
    // Waits (at most 10 s) for the client to have sent `count` bytes in all.
    bool waitForClientBytes(size_t count) const;

    // Lets a held script go on (at once for a hold still to come).
    void release();

    static Step send(Bytes bytes) { return {std::move(bytes), 0, {}, false, false}; }
    static Step await(size_t count) { return {{}, count, {}, false, false}; }
    static Step pause(std::chrono::milliseconds time) { return {{}, 0, time, false, false}; }
    static Step closeConnection() { return {{}, 0, {}, true, false}; }
    // Holds the script until the test has seen what it needs, whatever the machine's load.
    static Step holdUntilReleased() { return {{}, 0, {}, false, true}; }

    struct Format {
        uint8_t bpp = 32, depth = 24;
        bool bigEndian = false, trueColor = true;
        uint16_t redMax = 255, greenMax = 255, blueMax = 255;
        uint8_t redShift = 16, greenShift = 8, blueShift = 0;
    };
    static Bytes serverInit(uint16_t width, uint16_t height, const Format& format, const std::string& name,
                            std::optional<uint32_t> announcedNameLength = std::nullopt);
    // Greeting "RFB 003.008", security None, ServerInit, and the waits for the client's answers:
    // the start of most scripts. The client has sent 25 bytes when it ends.
    static std::vector<Step> opening(uint16_t width, uint16_t height, const Format& format,
                                     const std::string& name);
    static Bytes u16(uint32_t value);
    static Bytes u32(uint32_t value);
    static Bytes concat(std::initializer_list<Bytes> parts);

private:
    void serve(int fd);

    std::vector<Step> script_;
    mutable std::mutex mutex_;
    mutable std::condition_variable received_;
    Bytes client_;
    bool served_ = false;
    bool stopping_ = false;
    bool released_ = false;
    std::unique_ptr<LoopbackListener> listener_;
};

} // namespace OrvaneTesting
