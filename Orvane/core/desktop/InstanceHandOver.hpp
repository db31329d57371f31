#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "diskkit/device/FileDescriptor.hpp"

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

    explicit InstanceHandOver(std::filesystem::path folder = defaultFolder(), QObject* parent = nullptr);
    ~InstanceHandOver() override;

    enum class Outcome { listening, handedOver };
    // Becomes the running application, or hands `urls` to it and answers handedOver once it has
    // taken them. Throws HandOverError when neither can be done.
    Outcome claimOrHandOver(const QList<QUrl>& urls);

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
    std::unique_ptr<VadozIrezEve::FileDescriptor> lock_;
    std::unique_ptr<VadozIrezEve::FileDescriptor> listening_;
    std::map<int, std::unique_ptr<Peer>> peers_;
};

// The windowed mode's arguments worth opening: "orvane:" links and existing regular files
// (relative names against `workingFolder`), as URLs in their order. Anything else the system or
// the user added is left out.
QList<QUrl> openedURLsFromArguments(const std::vector<std::string>& arguments,
                                    const std::filesystem::path& workingFolder);

} // namespace Orvane
