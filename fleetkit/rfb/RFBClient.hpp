#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fleetkit/rfb/RFBFrame.hpp"
#include "fleetkit/rfb/RFBPixelDecoder.hpp"

namespace FleetKit {

// The viewer side of RFB 3.3 as the VNC window needs it against AmiVNC (and any RFB server that
// accepts 3.3 with Raw or CopyRect): a blocking client without threads of its own. One thread
// reads (handshake, pumpOnce); messages may be sent from any thread, each whole under the send
// lock; close() may come from any thread at any time. Failures throw RFBError.
class RFBClient {
public:
    RFBClient(std::string host, uint16_t port);
    ~RFBClient();
    RFBClient(const RFBClient&) = delete;
    RFBClient& operator=(const RFBClient&) = delete;

    // Connect (within `timeout` seconds), 15-second receive time-out, versions, security,
    // ClientInit/ServerInit, SetEncodings Raw and CopyRect.
    void handshake(const std::string& password, double timeout);
    // The same over a socket that is already connected (a tunnel, a socket pair), which the
    // client owns from here on: attach, then startSession.
    void attach(int fd);
    void startSession(const std::string& password);
    void requestUpdate(bool incremental);
    // Waits at most `timeout` seconds for the next server message and handles it: the whole
    // framebuffer after a FramebufferUpdate, none otherwise.
    SharedFrame pumpOnce(double timeout);
    SharedFrame snapshot() const;
    void sendPointer(int64_t x, int64_t y, uint8_t buttonMask);
    void sendKey(uint32_t keysym, bool down);
    // Latin-1, as RFB defines it; characters beyond it go as "?".
    void sendCutText(const std::string& text);
    void close();

    const std::string& host() const { return host_; }
    uint16_t port() const { return port_; }
    int64_t width() const { return width_; }
    int64_t height() const { return height_; }
    const std::string& name() const { return name_; }
    std::string pixelFormat() const;
    std::function<void(const std::string&)> onServerCut;

    // Limits of what the client accepts from a server. A screen of more than maxPixels is refused
    // with a message of its own: one window holds a few frames of it at once (the one being
    // decoded, the one on show), and 64 MiB a frame keeps that within about 256 MB.
    static constexpr int64_t maxSide = 8192;
    static constexpr int64_t maxPixels = 4096 * 4096;
    // A server that sends nothing for this long in the middle of a message has stopped answering.
    static constexpr int receiveTimeoutSeconds = 15;
    static constexpr size_t maxNameBytes = 4096;
    static constexpr size_t maxCutTextBytes = 1'048'576;

private:
    class ReadScope;

    void openSocket(double timeout);
    void exchangeVersion();
    void authenticate(const std::string& password);
    void readServerInit();
    void setEncodings();
    // `where`: what was awaited, for the error of a peer that closes or stalls ("in the middle of
    // a message" when not given).
    void recvExact(uint8_t* out, size_t count, const char* where = nullptr);
    void skip(uint64_t count);
    void sendAll(const std::vector<uint8_t>& message);
    uint8_t readU8();
    uint16_t readU16();
    uint32_t readU32();
    uint8_t* writableFrame(bool wholeScreen);
    void readRaw(int64_t x, int64_t y, int64_t w, int64_t h);
    void copyRect(int64_t x, int64_t y, int64_t w, int64_t h, int64_t sx, int64_t sy);

    std::string host_;
    uint16_t port_;
    mutable std::mutex fdMutex_;
    int fd_ = -1;
    bool closed_ = false;
    int readers_ = 0;
    std::mutex sendLock_;

    RFBPixelDecoder decoder_;
    int64_t width_ = 0, height_ = 0;
    std::string name_;
    // The framebuffer, handed out as it is; while anyone else holds it, it is copied before the
    // next change (or not at all when a Raw rectangle covers the whole screen). Frames handed out
    // before wait in spares_, to be filled again once nobody holds them.
    std::shared_ptr<RFBFrame> frame_;
    std::array<std::shared_ptr<RFBFrame>, 3> spares_;
    std::vector<uint8_t> scratch_;
};

} // namespace FleetKit
