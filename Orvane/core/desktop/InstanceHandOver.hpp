#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "diskkit/device/FileDescriptor.hpp"
#include "diskkit/device/LockFile.hpp"

namespace Orvane {

// Why a launch could neither become the running application nor reach the one running.
class HandOverError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One windowed application per user. The first launch holds a lock file and listens on a local
// socket beside it; a later launch finds the lock taken, sends its files and links to the
// running one and ends. Only peers of the same user are heard, and a message is capped. Main
// thread only; the listening side needs the event loop.
class InstanceHandOver : public QObject {
    Q_OBJECT
public:
    static constexpr size_t messageCap = 1024 * 1024;

    // The user's runtime folder (XDG_RUNTIME_DIR, or Qt's private fallback).
    static std::filesystem::path defaultFolder();
    static constexpr char socketName[] = "orvane-instance.sock";
    static constexpr char lockName[] = "orvane-instance.lock";
    // Held by a launch that has quit but is still finishing its keychain writes.
    static constexpr char finishingName[] = "orvane-finishing.lock";

    explicit InstanceHandOver(std::filesystem::path folder = defaultFolder(), QObject* parent = nullptr);
    ~InstanceHandOver() override;

    enum class Outcome { listening, handedOver };
    // Becomes the running application, or hands `urls` to it and answers handedOver once it has
    // taken them. Throws HandOverError when neither can be done.
    Outcome claimOrHandOver(const QList<QUrl>& urls);

    // The application has quit but still finishes writes a new launch must not overtake (tokens on
    // their way to the keychain): it stops being the running application, so a new launch starts
    // instead of handing itself over to one that no longer answers, and holds the finishing lock
    // until this object goes (or the process ends). Main thread.
    void handOverWhileFinishing();
    // Whether an earlier launch of this user is finishing its writes (see handOverWhileFinishing).
    static bool earlierIsFinishing(const std::filesystem::path& folder = defaultFolder());
    // Waits until no earlier launch is finishing, at most `limit`; true when none is. Blocks; any
    // thread.
    static bool waitForEarlierToFinish(std::chrono::milliseconds limit,
                                       const std::filesystem::path& folder = defaultFolder());

    // The files and links of a hand-over message's body (one encoded URL a line): "file:" and
    // "orvane:" URLs that parse strictly, in order; anything else a later launch (or whatever
    // reached the socket) sent is left out.
    static QList<QUrl> urlsInMessage(const QByteArray& body);

signals:
    // A later launch's files and links, in its order.
    void urlsReceived(const QList<QUrl>& urls);

private:
    struct Peer;
    void listen();
    void acceptPeers();
    void readPeer(int fd);
    void dropPeer(int fd);

    std::filesystem::path folder_;
    std::optional<DiskKit::LockFile> lock_;
    std::unique_ptr<DiskKit::FileDescriptor> listening_;
    std::optional<DiskKit::LockFile> finishing_;
    std::map<int, std::unique_ptr<Peer>> peers_;
};

// The windowed mode's arguments worth opening: "orvane:" links and existing regular files
// (relative names against `workingFolder`), as URLs in their order. Anything else the system or
// the user added is left out.
QList<QUrl> openedURLsFromArguments(const std::vector<std::string>& arguments,
                                    const std::filesystem::path& workingFolder);

} // namespace Orvane
