/*
 * Keeps one running application per user by means of a lock file and a Unix socket in the same
 * folder. `claimOrHandOver` either takes the lock and listens, or sends its URLs to the holder as
 * a four-byte length followed by one encoded URL a line, and waits for a one-byte acknowledgement.
 * On the listening side `acceptPeers` makes a `Peer` for each connection of the same user,
 * `readPeer` collects its bytes until the message is complete, and `dropPeer` ends it. The lock
 * decides who owns the socket's name, so the socket file is made and removed only while the lock
 * is held.
 */
#include "Orvane/core/desktop/InstanceHandOver.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>

namespace Orvane {

namespace fs = std::filesystem;
using DiskKit::FileDescriptor;

namespace {

// How long either side waits for the other: a launch that cannot be served in this time would
// rather report it than hang.
constexpr int peerWaitMs = 5000;
constexpr char acknowledgement = 'A';

std::string systemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// A path that does not fit together with its terminating null is refused, not cut short, since a
// shortened path would name another socket. Linux has 108 bytes here, so 107 characters are the
// longest that pass.
sockaddr_un socketAddress(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.size() >= sizeof(address.sun_path))
        throw HandOverError("The folder for the running application's socket has too long a name: " + text);
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

// The kernel supplies the peer's credentials, so the peer cannot state them itself. A failed query
// counts as another user.
bool sameUser(int fd) {
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
           credentials.uid == ::geteuid();
}

QByteArray encode(const QList<QUrl>& urls) {
    QByteArray body;
    for (const QUrl& url : urls)
        body += url.toEncoded() + '\n';
    // The cap covers the body without its four length bytes; a body of exactly `messageCap` bytes
    // still passes, as it does in `readPeer`.
    if (static_cast<size_t>(body.size()) > InstanceHandOver::messageCap)
        throw HandOverError("Too many files to hand to the running application at once.");
    const uint32_t size = static_cast<uint32_t>(body.size());
    QByteArray message(4, '\0');
    // Most significant byte first, whatever the machine's own order: a body of 300 bytes (0x12C)
    // is announced as 00 00 01 2C.
    for (int i = 0; i < 4; ++i)
        message[i] = static_cast<char>((size >> (24 - 8 * i)) & 0xff);
    return message + body;
}

// Waits for `events` on `fd` until the deadline; false when it passed.
bool waitFor(int fd, short events, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        // Recomputed on each round, so interrupted polls do not lengthen the wait. Fractions of a
        // millisecond are cut off: with 0.6 ms left the count is 0 and the deadline counts as
        // passed.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
        // An error or hang-up also makes poll return above 0; the caller's next send or recv then
        // finds out which it was.
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

// Sends `message` to the running application and waits for it to take it.
void send(const fs::path& socketPath, const QByteArray& message) {
    // One deadline covers connecting, sending and the answer together, so the whole exchange gets
    // about 5 seconds, not 5 for each step.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(peerWaitMs);
    const sockaddr_un address = socketAddress(socketPath);
    // The running application may hold the lock a moment before it listens.
    for (;;) {
        // Each attempt gets a fresh socket; the one whose connect failed is closed as the loop
        // goes round.
        FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (fd.get() < 0)
            throw HandOverError(systemError("Could not make a socket"));
        if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
            // ENOENT means the socket file is not there yet, ECONNREFUSED that nobody listens on
            // it. Both can pass while the lock's holder is starting, so only these are retried.
            if ((errno == ENOENT || errno == ECONNREFUSED) && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                continue;
            }
            throw HandOverError(systemError("Could not reach the running Orvane"));
        }
        if (!sameUser(fd.get()))
            throw HandOverError("The running Orvane belongs to another user.");
        // Non-blocking from here on, so that `waitFor` and its deadline, not send or recv, decide
        // how long this launch waits.
        const int flags = ::fcntl(fd.get(), F_GETFL);
        ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK);
        qsizetype sent = 0;
        while (sent < message.size()) {
            if (!waitFor(fd.get(), POLLOUT, deadline))
                throw HandOverError("The running Orvane did not take the files in time.");
            // May take only part of the message, hence the offset. MSG_NOSIGNAL turns a closed
            // connection into an error instead of a SIGPIPE that would end the process.
            const ssize_t n =
                ::send(fd.get(), message.constData() + sent, message.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                throw HandOverError(systemError("Could not hand the files to the running Orvane"));
            if (n > 0)
                sent += n;
        }
        char answer = 0;
        for (;;) {
            if (!waitFor(fd.get(), POLLIN, deadline))
                throw HandOverError("The running Orvane did not answer in time.");
            const ssize_t n = ::recv(fd.get(), &answer, 1, 0);
            if (n == 1 && answer == acknowledgement)
                return;
            // End of stream is how the other side refuses: `dropPeer` closes the connection
            // without an acknowledgement. A wrong byte is treated alike, while EAGAIN and EINTR go
            // back to waiting.
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR) || n == 1)
                throw HandOverError("The running Orvane did not take the files.");
        }
    }
}

} // namespace

// One accepted connection and what it has sent so far. Members are destroyed in reverse order, so
// the notifier is gone before the descriptor it watches is closed; keep `fd` declared ahead of it.
struct InstanceHandOver::Peer {
    explicit Peer(int fd) : fd(fd) {}
    FileDescriptor fd;
    QByteArray received;
    std::unique_ptr<QSocketNotifier> notifier;
    std::unique_ptr<QTimer> deadline;
};

fs::path InstanceHandOver::defaultFolder() {
    return fs::path(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation).toStdString());
}

InstanceHandOver::InstanceHandOver(fs::path folder, QObject* parent)
    : QObject(parent), folder_(std::move(folder)) {}

InstanceHandOver::~InstanceHandOver() {
    peers_.clear();
    // Only a listening object removes the socket file: one that handed its files over, or has
    // already given up the lock, would delete the socket of the application now running. The lock
    // is a member and is released after this body, so the name is still ours here.
    if (listening_)
        ::unlink((folder_ / socketName).c_str());
}

InstanceHandOver::Outcome InstanceHandOver::claimOrHandOver(const QList<QUrl>& urls) {
    if (folder_.empty())
        throw HandOverError("The system names no runtime folder for this user.");
    const fs::path lockPath = folder_ / lockName;
    const auto tryLock = [&lockPath] {
        try {
            return DiskKit::LockFile::tryTake(lockPath, DiskKit::LockFile::Open::createIfMissing);
        } catch (const std::system_error& error) {
            throw HandOverError("Could not lock " + lockPath.string() + ": " +
                                std::strerror(error.code().value()));
        }
    };
    // The lock lives as long as the running application: whoever holds it is the one.
    if (auto lock = tryLock()) {
        lock_ = std::move(lock);
        listen();
        return Outcome::listening;
    }
    // Every failure to hand over lands in the catch below, which retries the lock for up to
    // another 5 seconds; if it stays taken, the bare `throw` passes on the original error from
    // `send` or `encode`.
    try {
        send(folder_ / socketName, encode(urls));
    } catch (const HandOverError&) {
        // The running one stops answering as it quits, and gives up the lock a moment later:
        // this launch becomes the running application instead. One that still holds it after
        // that moment is not quitting.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(peerWaitMs);
        std::optional<DiskKit::LockFile> lock;
        while (!(lock = tryLock())) {
            if (std::chrono::steady_clock::now() >= until)
                throw;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        lock_ = std::move(lock);
        listen();
        return Outcome::listening;
    }
    return Outcome::handedOver;
}

// Call only with `lock_` held, since it deletes whatever socket file has the name.
void InstanceHandOver::listen() {
    const fs::path path = folder_ / socketName;
    const sockaddr_un address = socketAddress(path);
    // Left by a run that ended without cleaning up; the lock says no one listens on it.
    ::unlink(path.c_str());
    auto fd =
        std::make_unique<FileDescriptor>(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (fd->get() < 0)
        throw HandOverError(systemError("Could not make a socket"));
    // Makes bind create the socket file with mode 0600 (0777 without 0177), open to its owner
    // only. The mask belongs to the whole process, so it is put back straight after.
    const mode_t oldMask = ::umask(0177);
    const int bound = ::bind(fd->get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    ::umask(oldMask);
    if (bound != 0 || ::listen(fd->get(), 8) != 0)
        throw HandOverError(systemError("Could not listen on " + path.string()));
    listening_ = std::move(fd);
    auto* notifier = new QSocketNotifier(listening_->get(), QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] { acceptPeers(); });
}

// One activation may stand for several waiting connections, so it accepts until the non-blocking
// socket has no more to give.
void InstanceHandOver::acceptPeers() {
    for (;;) {
        const int fd = ::accept4(listening_->get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        auto peer = std::make_unique<Peer>(fd);
        if (!sameUser(fd))
            continue; // closed as the peer goes
        peer->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        // The callbacks carry the descriptor number, not a pointer to the peer, so `readPeer` and
        // `dropPeer` look it up and do nothing if it is already gone.
        connect(peer->notifier.get(), &QSocketNotifier::activated, this, [this, fd] { readPeer(fd); });
        peer->deadline = std::make_unique<QTimer>();
        peer->deadline->setSingleShot(true);
        connect(peer->deadline.get(), &QTimer::timeout, this, [this, fd] { dropPeer(fd); });
        // Started once and not renewed by arriving data, so a peer that trickles bytes is still
        // dropped after 5 seconds.
        peer->deadline->start(peerWaitMs);
        peers_[fd] = std::move(peer);
    }
}

QList<QUrl> InstanceHandOver::urlsInMessage(const QByteArray& body) {
    QList<QUrl> urls;
    // The newline that ends the last URL yields an empty final piece, which is skipped.
    for (const QByteArray& line : body.split('\n')) {
        if (line.isEmpty())
            continue;
        const QUrl url = QUrl::fromEncoded(line, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if (url.isValid() && (scheme == "file" || scheme == "orvane"))
            urls << url;
    }
    return urls;
}

// Runs whenever the peer has data, and a message may arrive in pieces over several calls. It reads
// everything available into `received`, then decides from the length prefix whether to drop the
// peer, wait for more or deliver.
void InstanceHandOver::readPeer(int fd) {
    const auto found = peers_.find(fd);
    if (found == peers_.end())
        return;
    Peer& peer = *found->second;
    char buffer[16384];
    bool ended = false;
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        if (n > 0) {
            peer.received.append(buffer, n);
            // Checked while reading, before the length is even looked at, so a peer that keeps
            // sending cannot grow the buffer much beyond the cap.
            if (static_cast<size_t>(peer.received.size()) > messageCap + 4)
                return dropPeer(fd);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            break;
        ended = true; // closed or failed: what came is all there will be
        break;
    }
    uint32_t size = 0;
    // With fewer than four bytes in, `size` is only part of the number; `body` is negative then,
    // and the checks below do not rely on `size`. Two bytes received give a body of -2, so it
    // waits.
    for (int i = 0; i < 4 && i < peer.received.size(); ++i)
        size = (size << 8) | static_cast<uint8_t>(peer.received[i]);
    const qsizetype body = peer.received.size() - 4;
    // An announced length over the cap, or more bytes than announced, drops the peer without an
    // acknowledgement, which the sender reports as a refusal.
    if (body >= 0 && (size > messageCap || body > static_cast<qsizetype>(size)))
        return dropPeer(fd);
    if (body < static_cast<qsizetype>(size) || body < 0) {
        if (ended)
            dropPeer(fd);
        return;
    }
    const QList<QUrl> urls = urlsInMessage(peer.received.mid(4));
    ::send(fd, &acknowledgement, 1, MSG_NOSIGNAL);
    // The peer goes before the signal is emitted, so whatever the receivers do, even running an
    // event loop, cannot meet this connection again. The URLs were already copied out.
    dropPeer(fd);
    emit urlsReceived(urls);
}

void InstanceHandOver::dropPeer(int fd) {
    const auto found = peers_.find(fd);
    if (found == peers_.end())
        return;
    // Notifiers and timers may be running their own signal right now.
    found->second->notifier->setEnabled(false);
    // Ownership passes to the event loop, as this call may come from inside the very notifier or
    // timer being removed.
    found->second->notifier.release()->deleteLater();
    found->second->deadline->stop();
    found->second->deadline.release()->deleteLater();
    // Destroys the peer and with it closes the descriptor; the notifier had to be disabled first,
    // or it would go on watching a number the system may reuse.
    peers_.erase(found);
}

// Does nothing unless this object holds the instance lock. The order of the steps matters:
// finishing lock taken, socket removed, instance lock released last.
void InstanceHandOver::handOverWhileFinishing() {
    if (!lock_)
        return;
    const fs::path finishingPath = folder_ / finishingName;
    // Taken before the instance lock goes, so a new launch that takes that one finds this one.
    try {
        finishing_ = DiskKit::LockFile::tryTake(finishingPath, DiskKit::LockFile::Open::createIfMissing);
    } catch (const std::system_error&) {
        // Without it a new launch simply does not wait for this one.
    }
    // The socket goes while the lock still says it is ours: a new launch makes its own.
    peers_.clear();
    // The listening notifier is the one created with this object as parent; peers' notifiers have
    // none. It has to go before its descriptor is closed below.
    for (QSocketNotifier* notifier : findChildren<QSocketNotifier*>(Qt::FindDirectChildrenOnly))
        delete notifier;
    if (listening_) {
        ::unlink((folder_ / socketName).c_str());
        // Also tells the destructor that the socket file is no longer ours to remove.
        listening_.reset();
    }
    // From here a new launch can become the running application and bind its own socket under the
    // same name.
    lock_.reset();
}

bool InstanceHandOver::earlierIsFinishing(const fs::path& folder) {
    // A limit of zero means one attempt at the lock and no sleep.
    return !waitForEarlierToFinish(std::chrono::milliseconds(0), folder);
}

bool InstanceHandOver::waitForEarlierToFinish(std::chrono::milliseconds limit, const fs::path& folder) {
    if (folder.empty())
        return true;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // A shared lock is free only once the finishing launch has let go of its own.
        try {
            // Shared, so several launches waiting at once do not take each other for the finishing
            // one. The lock obtained is a temporary and is let go again at once.
            if (DiskKit::LockFile::tryTake(folder / finishingName, DiskKit::LockFile::Open::existingOnly,
                                           0600, DiskKit::LockFile::Kind::shared))
                return true;
        } catch (const std::system_error&) {
            return true; // no launch has ever finished here
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

QList<QUrl> openedURLsFromArguments(const std::vector<std::string>& arguments,
                                    const fs::path& workingFolder) {
    QList<QUrl> urls;
    // Starts at 1 because the first argument is the program's own name.
    for (size_t i = 1; i < arguments.size(); ++i) {
        const QString text = QString::fromStdString(arguments[i]);
        // Tested before the file check, so a malformed link is dropped and never looked up as a
        // file name.
        if (text.startsWith("orvane:", Qt::CaseInsensitive)) {
            const QUrl url(text, QUrl::StrictMode);
            if (url.isValid())
                urls << url;
            continue;
        }
        if (arguments[i].empty() || arguments[i].starts_with("-"))
            continue;
        const fs::path file =
            fs::path(arguments[i]).is_absolute() ? fs::path(arguments[i]) : workingFolder / arguments[i];
        std::error_code ec;
        if (fs::is_regular_file(file, ec))
            urls << QUrl::fromLocalFile(
                QString::fromStdString(fs::absolute(file, ec).lexically_normal().string()));
    }
    return urls;
}

} // namespace Orvane
