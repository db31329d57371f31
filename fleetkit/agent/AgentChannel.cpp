/*
 * Moves bytes to and from an agent over a non-blocking socket, either directly or through OpenSSL.
 * Each transfer tries its call first; if the call would block, it waits in poll until the socket
 * is ready or the deadline passes, then tries again. For TLS, OpenSSL reaches the socket through a
 * custom BIO, and one retry loop serves handshake, reads and writes. The handshake has to finish
 * before the server's key can be hashed, and the hash is returned with the channel for the caller
 * to judge.
 */
#include "fleetkit/agent/AgentChannel.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "fleetkit/agent/AmigaWireError.hpp"
#include "fleetkit/agent/TcpConnect.hpp"

namespace FleetKit {

namespace {

// Waits until the socket is ready for `events` or the deadline passes.
void waitFor(int fd, short events, Clock::time_point deadline) {
    while (true) {
        // The time left is worked out anew on each pass, so interrupted waits do not push the
        // deadline back. It is cut to whole milliseconds, so less than one millisecond counts as
        // expired.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            throw AmigaWireError::unreachable("timed out waiting for the agent");
        pollfd p{fd, events, 0};
        // The cap keeps the value within poll's int argument. With 150 seconds left, the loop
        // polls for 60, 60 and then 30 seconds.
        const int ready = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left, 60'000)));
        // Error and hang-up conditions also make poll return a positive count. They are not
        // examined here, because the caller's next send or recv reports the actual cause.
        if (ready > 0)
            return;
        if (ready < 0 && errno != EINTR)
            throw AmigaWireError::unreachable("poll: " + systemErrorText(errno));
    }
}

// Sole owner of the descriptor. Copying is disabled because two owners would close the same number
// twice, and the second close could hit a descriptor opened in the meantime. Non-blocking mode is
// what lets the channels enforce their deadlines.
class Socket {
public:
    explicit Socket(int fd) : fd_(fd) { fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL, 0) | O_NONBLOCK); }
    ~Socket() { ::close(fd_); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

class PlainChannel : public AgentChannel {
public:
    explicit PlainChannel(int fd) : socket_(fd) {}

    void sendAll(DiskKit::ByteView bytes, Clock::time_point deadline) override {
        size_t sent = 0;
        while (sent < bytes.size()) {
            // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of a
            // SIGPIPE. The kernel may take just part of the bytes, so the loop goes on from sent.
            const ssize_t n = ::send(socket_.fd(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n > 0) {
                sent += size_t(n);
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                waitFor(socket_.fd(), POLLOUT, deadline);
            } else {
                // A return of 0 does not set errno, so EPIPE stands in for it.
                throw AmigaWireError::unreachable("send failed: " + systemErrorText(n < 0 ? errno : EPIPE));
            }
        }
    }

    void recvExact(uint8_t* out, size_t count, Clock::time_point deadline) override {
        size_t got = 0;
        while (got < count) {
            const ssize_t n = ::recv(socket_.fd(), out + got, count - got, 0);
            if (n > 0) {
                got += size_t(n);
            } else if (n == 0) {
                // At least one byte is still wanted inside the loop, so 0 means that the peer
                // closed its side. Bytes received before that are already in out.
                throw AmigaWireError::unreachable("connection closed mid-message");
            } else if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                waitFor(socket_.fd(), POLLIN, deadline);
            } else {
                throw AmigaWireError::unreachable("recv: " + systemErrorText(errno));
            }
        }
    }

private:
    Socket socket_;
};

std::string tlsErrorText() {
    // Takes the earliest queued error, the one nearest the cause, and drops the rest so that they
    // are not blamed on a later call.
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return "connection closed";
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    return buffer;
}

// A socket BIO that never raises SIGPIPE: an agent that goes away mid-write must end the
// exchange with an error, not the application. OpenSSL's own socket BIO writes with write().
int bioWrite(BIO* bio, const char* data, int length) {
    // A retry flag left from an earlier call would make OpenSSL take a real failure for a wait.
    BIO_clear_retry_flags(bio);
    const ssize_t n = ::send(static_cast<int>(BIO_get_fd(bio, nullptr)), data, size_t(length), MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        BIO_set_retry_write(bio);
    return static_cast<int>(n);
}

int bioRead(BIO* bio, char* out, int length) {
    BIO_clear_retry_flags(bio);
    const ssize_t n = ::recv(static_cast<int>(BIO_get_fd(bio, nullptr)), out, size_t(length), 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        BIO_set_retry_read(bio);
    return static_cast<int>(n);
}

long bioControl(BIO* bio, int command, long number, void* pointer) {
    switch (command) {
    case BIO_C_SET_FD:
        // The descriptor is stored in the data pointer itself, so there is nothing to allocate or
        // free. OpenSSL refuses to read or write through a BIO until it is marked as initialised.
        BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(*static_cast<int*>(pointer))));
        BIO_set_init(bio, 1);
        return 1;
    case BIO_C_GET_FD: {
        const int fd = static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
        if (pointer)
            *static_cast<int*>(pointer) = fd;
        return fd;
    }
    // Nothing is buffered here, but OpenSSL flushes during the handshake and would take 0 for a
    // failure.
    case BIO_CTRL_FLUSH:
        return 1;
    default:
        (void)number;
        return 0;
    }
}

BIO* quietSocketBio(int fd) {
    // Built on first use and shared by all connections for the life of the process. BIO_NOCLOSE
    // below fits the ownership: Socket closes the descriptor.
    static BIO_METHOD* method = [] {
        BIO_METHOD* m =
            BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR, "agent socket");
        BIO_meth_set_write(m, bioWrite);
        BIO_meth_set_read(m, bioRead);
        BIO_meth_set_ctrl(m, bioControl);
        return m;
    }();
    BIO* bio = BIO_new(method);
    if (bio)
        BIO_set_fd(bio, fd, BIO_NOCLOSE);
    return bio;
}

SSL_CTX* clientContext() {
    static SSL_CTX* context = [] {
        SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
        SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
        // The agents' certificates are self-made: trust comes from the pinned key, not a CA.
        SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
        return ctx;
    }();
    return context;
}

class TlsChannelImpl : public AgentChannel {
public:
    explicit TlsChannelImpl(int fd) : socket_(fd), ssl_(SSL_new(clientContext())) {
        if (!ssl_)
            throw AmigaWireError::unreachable("TLS: " + tlsErrorText());
        BIO* bio = quietSocketBio(socket_.fd());
        if (!bio)
            throw AmigaWireError::unreachable("TLS: " + tlsErrorText());
        // One BIO serves both directions, and SSL_set_bio takes over its single reference, so
        // SSL_free releases it too.
        SSL_set_bio(ssl_, bio, bio);
    }
    ~TlsChannelImpl() override { SSL_free(ssl_); }

    void handshake(const std::string& host, Clock::time_point deadline) {
        in_addr ignored{};
        // Server name indication carries host names, not IP literals, so a host that parses as an
        // IPv4 address is left out.
        if (inet_pton(AF_INET, host.c_str(), &ignored) != 1)
            SSL_set_tlsext_host_name(ssl_, host.c_str());
        run([&] { return SSL_connect(ssl_); }, deadline, "TLS handshake");
    }

    std::string fingerprint() const {
        X509* certificate = SSL_get1_peer_certificate(ssl_);
        if (!certificate)
            throw AmigaWireError::unreachable("TLS: the agent showed no certificate");
        unsigned char* der = nullptr;
        // With der null, OpenSSL allocates the buffer, which is why it is released with
        // OPENSSL_free below. Only the public key structure is encoded, so a new certificate for
        // the same key keeps the same fingerprint.
        const int length = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(certificate), &der);
        X509_free(certificate);
        if (length <= 0)
            throw AmigaWireError::unreachable("TLS: unreadable certificate key");
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int digestLength = 0;
        EVP_Digest(der, size_t(length), digest, &digestLength, EVP_sha256(), nullptr);
        OPENSSL_free(der);
        static constexpr char hex[] = "0123456789abcdef";
        std::string text;
        for (unsigned int i = 0; i < digestLength; ++i) {
            // The high half of the byte comes first: 0xa7 becomes "a7".
            text.push_back(hex[digest[i] >> 4]);
            text.push_back(hex[digest[i] & 15]);
        }
        return text;
    }

    void sendAll(DiskKit::ByteView bytes, Clock::time_point deadline) override {
        size_t sent = 0;
        while (sent < bytes.size()) {
            // OpenSSL takes an int length, so large buffers go in pieces of at most 1 MiB. sent
            // and chunk stay fixed while run repeats the call, as OpenSSL expects the same
            // arguments when a write is retried.
            const int chunk = int(std::min<size_t>(bytes.size() - sent, 1 << 20));
            sent += size_t(
                run([&] { return SSL_write(ssl_, bytes.data() + sent, chunk); }, deadline, "send failed"));
        }
    }

    void recvExact(uint8_t* out, size_t count, Clock::time_point deadline) override {
        size_t got = 0;
        while (got < count) {
            const int chunk = int(std::min<size_t>(count - got, 1 << 20));
            got += size_t(run([&] { return SSL_read(ssl_, out + got, chunk); }, deadline, "recv"));
        }
    }

private:
    // Runs one OpenSSL call until it makes progress, waiting on the socket as it asks.
    template <typename Call> int run(Call call, Clock::time_point deadline, const char* what) {
        while (true) {
            // SSL_get_error also looks at the thread's error queue, so an old entry would distort
            // its answer. Clearing errno lets the code below tell a plain end of stream from a
            // system error.
            ERR_clear_error();
            errno = 0;
            const int n = call();
            if (n > 0)
                return n;
            const int error = SSL_get_error(ssl_, n);
            // The direction comes from OpenSSL, not from the kind of call: a write may have to
            // read first, as it does during a handshake.
            if (error == SSL_ERROR_WANT_READ) {
                waitFor(socket_.fd(), POLLIN, deadline);
            } else if (error == SSL_ERROR_WANT_WRITE) {
                waitFor(socket_.fd(), POLLOUT, deadline);
            } else if (error == SSL_ERROR_ZERO_RETURN ||
                       (error == SSL_ERROR_SYSCALL && errno == 0 && std::string(what) == "recv")) {
                // The text passed as what also decides here: an end of stream without an errno
                // gets this message if it is exactly "recv". Rewording that argument in recvExact
                // would change the error.
                throw AmigaWireError::unreachable("connection closed mid-message");
            } else if (error == SSL_ERROR_SYSCALL && errno != 0) {
                throw AmigaWireError::unreachable(std::string(what) + ": " + systemErrorText(errno));
            } else {
                throw AmigaWireError::unreachable(std::string(what) + ": " + tlsErrorText());
            }
        }
    }

    // Declared before ssl_, so it takes the descriptor first and closes it even when the
    // constructor throws.
    Socket socket_;
    SSL* ssl_;
};

} // namespace

std::unique_ptr<AgentChannel> plainChannel(int fd) {
    return std::make_unique<PlainChannel>(fd);
}

TlsChannel tlsChannel(int fd, const std::string& host, Clock::time_point deadline) {
    // The channel owns the descriptor from here on, so an exception from the handshake or the
    // fingerprint closes the socket.
    auto channel = std::make_unique<TlsChannelImpl>(fd);
    channel->handshake(host, deadline);
    std::string fingerprint = channel->fingerprint();
    return {std::move(channel), std::move(fingerprint)};
}

TlsChannel connectTls(const std::string& host, uint16_t port, Clock::time_point deadline) {
    // A deadline already passed gives 0 instead of a negative timeout. The handshake below gets
    // the same absolute deadline, so it has just the time that connecting left over.
    const auto left =
        std::max(std::chrono::milliseconds(0),
                 std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
    const auto connected = connectTcp(host, port, left);
    if (connected.fd < 0)
        throw AmigaWireError::unreachable(connected.error);
    return tlsChannel(connected.fd, host, deadline);
}

} // namespace FleetKit
