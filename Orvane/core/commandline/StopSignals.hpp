#pragma once

#include <QObject>

#include <csignal>
#include <functional>

class QSocketNotifier;

namespace Orvane {

// SIGINT and SIGTERM (Ctrl+C in a terminal, `kill`, a session that ends) while a command-line build
// runs: without this the process would die where it stands and leave its unfinished image, its
// hidden working files and its copy of the user's files in the temporary folder. The handler only
// writes the signal's number to a pipe; `stop` runs on the main thread when its event loop next
// turns, once per signal. The earlier handlers come back when this goes. One at a time.
class StopSignals : public QObject {
    Q_OBJECT
public:
    explicit StopSignals(std::function<void(int signal)> stop, QObject* parent = nullptr);
    ~StopSignals() override;

    // The first signal that came, 0 before one did; also before the event loop has turned.
    static int received();
    // "SIGINT", "SIGTERM".
    static const char* nameOf(int signal);

private:
    static void handle(int signal);
    std::function<void(int)> stop_;
    QSocketNotifier* notifier_ = nullptr;
    struct sigaction previousInt_ {};
    struct sigaction previousTerm_ {};
};

} // namespace Orvane
