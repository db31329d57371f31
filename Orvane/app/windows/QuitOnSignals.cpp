/*
 * Carries SIGINT and SIGTERM into the Qt event loop through a non-blocking pipe, whose read end
 * wakes a socket notifier. The pipe is file-wide because a signal handler receives no object.
 */
#include "Orvane/app/windows/QuitOnSignals.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>

namespace {
int pipeEnds[2] = {-1, -1};
}

QuitOnSignals::QuitOnSignals(QObject* parent) : QObject(parent) {
    if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    notifier_ = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        char byte;
        // Empties the pipe, so signals that pile up cause one quit.
        while (::read(pipeEnds[0], &byte, 1) > 0) {
        }
        QCoreApplication::quit();
        emit signalled();
    });
    struct sigaction action {};
    action.sa_handler = &QuitOnSignals::handle;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

QuitOnSignals::~QuitOnSignals() {
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
}

void QuitOnSignals::handle(int) {
    const char byte = 1;
    // A full pipe drops this byte, but the unread ones already wake the notifier.
    [[maybe_unused]] const auto written = ::write(pipeEnds[1], &byte, 1);
}
