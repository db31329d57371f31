/*
 * Carries SIGINT and SIGTERM out of the signal handler and into the Qt event loop. The handler
 * notes the first signal and writes a byte to a pipe, and a socket notifier on the other end calls
 * the stop function. The pipe and the noted signal are shared by the whole process.
 */
#include "Orvane/core/commandline/StopSignals.hpp"

#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

namespace Orvane {

namespace {

int stopPipeEnds[2] = {-1, -1};
volatile std::sig_atomic_t firstSignal = 0;

} // namespace

StopSignals::StopSignals(std::function<void(int)> stop, QObject* parent)
    : QObject(parent), stop_(std::move(stop)) {
    firstSignal = 0;
    // Non-blocking ends let the read loop finish once the pipe is empty and keep the handler from
    // hanging on a full one. If no pipe can be made, no handler is installed.
    if (::pipe2(stopPipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    notifier_ = new QSocketNotifier(stopPipeEnds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        unsigned char signal;
        while (::read(stopPipeEnds[0], &signal, 1) > 0)
            if (stop_)
                stop_(signal);
    });
    struct sigaction action {};
    action.sa_handler = &StopSignals::handle;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, &previousInt_);
    ::sigaction(SIGTERM, &action, &previousTerm_);
}

StopSignals::~StopSignals() {
    // A null notifier means the constructor stopped early, so there is nothing to restore or
    // close.
    if (!notifier_)
        return;
    ::sigaction(SIGINT, &previousInt_, nullptr);
    ::sigaction(SIGTERM, &previousTerm_, nullptr);
    delete notifier_;
    ::close(stopPipeEnds[0]);
    ::close(stopPipeEnds[1]);
    stopPipeEnds[0] = stopPipeEnds[1] = -1;
}

int StopSignals::received() {
    return firstSignal;
}

const char* StopSignals::nameOf(int signal) {
    return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "a signal";
}

void StopSignals::handle(int signal) {
    if (firstSignal == 0)
        firstSignal = signal;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const auto written = ::write(stopPipeEnds[1], &byte, 1);
}

} // namespace Orvane
