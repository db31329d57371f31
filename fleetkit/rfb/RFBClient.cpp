#include "fleetkit/rfb/RFBClient.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

#include "diskkit/device/AmigaText.hpp"
#include "diskkit/formats/TextEncoding.hpp"
#include "fleetkit/agent/TcpConnect.hpp"
#include "fleetkit/rfb/RFBError.hpp"
#include "fleetkit/rfb/VncAuth.hpp"

namespace FleetKit {

namespace {

constexpr size_t receiveBlock = 65'536;
// Raw data is read and decoded in pieces of about this size, whatever the rectangle's size.
constexpr size_t rawChunk = 256 * 1024;

void put16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(uint8_t(value >> 8));
    out.push_back(uint8_t(value));
}

void put32(std::vector<uint8_t>& out, uint32_t value) {
    put16(out, value >> 16);
    put16(out, value & 0xFFFF);
}

} // namespace

// Marks the descriptor as in use, so that close() from another thread shuts the socket down but
// leaves the closing to the last user: no thread ever reads or writes a descriptor number that
// was closed and may already belong to another file.
class RFBClient::ReadScope {
public:
    explicit ReadScope(const RFBClient& client) : client_(const_cast<RFBClient&>(client)) {
        std::lock_guard lock(client_.fdMutex_);
        ++client_.readers_;
        fd_ = client_.closed_ ? -1 : client_.fd_;
    }
    ~ReadScope() {
        std::lock_guard lock(client_.fdMutex_);
        if (--client_.readers_ == 0 && client_.closed_ && client_.fd_ >= 0) {
            ::close(client_.fd_);
            client_.fd_ = -1;
        }
    }
    int fd() const { return fd_; }

private:
    RFBClient& client_;
    int fd_;
};

RFBClient::RFBClient(std::string host, uint16_t port) : host_(std::move(host)), port_(port) {}

RFBClient::~RFBClient() {
    close();
}

void RFBClient::close() {
    std::lock_guard lock(fdMutex_);
    if (fd_ < 0 || closed_)
        return;
    ::shutdown(fd_, SHUT_RDWR);
    closed_ = true;
    if (readers_ == 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

std::string RFBClient::pixelFormat() const {
    const RFBPixelFormat& f = decoder_.format();
    const auto flag = [](bool b) { return b ? "true" : "false"; };
    return "bpp=" + std::to_string(f.bpp) + " trueColor=" + flag(f.trueColor) +
           " bigEndian=" + flag(f.bigEndian) + " max(r,g,b)=(" + std::to_string(f.redMax) + "," +
           std::to_string(f.greenMax) + "," + std::to_string(f.blueMax) + ") shift(r,g,b)=(" +
           std::to_string(f.redShift) + "," + std::to_string(f.greenShift) + "," +
           std::to_string(f.blueShift) + ")";
}

void RFBClient::handshake(const std::string& password, double timeout) {
    openSocket(timeout);
    startSession(password);
}

void RFBClient::attach(int fd) {
    std::lock_guard lock(fdMutex_);
    fd_ = fd;
    closed_ = false;
}

void RFBClient::startSession(const std::string& password) {
    {
        ReadScope scope(*this);
        const timeval receiveTimeout{receiveTimeoutSeconds, 0};
        setsockopt(scope.fd(), SOL_SOCKET, SO_RCVTIMEO, &receiveTimeout, sizeof receiveTimeout);
    }
    exchangeVersion();
    authenticate(password);
    readServerInit();
    setEncodings();
}

void RFBClient::openSocket(double timeout) {
    const auto connected =
        connectTcp(host_, port_, std::chrono::milliseconds(int64_t(std::max(0.0, timeout) * 1000.0)));
    if (connected.fd < 0)
        throw RFBError::unreachable(connected.error);
    std::lock_guard lock(fdMutex_);
    fd_ = connected.fd;
    closed_ = false;
}

void RFBClient::recvExact(uint8_t* out, size_t count, const char* where) {
    ReadScope scope(*this);
    size_t got = 0;
    while (got < count) {
        const ssize_t n = ::recv(scope.fd(), out + got, std::min(count - got, receiveBlock), 0);
        if (n > 0) {
            got += size_t(n);
        } else if (n == 0) {
            throw RFBError::unreachable(where ? std::string("connection closed ") + where
                                              : std::string("connection closed mid-message"));
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            throw RFBError::unreachable("the screen stopped answering: nothing came for " +
                                        std::to_string(receiveTimeoutSeconds) + " seconds " +
                                        (where ? where : "in the middle of a message"));
        } else if (errno != EINTR) {
            throw RFBError::unreachable("recv: " + systemErrorText(errno));
        }
    }
}

// Reads and drops `count` bytes: what the client does not keep of an over-long field, so that
// the next message is read from its start.
void RFBClient::skip(uint64_t count) {
    uint8_t sink[4096];
    while (count > 0) {
        const size_t n = size_t(std::min<uint64_t>(count, sizeof sink));
        recvExact(sink, n);
        count -= n;
    }
}

uint8_t RFBClient::readU8() {
    uint8_t b;
    recvExact(&b, 1);
    return b;
}

uint16_t RFBClient::readU16() {
    uint8_t b[2];
    recvExact(b, 2);
    return uint16_t(b[0] << 8 | b[1]);
}

uint32_t RFBClient::readU32() {
    uint8_t b[4];
    recvExact(b, 4);
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

void RFBClient::sendAll(const std::vector<uint8_t>& message) {
    std::lock_guard sending(sendLock_);
    ReadScope scope(*this);
    size_t sent = 0;
    while (sent < message.size()) {
        const ssize_t n = ::send(scope.fd(), message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += size_t(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            throw RFBError::unreachable("send failed: " + systemErrorText(n < 0 ? errno : EPIPE));
        }
    }
}

void RFBClient::exchangeVersion() {
    uint8_t greeting[12];
    // A server that takes the connection and says nothing is not stuck in a message.
    recvExact(greeting, sizeof greeting, "before the VNC server sent its greeting");
    if (std::memcmp(greeting, "RFB", 3) != 0)
        throw RFBError::proto("not an RFB server (got 4 bytes)");
    const std::string reply = "RFB 003.003\n";
    sendAll(std::vector<uint8_t>(reply.begin(), reply.end()));
}

void RFBClient::authenticate(const std::string& password) {
    const uint32_t type = readU32();
    switch (type) {
    case 0: {
        const uint32_t length = readU32();
        std::string reason;
        if (length >= 1 && length <= maxNameBytes) {
            std::vector<uint8_t> bytes(length);
            recvExact(bytes.data(), bytes.size());
            reason = DiskKit::decodeUtf8Replacing(bytes);
        }
        throw RFBError::proto("server refused connection: " + reason);
    }
    case 1:
        return;
    case 2: {
        std::array<uint8_t, 16> challenge{};
        recvExact(challenge.data(), challenge.size());
        const auto response = vncAuthResponse(challenge, password);
        sendAll(std::vector<uint8_t>(response.begin(), response.end()));
        const uint32_t result = readU32();
        if (result != 0)
            throw RFBError::authFailed("wrong password (server returned " + std::to_string(result) + ")");
        return;
    }
    default:
        throw RFBError::proto("unsupported security type " + std::to_string(type));
    }
}

void RFBClient::readServerInit() {
    sendAll({1}); // shared: other viewers stay connected
    uint8_t init[24];
    recvExact(init, sizeof init);
    const auto u16 = [&](int at) { return int(init[at] << 8 | init[at + 1]); };
    const int64_t width = u16(0);
    const int64_t height = u16(2);
    const int bpp = init[4];
    RFBPixelFormat format;
    format.bpp = bpp;
    format.bigEndian = init[6] != 0;
    format.trueColor = init[7] != 0;
    format.redMax = u16(8);
    format.greenMax = u16(10);
    format.blueMax = u16(12);
    format.redShift = init[14];
    format.greenShift = init[15];
    format.blueShift = init[16];
    decoder_ = RFBPixelDecoder(format);
    const uint32_t nameLength =
        uint32_t(init[20]) << 24 | uint32_t(init[21]) << 16 | uint32_t(init[22]) << 8 | init[23];
    if (nameLength >= 1 && nameLength <= maxNameBytes) {
        std::vector<uint8_t> bytes(nameLength);
        recvExact(bytes.data(), bytes.size());
        name_ = DiskKit::decodeUtf8Replacing(bytes);
    } else if (nameLength > maxNameBytes) {
        skip(nameLength);
    }
    if ((bpp != 8 && bpp != 16 && bpp != 32) || width < 1 || width > maxSide || height < 1 ||
        height > maxSide)
        throw RFBError::proto("implausible ServerInit: " + std::to_string(width) + "x" +
                              std::to_string(height) + " @" + std::to_string(bpp) + "bpp");
    if (width * height > maxPixels)
        throw RFBError::tooLarge("the screen is " + std::to_string(width) + " \u00d7 " +
                                 std::to_string(height) + " pixels, more than this viewer shows (at most " +
                                 std::to_string(maxPixels) + " pixels, such as 4096 \u00d7 4096)");
    width_ = width;
    height_ = height;
    frame_ = std::make_shared<RFBFrame>(
        RFBFrame{width, height, std::vector<uint8_t>(size_t(width * height * 4), 0)});
    for (size_t i = 3; i < frame_->rgba.size(); i += 4)
        frame_->rgba[i] = 255;
    spares_ = {};
}

void RFBClient::setEncodings() {
    sendAll({2, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 1});
}

void RFBClient::requestUpdate(bool incremental) {
    std::vector<uint8_t> message{3, uint8_t(incremental ? 1 : 0)};
    put16(message, 0);
    put16(message, 0);
    put16(message, uint32_t(width_));
    put16(message, uint32_t(height_));
    sendAll(message);
}

void RFBClient::sendPointer(int64_t x, int64_t y, uint8_t buttonMask) {
    x = std::max<int64_t>(0, std::min(x, width_ - 1));
    y = std::max<int64_t>(0, std::min(y, height_ - 1));
    std::vector<uint8_t> message{5, buttonMask};
    put16(message, uint32_t(x));
    put16(message, uint32_t(y));
    sendAll(message);
}

void RFBClient::sendKey(uint32_t keysym, bool down) {
    std::vector<uint8_t> message{4, uint8_t(down ? 1 : 0), 0, 0};
    put32(message, keysym);
    sendAll(message);
}

void RFBClient::sendCutText(const std::string& text) {
    const auto bytes = DiskKit::lossyLatin1Bytes(text);
    std::vector<uint8_t> message{6, 0, 0, 0};
    put32(message, uint32_t(bytes.size()));
    message.insert(message.end(), bytes.begin(), bytes.end());
    sendAll(message);
}

uint8_t* RFBClient::writableFrame(bool wholeScreen) {
    // Held only here: no other owner can take a new reference to it any more.
    if (frame_.use_count() == 1)
        return frame_->rgba.data();
    std::shared_ptr<RFBFrame> next;
    size_t slot = spares_.size();
    for (size_t i = 0; i < spares_.size(); ++i) {
        if (spares_[i] && spares_[i].use_count() == 1 && spares_[i]->rgba.size() == frame_->rgba.size()) {
            next = std::move(spares_[i]);
            slot = i;
            break;
        }
        if (!spares_[i] || spares_[i].use_count() == 1)
            slot = std::min(slot, i);
    }
    if (!next)
        next =
            std::make_shared<RFBFrame>(RFBFrame{width_, height_, std::vector<uint8_t>(frame_->rgba.size())});
    if (!wholeScreen)
        std::copy(frame_->rgba.begin(), frame_->rgba.end(), next->rgba.begin());
    if (slot < spares_.size())
        spares_[slot] = std::move(frame_);
    frame_ = std::move(next);
    return frame_->rgba.data();
}

SharedFrame RFBClient::snapshot() const {
    if (!frame_)
        return std::make_shared<const RFBFrame>();
    return frame_;
}

SharedFrame RFBClient::pumpOnce(double timeout) {
    uint8_t type = 0;
    {
        ReadScope scope(*this);
        const int waitMs = int(std::max(0.0, timeout) * 1000.0);
        if (scope.fd() < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
            return nullptr;
        }
        pollfd p{scope.fd(), POLLIN, 0};
        const int ready = ::poll(&p, 1, waitMs);
        if (ready == 0 || (ready < 0 && errno == EINTR))
            return nullptr;
        if (ready < 0)
            throw RFBError::unreachable("poll: " + systemErrorText(errno));
        const ssize_t n = ::recv(scope.fd(), &type, 1, 0);
        if (n == 0)
            throw RFBError::unreachable("server closed the connection");
        if (n < 0)
            throw RFBError::unreachable("recv: " + systemErrorText(errno));
    }
    switch (type) {
    case 0: {
        readU8();
        const uint16_t rectangles = readU16();
        for (uint16_t r = 0; r < rectangles; ++r) {
            const int64_t x = readU16();
            const int64_t y = readU16();
            const int64_t w = readU16();
            const int64_t h = readU16();
            const int32_t encoding = int32_t(readU32());
            if (encoding != 0 && encoding != 1)
                throw RFBError::proto("unsupported encoding " + std::to_string(encoding));
            // A Raw rectangle of 65535 × 65535 would be 17 GB of pixels; no framebuffer the
            // client accepts needs one bigger than its own largest size.
            if (w > maxSide || h > maxSide)
                throw RFBError::proto("implausible rectangle " + std::to_string(w) + "x" + std::to_string(h));
            if (encoding == 0) {
                readRaw(x, y, w, h);
            } else {
                const int64_t sx = readU16();
                const int64_t sy = readU16();
                copyRect(x, y, w, h, sx, sy);
            }
        }
        return snapshot();
    }
    case 1: {
        readU8();
        const uint32_t first = readU16();
        const uint32_t count = readU16();
        for (uint32_t k = 0; k < count; ++k) {
            uint8_t rgb[6];
            recvExact(rgb, sizeof rgb);
            decoder_.setPaletteEntry(first + k, rgb[0], rgb[2], rgb[4]);
        }
        return nullptr;
    }
    case 2:
        return nullptr;
    case 3: {
        uint8_t pad[3];
        recvExact(pad, 3);
        const uint32_t length = readU32();
        if (length == 0)
            return nullptr;
        std::vector<uint8_t> bytes(std::min<size_t>(length, maxCutTextBytes));
        recvExact(bytes.data(), bytes.size());
        skip(length - bytes.size());
        if (onServerCut)
            onServerCut(DiskKit::latin1ToUtf8(bytes));
        return nullptr;
    }
    default:
        throw RFBError::proto("unknown server message " + std::to_string(type));
    }
}

void RFBClient::readRaw(int64_t x, int64_t y, int64_t w, int64_t h) {
    if (w <= 0 || h <= 0)
        return;
    const size_t bytesPerPixel = size_t(decoder_.format().bpp / 8);
    const size_t rowBytes = size_t(w) * bytesPerPixel;
    const size_t rowsPerChunk = std::max<size_t>(1, rawChunk / rowBytes);
    scratch_.resize(rowBytes * std::min<size_t>(rowsPerChunk, size_t(h)));
    const int64_t visible = std::max<int64_t>(0, std::min(w, width_ - x));
    uint8_t* fb = writableFrame(x == 0 && y == 0 && w >= width_ && h >= height_);
    for (int64_t row = 0; row < h;) {
        const int64_t rows = std::min<int64_t>(int64_t(rowsPerChunk), h - row);
        recvExact(scratch_.data(), size_t(rows) * rowBytes);
        for (int64_t j = 0; j < rows; ++j) {
            const int64_t fy = y + row + j;
            if (fy >= height_ || visible == 0)
                continue;
            decoder_.decode(scratch_.data() + size_t(j) * rowBytes, fb + size_t((fy * width_ + x) * 4),
                            size_t(visible));
        }
        row += rows;
    }
}

void RFBClient::copyRect(int64_t x, int64_t y, int64_t w, int64_t h, int64_t sx, int64_t sy) {
    const int64_t columns = std::max<int64_t>(0, std::min({w, width_ - x, width_ - sx}));
    const int64_t rows = std::max<int64_t>(0, std::min({h, height_ - y, height_ - sy}));
    if (columns == 0 || rows == 0)
        return;
    uint8_t* fb = writableFrame(false);
    // Rows bottom-up when the source lies above, so that no source row is overwritten before it is
    // copied; memmove takes care of overlap within a row.
    for (int64_t n = 0; n < rows; ++n) {
        const int64_t j = sy < y ? rows - 1 - n : n;
        std::memmove(fb + size_t(((y + j) * width_ + x) * 4), fb + size_t(((sy + j) * width_ + sx) * 4),
                     size_t(columns * 4));
    }
}

} // namespace FleetKit
