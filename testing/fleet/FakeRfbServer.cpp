/*
 * Plays a scripted RFB conversation to one client while recording what that client sends. The
 * listener runs serve() on a thread per connection; serve() starts a second thread that appends
 * incoming bytes to client_, and walks script_ itself. Both sides and the test's own calls meet at
 * mutex_ and received_, which signals new bytes, a release and the shutdown. The static helpers
 * build big-endian wire bytes and ready-made steps for scripts.
 */
#include "testing/fleet/FakeRfbServer.hpp"
#include "testing/HangLimit.hpp"

#include <csignal>
#include <sys/socket.h>
#include <thread>

namespace OrvaneTesting {

FakeRfbServer::FakeRfbServer(std::vector<Step> script) : script_(std::move(script)) {
    std::signal(SIGPIPE, SIG_IGN);
    listener_ = std::make_unique<LoopbackListener>("127.0.0.1", 0, [this](int fd) { serve(fd); });
}

// The flag must be set and signalled before the listener stops: stop() joins the thread running
// serve(), and a held step wakes only for release() or stopping_, not for a socket shutdown.
FakeRfbServer::~FakeRfbServer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    received_.notify_all();
    listener_->stop();
}

void FakeRfbServer::serve(int fd) {
    {
        std::lock_guard lock(mutex_);
        // Later connections return here at once, and the listener then closes them.
        if (served_)
            return;
        served_ = true;
    }
    // Reading on its own thread keeps recording while the script pauses, waits or blocks in a
    // send.
    std::thread reader([this, fd] {
        uint8_t buffer[65536];
        while (true) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            std::lock_guard lock(mutex_);
            client_.insert(client_.end(), buffer, buffer + n);
            received_.notify_all();
        }
        std::lock_guard lock(mutex_);
        served_ = true;
        received_.notify_all();
    });
    // Within one step the order is fixed: await, hold, pause, send, close. Leaving the loop early
    // does not by itself end the connection.
    for (const auto& step : script_) {
        if (step.awaitClientBytes && !waitForClientBytes(step.awaitClientBytes))
            break;
        if (step.held) {
            std::unique_lock lock(mutex_);
            received_.wait(lock, [&] { return stopping_ || released_; });
            if (stopping_)
                break;
        }
        if (step.pause.count())
            std::this_thread::sleep_for(step.pause); // clock-ok: paces the server as the script asks
        if (!step.send.empty() && !writeFully(fd, step.send.data(), step.send.size()))
            break;
        // Shutting down also ends the reader's recv, so the join below returns; the descriptor
        // itself is closed by the listener.
        if (step.close) {
            ::shutdown(fd, SHUT_RDWR);
            break;
        }
    }
    reader.join(); // the connection stays open until the client or the test ends it
}

void FakeRfbServer::release() {
    {
        std::lock_guard lock(mutex_);
        released_ = true;
    }
    received_.notify_all();
}

Bytes FakeRfbServer::clientBytes() const {
    std::lock_guard lock(mutex_);
    return client_;
}

// The count is checked again after the wait, so a timeout or shutdown gives false unless enough
// bytes had arrived.
bool FakeRfbServer::waitForClientBytes(size_t count) const {
    std::unique_lock lock(mutex_);
    received_.wait_for(lock, hangLimit(), [&] { return stopping_ || client_.size() >= count; });
    return client_.size() >= count;
}

// Keeps the low 16 bits only: 0x12345 becomes 23 45.
Bytes FakeRfbServer::u16(uint32_t value) {
    return {uint8_t(value >> 8), uint8_t(value)};
}

Bytes FakeRfbServer::u32(uint32_t value) {
    return {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
}

Bytes FakeRfbServer::concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

Bytes FakeRfbServer::serverInit(uint16_t width, uint16_t height, const Format& f, const std::string& name,
                                std::optional<uint32_t> announcedNameLength) {
    Bytes out = concat({u16(width), u16(height)});
    out.insert(out.end(), {f.bpp, f.depth, uint8_t(f.bigEndian), uint8_t(f.trueColor)});
    const Bytes maxima = concat({u16(f.redMax), u16(f.greenMax), u16(f.blueMax)});
    out.insert(out.end(), maxima.begin(), maxima.end());
    out.insert(out.end(), {f.redShift, f.greenShift, f.blueShift, 0, 0, 0});
    // An announced length replaces only this field, so it can disagree with the name bytes that
    // follow. By default "ab" gives 00 00 00 02 and a 26-byte message.
    const Bytes length = u32(announcedNameLength.value_or(uint32_t(name.size())));
    out.insert(out.end(), length.begin(), length.end());
    out.insert(out.end(), name.begin(), name.end());
    return out;
}

std::vector<FakeRfbServer::Step> FakeRfbServer::opening(uint16_t width, uint16_t height, const Format& format,
                                                        const std::string& name) {
    const std::string greeting = "RFB 003.008\n";
    // The counts are running totals: after 12, await(13) waits for one more byte.
    return {send(Bytes(greeting.begin(), greeting.end())), await(12), send(u32(1)), await(13),
            send(serverInit(width, height, format, name)), await(25)};
}

} // namespace OrvaneTesting
